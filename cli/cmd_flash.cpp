// kvscope flash: the instrument's 512 KiB flash image (USB only). libkvscope
// reads a write back and compares it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/host.h"
#include "cli/instrument.h"
#include "cli/progress.h"

namespace kvscope {

const std::vector<OptionSpec> FLASH_OPTIONS = {
    USB_OPTION,
    {"pad", nullptr, "write: fill an image shorter than the flash with 0xFF (the erased value)"},
};

namespace {

constexpr size_t FLASH_SIZE = KV_FLASH_SIZE;
constexpr uint8_t ERASED = 0xFF;

bool ReadImage(const std::string& path, bool pad, std::vector<uint8_t>* image, std::string* why) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (error) {
    *why = path + ": " + error.message();
    return false;
  }
  if (size == 0 || size > FLASH_SIZE) {
    *why = path + ": an image holds 1 to 524288 bytes, this file has " + std::to_string(size);
    return false;
  }
  if (size < FLASH_SIZE && !pad) {
    *why = path + " has " + std::to_string(size) +
           " bytes, the flash 524288: give --pad to fill the rest with 0xFF";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  image->assign(FLASH_SIZE, ERASED);
  if (!in.read(reinterpret_cast<char*>(image->data()), static_cast<std::streamsize>(size))) {
    *why = "cannot read " + path;
    return false;
  }
  return true;
}

struct PhaseName {
  int phase;
  const char* text;
};
constexpr PhaseName PHASES[] = {{KV_PHASE_WRITE, "writing"},
                                {KV_PHASE_READ, "reading"},
                                {KV_PHASE_VERIFY, "comparing"}};

// The exports move all 8192 pieces in one call and tell nothing until they
// return, so each phase shows the seconds it has taken, not pieces done.
void ShowPhase(void* user, int phase, double seconds) {
  auto* progress = static_cast<Progress*>(user);
  for (const PhaseName& p : PHASES) {
    if (p.phase == phase) {
      progress->Note(std::string(p.text) + " " + std::to_string(static_cast<long>(seconds)) + " s");
    }
  }
}

int Write(const Instrument& instrument, const std::string& file, const std::vector<uint8_t>& image) {
  Progress progress("flash");
  int status = kv_flash_write(instrument.handle(), image.data(), image.size(), ShowPhase, &progress);
  if (status != KV_OK) return Fail(EXIT_FAILED, instrument.Failure(status, "writing the flash"));
  std::fprintf(stderr, "wrote %s into the flash of %s and verified it: all 8192 pieces match\n",
               file.c_str(), instrument.target().Describe().c_str());
  return EXIT_DONE;
}

int Read(const Instrument& instrument, const std::string& file) {
  std::string why;
  std::vector<uint8_t> image(FLASH_SIZE, 0);
  Progress progress("flash");
  int status = kv_flash_read(instrument.handle(), image.data(), ShowPhase, &progress);
  if (status != KV_OK) return Fail(EXIT_FAILED, instrument.Failure(status, "reading the flash"));
  if (!WriteWholeFile(file, image.data(), image.size(), &why)) return Fail(EXIT_FAILED, why);
  std::fprintf(stderr, "read the flash of %s into %s\n", instrument.target().Describe().c_str(),
               file.c_str());
  return EXIT_DONE;
}

}  // namespace

int RunFlash(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  // --lan is an option of the other commands; here it is a link that cannot
  // reach the flash, which "unknown option" would not tell.
  auto is_lan = [](const std::string& arg) { return arg == "--lan" || arg.rfind("--lan=", 0) == 0; };
  if (std::any_of(args.begin(), args.end(), is_lan)) {
    return Fail(EXIT_USAGE, "flash is only reachable over USB (--usb N), not over --lan");
  }
  if (!ParseCommandLine(args, self.options, &options, &target, &why)) return Fail(EXIT_USAGE, why);
  if (!target.Usb()) {
    return Fail(EXIT_USAGE, "flash is only reachable over USB (usb:N or --usb N), not over " +
                                target.Address());
  }
  const Args& words = options.positional();
  if (words.size() != 2 || (words[0] != "read" && words[0] != "write")) {
    return Fail(EXIT_USAGE, "usage: kvscope flash read|write FILE [--usb N]");
  }
  bool writing = words[0] == "write";
  if (!writing && !options.OnlyThese({"usb"}, "flash read", &why)) return Fail(EXIT_USAGE, why);
  if (words[1].empty()) return Fail(EXIT_USAGE, "the file name is empty");
  if (!writing && !CheckWritable(words[1], &why)) return Fail(EXIT_FAILED, why);
  std::vector<uint8_t> image;
  if (writing && !ReadImage(words[1], options.Has("pad"), &image, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  int status = EXIT_FAILED;
  auto instrument = Instrument::Open(target, {}, &why, &status);
  if (!instrument) return Fail(status, why);
  return writing ? Write(*instrument, words[1], image) : Read(*instrument, words[1]);
}

}  // namespace kvscope
