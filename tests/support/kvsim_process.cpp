#include "tests/support/kvsim_process.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

namespace kvtest {

KvsimProcess::KvsimProcess(const std::string& program, const std::vector<std::string>& args) {
  char dir[] = "/tmp/kvsim-test-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = dir;
  std::vector<std::string> words = {"--dir", dir_ + "/dev", "--port", "0"};
  words.insert(words.end(), args.begin(), args.end());
  child_.emplace(program, words);
  auto line = child_->ReadLine();
  std::smatch match;
  if (!line || !std::regex_search(*line, match, std::regex("udp=127\\.0\\.0\\.1:(\\d+)"))) {
    throw std::runtime_error("kvsim did not get ready: " + line.value_or("") +
                             child_->ReadAllStderr());
  }
  port_ = static_cast<uint16_t>(std::stoi(match[1]));
  device_dir_env_.emplace("KV_DEVICE_DIR", (dir_ + "/dev").c_str());
}

KvsimProcess::~KvsimProcess() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

int KvsimProcess::Stop() {
  if (stopped_) return 0;
  stopped_ = true;
  child_->Signal(SIGTERM);
  return child_->Wait();
}

void KvsimProcess::Signal(int number) {
  if (child_ && !stopped_) child_->Signal(number);
}

void KvsimProcess::Freeze() {
  if (child_ && !stopped_) child_->Freeze();
}

void KvsimProcess::Kill() { child_->Signal(SIGKILL); }

}  // namespace kvtest
