// The host services that are the same on every system, over the per-platform
// ones of host_posix.cpp or host_win32.cpp.
#include <cerrno>

#include "cli/host.h"

namespace kvscope {

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why) {
  auto file = OutputFile::Create(path, why);
  if (!file) return false;
  if (std::fwrite(data, 1, size, file->stream()) != size) {
    *why = kvhost::SystemReason("cannot write " + path, errno);
    return false;
  }
  return file->Commit(why);
}

bool WriteNow(FILE* stream, const void* data, size_t size) {
  return std::fwrite(data, 1, size, stream) == size && std::fflush(stream) == 0;
}

}  // namespace kvscope
