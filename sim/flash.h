// The instrument's 512 KiB flash, which holds the FPGA image. It lives in
// memory (erased, all 0xFF, at power-up) or is backed by a file that keeps
// it across runs: every write goes through to the file at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvsim {

constexpr size_t FLASH_SIZE = 524288;
constexpr size_t FLASH_PIECE = 64;  // bytes per vendor request
constexpr uint8_t FLASH_ERASED = 0xFF;

class Flash {
 public:
  Flash();
  ~Flash();
  Flash(const Flash&) = delete;
  Flash& operator=(const Flash&) = delete;

  // Backs the flash with `path`. A missing or empty file is created erased;
  // a file of any size other than FLASH_SIZE is refused (false, reason in *why).
  bool OpenFile(const std::string& path, std::string* why);

  // Reads or writes the bytes of [offset, offset + size) that lie inside the
  // flash; reads beyond it give 0xFF. Write is false when the backing file
  // cannot be written (the copy in memory holds the bytes regardless).
  void Read(size_t offset, uint8_t* out, size_t size) const;
  bool Write(size_t offset, const uint8_t* bytes, size_t size);

 private:
  // Empty until the first write: an erased flash costs no memory.
  std::vector<uint8_t> bytes_;
  int fd_ = -1;
};

}  // namespace kvsim
