// Device links: directory rules, the frame exchange and broken peers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/devlink.h"
#include "platform/link_call.h"
#include "platform/win32.h"
#include "tests/support/rogue_link.h"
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
      {nullptr, "", "/tmp/q5102-" + std::to_string(getuid())},  // empty is unset, not "/"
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

TEST(LinkTimeout, ComesFromTheEnvironmentWhenItIsAPositiveWholeNumber) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {nullptr, 5000}, {"", 5000},   {"250", 250},   {"1", 1},          {"0", 5000},
      {"-5", 5000},    {"12x", 5000}, {"abc", 5000}, {"86400001", 5000}, {"99999999999999999999", 5000},
  };
  for (const Case& c : cases) {
    ScopedEnv timeout("KV_LINK_TIMEOUT_MS", c.value);
    EXPECT_EQ(kvplat::devlink::LinkTimeoutMs(), c.expected) << (c.value ? c.value : "unset");
  }
}

// Misbehaving servers: every call ends within the link's time-out, fails,
// writes nothing into the caller's buffer, and breaks the handle for good.
TEST(LinkTimeout, StalledOrHalfAnsweringServerFailsTheCallAndBreaksTheLink) {
  constexpr int TIMEOUT_MS = 100;
  for (auto mode : {kvtest::RogueLink::STALL, kvtest::RogueLink::HALF_PAYLOAD}) {
    kvtest::TestDevice device;  // private directory only
    kvtest::RogueLink rogue(device.directory(), 0, mode);
    ScopedEnv timeout("KV_LINK_TIMEOUT_MS", std::to_string(TIMEOUT_MS).c_str());
    kvplat::HANDLE link = Open();
    ASSERT_NE(link, kvplat::INVALID_HANDLE_VALUE);
    uint32_t pipe = 1;
    uint8_t buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    kvplat::DWORD returned = 7;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer,
                                         sizeof buffer, &returned, nullptr));
    EXPECT_FALSE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer,
                                         sizeof buffer, &returned, nullptr))
        << "a link that timed out stays broken";
    kvplat::CloseHandle(link);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Far below the 5 s default: the setting was used, and nothing waited twice.
    EXPECT_LT(elapsed, std::chrono::milliseconds(20 * TIMEOUT_MS)) << mode;
    EXPECT_EQ(returned, 0u) << mode;
    for (uint8_t b : buffer) ASSERT_EQ(b, 0x55) << "mode " << mode << ": partial payload written";
  }
}

TEST(LinkTimeout, CloseDoesNotWaitForeverForTheServersAcknowledgement) {
  constexpr int TIMEOUT_MS = 100;
  kvtest::TestDevice device;
  kvtest::RogueLink rogue(device.directory(), 0, kvtest::RogueLink::HOLD_CLOSE);
  ScopedEnv timeout("KV_LINK_TIMEOUT_MS", std::to_string(TIMEOUT_MS).c_str());
  kvplat::HANDLE link = Open();
  ASSERT_NE(link, kvplat::INVALID_HANDLE_VALUE);
  uint32_t pipe = 1;
  uint8_t buffer[8] = {};
  kvplat::DWORD returned = 0;
  EXPECT_TRUE(kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer,
                                      sizeof buffer, &returned, nullptr));
  EXPECT_EQ(returned, sizeof buffer);
  auto start = std::chrono::steady_clock::now();
  kvplat::CloseHandle(link);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20 * TIMEOUT_MS));
}

// One transfer that must time out against a silent server.
bool StalledTransfer(kvplat::HANDLE link) {
  uint32_t pipe = 1;
  uint8_t buffer[8] = {};
  kvplat::DWORD returned = 0;
  return kvplat::DeviceIoControl(link, METHOD_OUT_DIRECT_CODE, &pipe, 4, buffer, sizeof buffer,
                                 &returned, nullptr);
}

kvplat::DWORD KV_THREAD_CALL TransferOnWorker(void* link) {
  StalledTransfer(static_cast<kvplat::HANDLE>(link));
  return 0;
}

