#include "cli/progress.h"

#include <cstdio>
#include <future>

#include "cli/host.h"

namespace kvscope {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(200);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Progress::Progress(std::string label)
    : label_(std::move(label)), enabled_(IsTerminal(stderr)), start_(Clock::now()) {}

Progress::~Progress() {
  if (drawn_) std::fputc('\n', stderr);
}

void Progress::Draw(const std::string& text, bool force) {
  if (!enabled_) return;
  auto now = Clock::now();
  if (!force && drawn_ && now - last_ < REDRAW_INTERVAL) return;
  last_ = now;
  drawn_ = true;
  std::fprintf(stderr, "\r\033[K%s: %s", label_.c_str(), text.c_str());
  std::fflush(stderr);
}

void Progress::Update(uint64_t done, uint64_t total, const char* unit) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " " + unit;
  double elapsed = Seconds(Clock::now() - start_);
  if (done > 0 && done < total) {
    double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
    text += ", " + std::to_string(static_cast<long>(left + 0.5)) + " s left";
  }
  Draw(text, done == total);
}

void Progress::Note(const std::string& text) { Draw(text, false); }

bool RunShowingTime(const std::string& label, const std::function<bool()>& work) {
  Progress progress(label);
  auto result = std::async(std::launch::async, work);
  auto start = Clock::now();
  while (result.wait_for(REDRAW_INTERVAL) != std::future_status::ready) {
    progress.Note(std::to_string(static_cast<long>(Seconds(Clock::now() - start))) + " s");
  }
  return result.get();
}

}  // namespace kvscope
