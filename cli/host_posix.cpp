#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/host.h"

namespace kvscope {
namespace {

using kvhost::SystemReason;

}  // namespace

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

bool CheckWritable(const std::string& path, std::string* why) {
  if (path.empty()) {
    *why = "an output file name is empty";
    return false;
  }
  std::string directory = kvhost::DirectoryOf(path);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      *why = path + " exists and is not a regular file";
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      *why = SystemReason("cannot write " + path, errno);
      return false;
    }
  }
  struct stat folder {};
  int found = stat(directory.c_str(), &folder) == 0 ? 0 : errno;
  if (found != 0 || !S_ISDIR(folder.st_mode)) {
    *why = SystemReason("cannot create files in " + directory, found != 0 ? found : ENOTDIR);
    return false;
  }
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    *why = SystemReason("cannot create files in " + directory, errno);
    return false;
  }
  return true;
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

bool BrokenPipe() { return errno == EPIPE; }

}  // namespace kvscope
