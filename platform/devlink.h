// Device links on POSIX: a link "\\.\q5102-N" is the Unix stream socket
// q5102-N in the device directory, and every device-control call is one
// request frame and one response frame on it (all fields u32 little-endian):
//
//   request:  | 0 code | 4 in_len | 8 out_len | 12 out_sent | in bytes | out_sent bytes |
//   response: | 0 ok   | 4 returned | returned bytes |
//
// out_sent is out_len when the control code's transfer method (low 2 bits)
// is 1, else 0. Client and servers (kvsim, test devices) share this codec.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvplat::devlink {

constexpr uint32_t REQUEST_HEADER_SIZE = 16;
constexpr uint32_t RESPONSE_HEADER_SIZE = 8;
// Largest buffer either side accepts in one frame; a larger claim is a broken peer.
constexpr uint32_t MAX_FRAME_PAYLOAD = 64u << 20;

// $KV_DEVICE_DIR, else $XDG_RUNTIME_DIR/q5102, else /tmp/q5102-<uid>: the
// folder kvscope's and the layer's advice name (kvhost::DeviceDirectory).
std::string DeviceDirectory();

// True when `dir` is a real directory (no link) owned by this user that group
// and others cannot write; otherwise false with the reason in *why, in the
// words of kvhost::FolderProblem.
bool IsPrivateDirectory(const std::string& dir, std::string* why);

// Creates `dir` with mode 0700 if missing, then checks it is private.
bool PreparePrivateDirectory(const std::string& dir, std::string* why);

// How long one frame write, one response read or the close handshake of a
// link may take: KV_LINK_TIMEOUT_MS when it is a whole number of milliseconds
// from 1 to 86400000, else DEFAULT_LINK_TIMEOUT_MS.
constexpr int DEFAULT_LINK_TIMEOUT_MS = 5000;
int LinkTimeoutMs();

// The moment link I/O gives up; no value waits without limit.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
Deadline DeadlineAfter(int milliseconds);

// A server the client may talk to runs as this user or as root.
bool IsTrustedPeer(uid_t peer, uid_t self);

// "q5102-<index>".
std::string LinkName(unsigned index);

// The socket path of `link` in `dir`; false when the link name is not a
// plain file name or the path does not fit a Unix socket address.
bool SocketPath(const std::string& dir, const std::string& link, std::string* path);

// Bytes of the output buffer that travel with the request.
inline uint32_t SentOutputLength(uint32_t code, uint32_t out_len) {
  return (code & 3u) == 1u ? out_len : 0u;
}

struct Request {
  uint32_t code = 0;
  uint32_t out_len = 0;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;  // the out_sent bytes
};

struct Response {
  bool ok = true;
  std::vector<uint8_t> data;  // at most the request's out_len for a well-behaved server
};

// Whole-buffer socket I/O; false on error, end of stream or when `deadline`
// passes first.
bool WriteAll(int fd, const void* data, size_t size, Deadline deadline = std::nullopt);
bool ReadAll(int fd, void* data, size_t size, Deadline deadline = std::nullopt);

// Client side: reads one response into `out` (out_size bytes). False when the
// stream ends, `deadline` passes or the peer claims more than out_size bytes;
// then nothing is written to `out` and *returned is 0. The payload is staged,
// so `out` is written only once the whole response has arrived. *ok is the
// peer's verdict.
bool ReadResponse(int fd, void* out, uint32_t out_size, bool* ok, uint32_t* returned,
                  Deadline deadline = std::nullopt);

// Server side of one frame exchange. ReadRequest is false at end of stream or
// on a malformed frame.
bool ReadRequest(int fd, Request* request);
bool WriteResponse(int fd, const Response& response);

}  // namespace kvplat::devlink
