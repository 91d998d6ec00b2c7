// The server side of the frame codec against request frames that lie about
// their length or end early.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "base/le_bytes.h"
#include "platform/devlink.h"

namespace {

using kvplat::devlink::MAX_FRAME_PAYLOAD;
using kvplat::devlink::Request;

constexpr uint32_t VENDOR_CODE = 0x222059;      // output buffer travels with the request
constexpr uint32_t BULK_READ_CODE = 0x22204E;   // output buffer comes back
constexpr size_t SMALL_CAPACITY = 1u << 20;

std::vector<uint8_t> Header(uint32_t code, uint32_t in_len, uint32_t out_len, uint32_t out_sent) {
  std::vector<uint8_t> frame(kvplat::devlink::REQUEST_HEADER_SIZE);
  kv::PutLE32(frame.data(), code);
  kv::PutLE32(frame.data() + 4, in_len);
  kv::PutLE32(frame.data() + 8, out_len);
  kv::PutLE32(frame.data() + 12, out_sent);
  return frame;
}

// The server's end of a connection whose peer sent `bytes` and closed.
int Sent(const std::vector<uint8_t>& bytes) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  EXPECT_EQ(send(fds[1], bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  close(fds[1]);
  return fds[0];
}

struct ShortFrame {
  const char* name;
  std::vector<uint8_t> header;
  size_t payload_sent;
};

TEST(RequestFrames, ClaimThatTheStreamDoesNotHoldFailsHoldingOnlyWhatArrived) {
  const ShortFrame cases[] = {
      {"largest input claimed, ten bytes sent", Header(BULK_READ_CODE, MAX_FRAME_PAYLOAD, 0, 0), 10},
      {"largest output claimed, nothing sent",
       Header(VENDOR_CODE, 10, MAX_FRAME_PAYLOAD, MAX_FRAME_PAYLOAD), 10},
      {"half a header", {0x59, 0x20, 0x22, 0x00, 0x0A, 0x00}, 0},
  };
  for (const ShortFrame& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = c.header;
    frame.resize(frame.size() + c.payload_sent, 0x11);
    int fd = Sent(frame);
    ASSERT_GE(fd, 0);
    Request request;
    EXPECT_FALSE(kvplat::devlink::ReadRequest(fd, &request));
    EXPECT_LT(request.in.capacity(), SMALL_CAPACITY);
    EXPECT_LT(request.out.capacity(), SMALL_CAPACITY);
    close(fd);
  }
}

TEST(RequestFrames, PayloadsAcrossManyStepsArriveWhole) {
  const uint32_t size = 300000;  // several read steps
  std::vector<uint8_t> frame = Header(VENDOR_CODE, 10, size, size);
  for (uint32_t i = 0; i < 10 + size; ++i) frame.push_back(static_cast<uint8_t>(i * 7));
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The frame is larger than the socket buffer, so it is sent while read.
  std::thread writer([&] {
    EXPECT_TRUE(kvplat::devlink::WriteAll(fds[1], frame.data(), frame.size()));
    close(fds[1]);
  });
  Request request;
  EXPECT_TRUE(kvplat::devlink::ReadRequest(fds[0], &request));
  writer.join();
  close(fds[0]);
  EXPECT_EQ(request.code, VENDOR_CODE);
  EXPECT_EQ(request.in, std::vector<uint8_t>(frame.begin() + 16, frame.begin() + 26));
  EXPECT_EQ(request.out, std::vector<uint8_t>(frame.begin() + 26, frame.end()));
}

}  // namespace
