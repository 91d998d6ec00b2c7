#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <cerrno>

#include "cli/host.h"

namespace kvscope {
namespace {

}  // namespace

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool CheckWritable(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return false;
  }
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      *why = path + " exists and is not a regular file";
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      *why = "cannot write " + path + ": it is read-only";
      return false;
    }
  }
  std::string directory = kvhost::DirectoryOf(path);
  DWORD folder = GetFileAttributesA(directory.c_str());
  if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *why = "cannot create files in " + directory +
           (folder == INVALID_FILE_ATTRIBUTES ? ": no such folder" : ": not a folder");
    return false;
  }
  return true;
}

// Windows raises no signal for a closed pipe: the write fails with EINVAL or EPIPE.
void IgnoreBrokenPipe() {}

bool BrokenPipe() { return errno == EPIPE || errno == EINVAL; }

}  // namespace kvscope
