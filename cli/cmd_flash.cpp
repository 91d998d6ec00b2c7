// kvscope flash: the instrument's 512 KiB flash image (USB only). libkvscope
// reads a write back and compares it.
#include <algorithm>
#include <cstdio>
#include <ctime>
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

// Beside the image: flash-backup-usb0-20270103-091500.bin, the image a write replaces.
std::string BackupPath(const std::string& image, const Target& target) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string folder = kvhost::DirectoryOf(image);
  std::string link = target.Address();  // "usb:0" as "usb0"
  link.erase(std::remove(link.begin(), link.end(), ':'), link.end());
  return (folder == "." ? "" : folder + "/") + "flash-backup-" + link + "-" + stamp + ".bin";
}

// Reads the whole flash into `file`; `what` names the read in a failure.
int ReadInto(const Instrument& instrument, const std::string& file, const char* progress_name,
             const std::string& what) {
  std::string why;
  std::vector<uint8_t> image(FLASH_SIZE, 0);
  Progress progress(progress_name);
  int status = kv_flash_read(instrument.handle(), image.data(), ShowPhase, &progress);
  if (status != KV_OK) return Fail(EXIT_FAILED, instrument.Failure(status, what));
  if (!WriteWholeFile(file, image.data(), image.size(), &why)) return Fail(EXIT_FAILED, why);
  return EXIT_DONE;
}

// Saves the flash as it is, so a write can be undone by writing this file.
int SaveBackup(const Instrument& instrument, const std::string& backup) {
  if (int read = ReadInto(instrument, backup, "backup", "reading the flash to back it up"); read != EXIT_DONE) {
    return read;
  }
  std::fprintf(stderr, "saved the image it replaces in %s (flash write %s undoes the write)\n", backup.c_str(),
               backup.c_str());
  return EXIT_DONE;
}

// No question is asked, on a terminal or not: the backup undoes a write, and
// a prompt would only stop the scripts that run it. A stop request is held
// off until the write is verified: a flash cut short holds no working image.
int Write(const Instrument& instrument, const std::string& file, const std::vector<uint8_t>& image,
          const std::string& backup) {
  if (int saved = SaveBackup(instrument, backup); saved != EXIT_DONE) return saved;
  std::string why;
  kvhost::CatchStopSignals(false, &why);  // the flag only: no hook ends the write
  std::fprintf(stderr, "writing %s: Ctrl-C is held off until the write is verified\n", file.c_str());
  Progress progress("flash");
  int status = kv_flash_write(instrument.handle(), image.data(), image.size(), ShowPhase, &progress);
  if (status != KV_OK) return Fail(EXIT_FAILED, instrument.Failure(status, "writing the flash"));
  std::fprintf(stderr, "wrote %s into the flash of %s and verified it: all 8192 pieces match%s\n",
               file.c_str(), instrument.target().Describe().c_str(),
               StopRequested() ? " (the stop request that came meanwhile ends kvscope now)" : "");
  return EXIT_DONE;
}

int Read(const Instrument& instrument, const std::string& file) {
  if (int read = ReadInto(instrument, file, "flash", "reading the flash"); read != EXIT_DONE) return read;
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
  std::string backup = BackupPath(words[1], target);
  if (writing && !CheckWritable(backup, &why)) return Fail(EXIT_FAILED, "no room for the backup: " + why);
  int status = EXIT_FAILED;
  auto instrument = Instrument::Open(target, {}, &why, &status);
  if (!instrument) return Fail(status, why);
  return writing ? Write(*instrument, words[1], image, backup) : Read(*instrument, words[1]);
}

}  // namespace kvscope
