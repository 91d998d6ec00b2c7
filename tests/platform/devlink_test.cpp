// Device links: directory rules, the frame exchange and broken peers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/devlink.h"
#include "platform/win32.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_device.h"

namespace {

using kvplat::devlink::Response;

constexpr uint32_t METHOD_IN_DIRECT_CODE = 0x222051;   // output buffer travels out
constexpr uint32_t METHOD_OUT_DIRECT_CODE = 0x22204E;  // output buffer comes back

kvplat::HANDLE Open(const char* name = "\\\\.\\q5102-0") {
  return kvplat::CreateFileA(name, kvplat::GENERIC_WRITE, kvplat::FILE_SHARE_WRITE, nullptr,
                             kvplat::OPEN_EXISTING, 0, nullptr);
}

using kvtest::ScopedEnv;

TEST(DeviceDirectory, FollowsEnvironmentInOrder) {
  struct Case {
    const char* device_dir;
    const char* runtime_dir;
    std::string expected;
  } cases[] = {
      {"/x/devices", "/run/user/5", "/x/devices"},
      {"", "/run/user/5", "/run/user/5/q5102"},
      {nullptr, "/run/user/5", "/run/user/5/q5102"},
      {nullptr, nullptr, "/tmp/q5102-" + std::to_string(getuid())},
  };
  for (const Case& c : cases) {
    ScopedEnv device("KV_DEVICE_DIR", c.device_dir);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(kvplat::devlink::DeviceDirectory(), c.expected);
  }
}

TEST(DeviceLink, FrameRoundTripCarriesBuffersBothWays) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetHandler([](const kvtest::Transfer& t) -> std::optional<Response> {
    if (t.code == METHOD_OUT_DIRECT_CODE) return Response{true, {0xA1, 0xA2, 0xA3}};
    return Response{true, {}};
  });

  kvplat::HANDLE link = Open();
  ASSERT_NE(link, kvplat::INVALID_HANDLE_VALUE);
  uint32_t pipe = 0;
  uint8_t packet[4] = {0x0D, 0x0F, 0x03, 0x00};
  kvplat::DWORD returned = 99;
  EXPECT_TRUE(kvplat::DeviceIoControl(link, METHOD_IN_DIRECT_CODE, &pipe, 4, packet, 4,
                                      &returned, nullptr));
  EXPECT_EQ(returned, 0u);

  pipe = 1;
  uint8_t reply[8] = {};
  EXPECT_TRUE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, reply, 8,
                                      &returned, nullptr));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(std::vector<uint8_t>(reply, reply + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0}));
  kvplat::CloseHandle(link);

  auto transfers = device.Transfers();
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[0].code, METHOD_IN_DIRECT_CODE);
  EXPECT_EQ(transfers[0].in, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(transfers[0].out, (std::vector<uint8_t>{0x0D, 0x0F, 0x03, 0x00}));
  EXPECT_EQ(transfers[1].in, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_TRUE(transfers[1].out.empty()) << "a read sends no output bytes";
  EXPECT_EQ(transfers[1].out_len, 8u);
  EXPECT_EQ(device.Log().back(), "close 0") << "close is seen before CloseHandle returns";
}

TEST(DeviceLink, FailedDriverCallIsFalse) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.FailTransfer(1);
  kvplat::HANDLE link = Open();
  uint32_t pipe = 1;
  uint8_t reply[4];
  EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, reply, 4,
                                       nullptr, nullptr));
  EXPECT_TRUE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, reply, 4,
                                      nullptr, nullptr))
      << "a failed call leaves the link usable";
  kvplat::CloseHandle(link);
}

TEST(DeviceLink, PeerClaimingMoreThanTheBufferWritesNothingPastIt) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.SetHandler([](const kvtest::Transfer& t) -> std::optional<Response> {
    return Response{true, std::vector<uint8_t>(t.out_len + 16, 0xEE)};
  });
  kvplat::HANDLE link = Open();
  uint8_t buffer[32];
  std::memset(buffer, 0x55, sizeof buffer);
  uint32_t pipe = 1;
  kvplat::DWORD returned = 7;
  EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer, 8,
                                       &returned, nullptr));
  for (uint8_t b : buffer) ASSERT_EQ(b, 0x55);
  EXPECT_EQ(returned, 0u);
  kvplat::CloseHandle(link);
}

TEST(DeviceLink, MissingSocketOrBadNameIsInvalid) {
  kvtest::TestDevice device;  // private directory, nothing served
  EXPECT_EQ(Open(), kvplat::INVALID_HANDLE_VALUE);
  device.Attach(3);
  for (const char* name : {"q5102-3", "\\\\.\\../q5102-3", "\\\\.\\", "/etc/passwd"}) {
    EXPECT_EQ(Open(name), kvplat::INVALID_HANDLE_VALUE) << name;
  }
  kvplat::HANDLE link = Open("\\\\.\\q5102-3");
  EXPECT_NE(link, kvplat::INVALID_HANDLE_VALUE);
  kvplat::CloseHandle(link);
}

TEST(DeviceLink, DirectoryOthersCanWriteIsRefused) {
  kvtest::TestDevice device;
  device.Attach(0);
  ASSERT_EQ(chmod(device.directory().c_str(), 0777), 0);
  EXPECT_EQ(Open(), kvplat::INVALID_HANDLE_VALUE) << "the client does not trust the link";
  std::string why;
  EXPECT_FALSE(kvplat::devlink::PreparePrivateDirectory(device.directory(), &why));
  EXPECT_NE(why.find("writable"), std::string::npos) << why;
  chmod(device.directory().c_str(), 0700);
}

// A raw peer that reads one request header and hangs up.
TEST(DeviceLink, ConnectionClosedMidCallFails) {
  kvtest::TestDevice device;
  std::string path = device.directory() + "/q5102-0";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread peer([listener] {
    int fd = accept(listener, nullptr, nullptr);
    uint8_t header[16];
    (void)!recv(fd, header, sizeof header, MSG_WAITALL);
    close(fd);
  });

  kvplat::HANDLE link = Open();
  ASSERT_NE(link, kvplat::INVALID_HANDLE_VALUE);
  uint32_t pipe = 1;
  uint8_t buffer[16];
  EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer, 16,
                                       nullptr, nullptr));
  EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer, 16,
                                       nullptr, nullptr));
  kvplat::CloseHandle(link);
  peer.join();
  close(listener);
}

TEST(DeviceLink, RefusedOpensFailUntilAllowed) {
  kvtest::TestDevice device;
  device.Attach(0);
  device.RefuseOpensAfter(1);
  kvplat::HANDLE first = Open();
  ASSERT_NE(first, kvplat::INVALID_HANDLE_VALUE);
  kvplat::CloseHandle(first);
  EXPECT_EQ(Open(), kvplat::INVALID_HANDLE_VALUE);
  device.AllowOpens();
  kvplat::HANDLE again = Open();
  EXPECT_NE(again, kvplat::INVALID_HANDLE_VALUE);
  kvplat::CloseHandle(again);
}

}  // namespace
