// Device directory rules and the frame codec shared by client and servers.
#include "platform/devlink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/le_bytes.h"
#include "hostio/hostio.h"

namespace kvplat::devlink {

std::string DeviceDirectory() { return kvhost::DeviceDirectory(); }

bool IsPrivateDirectory(const std::string& dir, std::string* why) {
  std::string problem = kvhost::FolderProblem(dir, false);
  if (why) *why = problem;
  return problem.empty();
}

bool PreparePrivateDirectory(const std::string& dir, std::string* why) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = dir + ": " + std::strerror(errno);
    return false;
  }
  return IsPrivateDirectory(dir, why);
}

int LinkTimeoutMs() {
  constexpr long MAX_TIMEOUT_MS = 86400000;
  const char* text = std::getenv("KV_LINK_TIMEOUT_MS");
  if (text == nullptr || *text == '\0') return DEFAULT_LINK_TIMEOUT_MS;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > MAX_TIMEOUT_MS) {
    return DEFAULT_LINK_TIMEOUT_MS;
  }
  return static_cast<int>(value);
}

Deadline DeadlineAfter(int milliseconds) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool IsTrustedPeer(uid_t peer, uid_t self) { return peer == self || peer == 0; }

std::string LinkName(unsigned index) { return "q5102-" + std::to_string(index); }

bool SocketPath(const std::string& dir, const std::string& link, std::string* path) {
  if (link.empty() || link == "." || link == ".." || link.find('/') != std::string::npos) {
    return false;
  }
  std::string full = dir + "/" + link;
  if (full.size() >= sizeof(sockaddr_un{}.sun_path)) return false;
  *path = full;
  return true;
}

namespace {

// Waits until `fd` is ready for `events`; false once `deadline` has passed
// without it. Readiness includes errors and hang-ups, which the next call sees.
bool WaitReady(int fd, short events, const Deadline& deadline) {
  if (!deadline) return true;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                              std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// With a deadline the socket calls never block: WaitReady does the waiting.
int IoFlags(const Deadline& deadline) { return deadline ? MSG_DONTWAIT : 0; }

bool Retry(ssize_t n) { return n < 0 && (errno == EINTR || errno == EAGAIN); }

}  // namespace

bool WriteAll(int fd, const void* data, size_t size, Deadline deadline) {
  auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (!WaitReady(fd, POLLOUT, deadline)) return false;
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | IoFlags(deadline));
    if (Retry(n)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, Deadline deadline) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    if (!WaitReady(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, p, size, IoFlags(deadline));
    if (Retry(n)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Bytes taken per step of a payload, so a peer that claims a large frame and
// sends little makes the server hold little.
constexpr size_t PAYLOAD_STEP = 64u << 10;

bool ReadPayload(int fd, uint32_t size, std::vector<uint8_t>* payload) {
  payload->clear();
  while (payload->size() < size) {
    size_t done = payload->size();
    size_t step = std::min<size_t>(size - done, PAYLOAD_STEP);
    payload->resize(done + step);
    if (!ReadAll(fd, payload->data() + done, step)) return false;
  }
  return true;
}

}  // namespace

bool ReadRequest(int fd, Request* request) {
  uint8_t header[REQUEST_HEADER_SIZE];
  if (!ReadAll(fd, header, sizeof header)) return false;
  request->code = kv::GetLE32(header);
  uint32_t in_len = kv::GetLE32(header + 4);
  request->out_len = kv::GetLE32(header + 8);
  uint32_t out_sent = kv::GetLE32(header + 12);
  if (in_len > MAX_FRAME_PAYLOAD || out_sent > MAX_FRAME_PAYLOAD ||
      out_sent != SentOutputLength(request->code, request->out_len)) {
    return false;
  }
  return ReadPayload(fd, in_len, &request->in) && ReadPayload(fd, out_sent, &request->out);
}

bool ReadResponse(int fd, void* out, uint32_t out_size, bool* ok, uint32_t* returned,
                  Deadline deadline) {
  if (returned != nullptr) *returned = 0;
  uint8_t header[RESPONSE_HEADER_SIZE];
  if (!ReadAll(fd, header, sizeof header, deadline)) return false;
  uint32_t count = kv::GetLE32(header + 4);
  // A peer never gets to write past the caller's buffer.
  if (count > out_size) return false;
  std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
  if (payload == nullptr || !ReadAll(fd, payload.get(), count, deadline)) return false;
  if (count > 0) std::memcpy(out, payload.get(), count);
  *ok = kv::GetLE32(header) != 0;
  if (returned != nullptr) *returned = count;
  return true;
}

bool WriteResponse(int fd, const Response& response) {
  std::vector<uint8_t> frame(RESPONSE_HEADER_SIZE + response.data.size());
  kv::PutLE32(frame.data(), response.ok ? 1 : 0);
  kv::PutLE32(frame.data() + 4, static_cast<uint32_t>(response.data.size()));
  if (!response.data.empty()) {
    std::memcpy(frame.data() + RESPONSE_HEADER_SIZE, response.data.data(), response.data.size());
  }
  return WriteAll(fd, frame.data(), frame.size());
}

}  // namespace kvplat::devlink
