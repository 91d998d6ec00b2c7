// kvscope flash: the instrument's 512 KiB flash image (USB only).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/commands.h"
#include "cli/scope.h"

namespace kvscope {
namespace {

constexpr size_t FLASH_SIZE = 524288;

bool ReadImage(const std::string& path, std::vector<uint8_t>* image, std::string* why) {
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
  std::ifstream in(path, std::ios::binary);
  image->assign(FLASH_SIZE, 0);  // a short image is padded with zeros
  if (!in.read(reinterpret_cast<char*>(image->data()), static_cast<std::streamsize>(size))) {
    *why = "cannot read " + path;
    return false;
  }
  return true;
}

// Written beside the target and renamed over it, so a failed write never
// leaves half an image under the name.
bool WriteImage(const std::string& path, const std::vector<uint8_t>& image, std::string* why) {
  std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size())) ||
        !out.flush()) {
      *why = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    *why = "cannot rename " + temporary + " to " + path + ": " + error.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RunFlash(const Args& args, const Command& self) {
  Options options;
  std::string why;
  Target target;
  if (!options.Parse(args, self.options, &why) || !ParseTarget(options, &target, &why)) {
    return Fail(EXIT_USAGE, why);
  }
  const Args& words = options.positional();
  if (words.size() != 2 || (words[0] != "read" && words[0] != "write")) {
    return Fail(EXIT_USAGE, "usage: kvscope flash read|write FILE [--usb N]");
  }
  std::vector<uint8_t> image;
  bool writing = words[0] == "write";
  if (writing && !ReadImage(words[1], &image, &why)) return Fail(EXIT_FAILED, why);
  auto scope = Scope::Open(target, &why);
  if (!scope) return Fail(EXIT_FAILED, why);
  const ScopeApi& api = scope->api();
  if (writing) {
    if (api.WriteFlash(scope->index(), image.data()) == 0) {
      return Fail(EXIT_FAILED, "writing the flash failed");
    }
    std::printf("wrote %s into the flash of %s\n", words[1].c_str(), target.Describe().c_str());
    return EXIT_DONE;
  }
  image.assign(FLASH_SIZE, 0);
  if (api.ReadFlash(scope->index(), image.data()) == 0) {
    return Fail(EXIT_FAILED, "reading the flash failed");
  }
  if (!WriteImage(words[1], image, &why)) return Fail(EXIT_FAILED, why);
  std::printf("read the flash of %s into %s\n", target.Describe().c_str(), words[1].c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
