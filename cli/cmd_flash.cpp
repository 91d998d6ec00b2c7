// kvscope flash: the instrument's 512 KiB flash image (USB only). A write is
// read back and compared unless --no-verify is given.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/host.h"
#include "cli/progress.h"
#include "cli/scope.h"

namespace kvscope {

const std::vector<OptionSpec> FLASH_OPTIONS = {
    USB_OPTION,
    {"pad", nullptr, "write: fill an image shorter than the flash with 0xFF (the erased value)"},
    {"no-verify", nullptr, "write: skip reading the flash back and comparing"},
};

namespace {

constexpr size_t FLASH_SIZE = 524288;
constexpr size_t FLASH_PIECE = 64;
constexpr size_t FLASH_PIECES = FLASH_SIZE / FLASH_PIECE;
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

struct PieceCheck {
  long first = -1;     // the first 64-byte piece that differs, or -1
  size_t differ = 0;   // how many pieces differ
};

PieceCheck ComparePieces(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  PieceCheck check;
  for (size_t piece = 0; piece < FLASH_PIECES; ++piece) {
    size_t at = piece * FLASH_PIECE;
    if (std::equal(a.begin() + at, a.begin() + at + FLASH_PIECE, b.begin() + at)) continue;
    if (check.first < 0) check.first = static_cast<long>(piece);
    ++check.differ;
  }
  return check;
}

// The library writes and reads all 8192 pieces in one call each and tells
// nothing until it returns, so those phases show their time only; the
// comparison, which kvscope does itself, counts pieces.
int Write(const Scope& scope, const std::string& file, const std::vector<uint8_t>& image,
          const Options& options) {
  const ScopeApi& api = scope.api();
  bool written = RunShowingTime("writing 8192 pieces in one library call",
                                [&] { return api.WriteFlash(scope.index(), image.data()) != 0; });
  if (!written) return Fail(EXIT_FAILED, "writing the flash failed");
  if (!options.Has("no-verify")) {
    std::vector<uint8_t> back(FLASH_SIZE, 0);
    bool read = RunShowingTime("reading 8192 pieces back in one library call",
                               [&] { return api.ReadFlash(scope.index(), back.data()) != 0; });
    if (!read) return Fail(EXIT_FAILED, "reading the flash back to verify it failed");
    PieceCheck check = ComparePieces(image, back);
    if (check.first >= 0) {
      return Fail(EXIT_FAILED, "the flash differs from " + file + " from piece " +
                                   std::to_string(check.first) + " of 8192 (byte " +
                                   std::to_string(check.first * static_cast<long>(FLASH_PIECE)) +
                                   ") on; " + std::to_string(check.differ) + " of 8192 pieces differ");
    }
  }
  std::fprintf(stderr, "wrote %s into the flash of %s%s\n", file.c_str(),
               scope.target().Describe().c_str(),
               options.Has("no-verify") ? " (not verified)" : " and verified it: all 8192 pieces match");
  return EXIT_DONE;
}

int Read(const Scope& scope, const std::string& file) {
  std::string why;
  std::vector<uint8_t> image(FLASH_SIZE, 0);
  bool read = RunShowingTime("reading 8192 pieces",
                             [&] { return scope.api().ReadFlash(scope.index(), image.data()) != 0; });
  if (!read) return Fail(EXIT_FAILED, "reading the flash failed");
  if (!WriteWholeFile(file, image.data(), image.size(), &why)) return Fail(EXIT_FAILED, why);
  std::fprintf(stderr, "read the flash of %s into %s\n", scope.target().Describe().c_str(),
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
  auto scope = Scope::Open(target, &why);
  if (!scope) return Fail(EXIT_FAILED, why);
  return writing ? Write(*scope, words[1], image, options) : Read(*scope, words[1]);
}

}  // namespace kvscope