// Within one call, a link that timed out is not tried again: opens of it fail
// at once and handles already open fail their transfers. The mark is the
// call's, whichever of its threads met the time-out; other links and the
// next call are not affected.
TEST(LinkCall, ATimeOutEndsTheRestOfTheCallOnThatLinkOnly) {
  kvtest::TestDevice device;
  device.Attach(1);
  kvtest::RogueLink rogue(device.directory(), 0, kvtest::RogueLink::STALL);
  ScopedEnv timeout("KV_LINK_TIMEOUT_MS", "50");
  for (bool on_worker : {false, true}) {
    {
      kvplat::LinkCall call;
      kvplat::HANDLE first = Open();
      kvplat::HANDLE second = Open();
      ASSERT_NE(first, kvplat::INVALID_HANDLE_VALUE);
      ASSERT_NE(second, kvplat::INVALID_HANDLE_VALUE);
      if (on_worker) {
        kvplat::HANDLE worker =
            kvplat::CreateThread(nullptr, 0, TransferOnWorker, first, 0, nullptr);
        ASSERT_NE(worker, nullptr);
        kvplat::WaitForSingleObject(worker, kvplat::INFINITE);
        kvplat::CloseHandle(worker);
      } else {
        EXPECT_FALSE(StalledTransfer(first));
      }
      int connections = rogue.Connections();
      {
        kvplat::LinkCall nested;  // an export called by another joins its call
        EXPECT_EQ(Open(), kvplat::INVALID_HANDLE_VALUE) << "worker " << on_worker;
      }
      EXPECT_EQ(Open(), kvplat::INVALID_HANDLE_VALUE) << "worker " << on_worker;
      EXPECT_FALSE(StalledTransfer(second)) << "worker " << on_worker;
      EXPECT_EQ(rogue.Connections(), connections) << "no new connection to the silent link";
      kvplat::HANDLE other = Open("\\\\.\\q5102-1");
      EXPECT_NE(other, kvplat::INVALID_HANDLE_VALUE) << "another link is still tried";
      kvplat::CloseHandle(other);
      kvplat::CloseHandle(first);
      kvplat::CloseHandle(second);
    }
    kvplat::HANDLE next = Open();
    EXPECT_NE(next, kvplat::INVALID_HANDLE_VALUE) << "the next call tries the link anew";
    kvplat::CloseHandle(next);
  }
}

TEST(LinkIdentity, OnlyASocketItselfIsALink) {
  kvtest::TestDevice device;
  device.Attach(1);
  std::string dir = device.directory();
  ASSERT_EQ(symlink((dir + "/q5102-1").c_str(), (dir + "/q5102-0").c_str()), 0);
  FILE* file = std::fopen((dir + "/q5102-2").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(Open("\\\\.\\q5102-0"), kvplat::INVALID_HANDLE_VALUE) << "symlink to a live link";
  EXPECT_EQ(Open("\\\\.\\q5102-2"), kvplat::INVALID_HANDLE_VALUE) << "regular file";
  kvplat::HANDLE link = Open("\\\\.\\q5102-1");
  EXPECT_NE(link, kvplat::INVALID_HANDLE_VALUE);
  kvplat::CloseHandle(link);
}

TEST(LinkIdentity, ThisUserAndRootAreTrustedOthersAreNot) {
  struct Case {
    uid_t peer, self;
    bool trusted;
  } cases[] = {{1000, 1000, true}, {0, 1000, true}, {0, 0, true}, {1001, 1000, false},
               {1000, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(kvplat::devlink::IsTrustedPeer(c.peer, c.self), c.trusted) << c.peer << " " << c.self;
  }
}

// A server that listens as `uid`: the socket is bound here, and a child takes
// on the uid before it listens, which is whose credentials the client sees.
class ServerAs {
 public:
  ServerAs(const std::string& path, uid_t uid) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      if (setgid(uid) != 0 || setuid(uid) != 0 || listen(listener, 4) != 0) _exit(1);
      (void)!write(ready[1], "r", 1);
      for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd >= 0) close(fd);
      }
    }
    char byte = 0;
    listening_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    close(listener);
  }
  ~ServerAs() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }
  bool listening() const { return listening_; }

 private:
  pid_t child_ = -1;
  bool listening_ = false;
};

TEST(LinkIdentity, AServerRunningAsAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "starting a server as another user needs root";
  constexpr uid_t NOBODY = 65534;
  struct Case {
    uid_t server;
    bool opens;
  } cases[] = {{0, true}, {NOBODY, false}};
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    ServerAs server(device.directory() + "/q5102-0", c.server);
    ASSERT_TRUE(server.listening()) << c.server;
    kvplat::HANDLE link = Open();
    EXPECT_EQ(link != kvplat::INVALID_HANDLE_VALUE, c.opens) << "server uid " << c.server;
    if (link != kvplat::INVALID_HANDLE_VALUE) kvplat::CloseHandle(link);
  }
}

}  // namespace
