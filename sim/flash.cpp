#include "sim/flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvsim {
namespace {

// Runs pread or pwrite until all `size` bytes at `offset` are moved.
template <typename Io, typename Bytes>
bool MoveWhole(Io io, int fd, Bytes* bytes, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = io(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

bool WriteWhole(int fd, const uint8_t* bytes, size_t size, off_t offset) {
  return MoveWhole(pwrite, fd, bytes, size, offset);
}

bool ReadWhole(int fd, uint8_t* bytes, size_t size) { return MoveWhole(pread, fd, bytes, size, 0); }

}  // namespace

Flash::Flash() = default;

Flash::~Flash() {
  if (fd_ >= 0) close(fd_);
}

bool Flash::OpenFile(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (why) *why = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<uint8_t> content(FLASH_SIZE, FLASH_ERASED);
  bool ok = false;
  if (st.st_size == 0) {
    ok = WriteWhole(fd, content.data(), content.size(), 0);
    if (!ok && why) *why = path + ": cannot write: " + std::strerror(errno);
  } else if (static_cast<size_t>(st.st_size) != FLASH_SIZE) {
    if (why) *why = path + ": a flash file holds exactly 524288 bytes, this one " +
                    std::to_string(st.st_size);
  } else {
    ok = ReadWhole(fd, content.data(), content.size());
    if (!ok && why) *why = path + ": cannot read: " + std::strerror(errno);
  }
  if (!ok) {
    close(fd);
    return false;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  bytes_ = std::move(content);
  return true;
}

void Flash::Read(size_t offset, uint8_t* out, size_t size) const {
  std::fill(out, out + size, FLASH_ERASED);
  if (offset >= FLASH_SIZE || bytes_.empty()) return;
  size_t inside = std::min(size, FLASH_SIZE - offset);
  std::copy_n(bytes_.data() + offset, inside, out);  // an empty piece may come without a buffer
}

bool Flash::Write(size_t offset, const uint8_t* bytes, size_t size) {
  if (offset >= FLASH_SIZE) return true;
  size_t inside = std::min(size, FLASH_SIZE - offset);
  if (bytes_.empty()) bytes_.assign(FLASH_SIZE, FLASH_ERASED);
  std::copy_n(bytes, inside, bytes_.data() + offset);
  return fd_ < 0 || WriteWhole(fd_, bytes, inside, static_cast<off_t>(offset));
}

}  // namespace kvsim
