// The shared host services that read the same on every system.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "hostio/hostio.h"

namespace kvhost {

std::string SystemReason(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string TooLarge(const std::string& path, uint64_t size, uint64_t max_size, const std::string& what) {
  return path + " has " + std::to_string(size) + " bytes: " + what + " holds at most " + std::to_string(max_size);
}

InputStatus ReadInputFile(const std::string& path, uint64_t max_size, const std::string& what,
                          std::string* text, std::string* detail) {
  FILE* in = nullptr;
  if (InputStatus opened = OpenInputFile(path, max_size, what, &in, detail); opened != InputStatus::OPENED) {
    return opened;
  }
  text->clear();
  char buffer[4096];
  size_t got;
  // A file that grows while read is held to the same limit.
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && (max_size == 0 || text->size() <= max_size)) {
    text->append(buffer, got);
  }
  bool failed = std::ferror(in) != 0;
  int error = errno;
  std::fclose(in);
  if (failed) {
    *detail = SystemReason("cannot read " + path, error);
    return InputStatus::SYSTEM;
  }
  if (max_size != 0 && text->size() > max_size) {
    *detail = TooLarge(path, text->size(), max_size, what);
    return InputStatus::REFUSED;
  }
  return InputStatus::OPENED;
}

std::string HostName() {
  char name[256] = "";
  if (!StartNetwork() || gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

bool ResolveIPv4(const std::string& host, std::string* dotted) {
  if (!StartNetwork()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  char text[INET_ADDRSTRLEN];
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (ok) *dotted = text;
  return ok;
}

}  // namespace kvhost
