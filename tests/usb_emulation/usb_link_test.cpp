// The USB backend of the device link against instruments on an emulated bus:
// how the three driver transfers reach the device, which device an index
// names, and what failing devices do to the calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol_codes.h"
#include "base/le_bytes.h"
#include "common/command_packet.h"
#include "platform/usb_link.h"
#include "platform/win32.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_device.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace kvtest::usbemu {
namespace {

using kvplat::DWORD;
using kvplat::HANDLE;

constexpr DWORD BULK_READ = kv::IOCTL_BULK_READ, BULK_WRITE = kv::IOCTL_BULK_WRITE,
                VENDOR = kv::IOCTL_VENDOR_REQUEST;
constexpr uint8_t IN = 1, OUT = 0;
constexpr uint8_t BULK_IN = 0x81, CONTROL = 0;
constexpr uint8_t QUERY_CODE = 0x2B;
constexpr const char* LINK0 = "\\\\.\\q5102-0";

std::string LinkName(unsigned index) { return "\\\\.\\q5102-" + std::to_string(index); }

HANDLE Open(const std::string& name) {
  return kvplat::CreateFileA(name.c_str(), 0, 0, nullptr, 3, 0, nullptr);
}

std::vector<uint8_t> VendorHeader(uint8_t request, uint8_t direction, uint16_t value) {
  std::vector<uint8_t> header(10, 0);
  header[0] = direction;
  header[1] = 2;
  header[4] = request;
  kv::PutLE16(header.data() + 6, value);
  return header;
}

std::vector<uint8_t> Pipe(uint32_t pipe) {
  std::vector<uint8_t> bytes(4);
  kv::PutLE32(bytes.data(), pipe);
  return bytes;
}

struct Outcome {
  bool ok;
  DWORD returned;
};

Outcome Call(HANDLE handle, DWORD code, std::vector<uint8_t> in, std::vector<uint8_t>& out) {
  DWORD returned = 0xDEAD;
  bool ok = kvplat::DeviceIoControl(handle, code, in.data(), static_cast<DWORD>(in.size()),
                                    out.data(), static_cast<DWORD>(out.size()), &returned,
                                    nullptr) != 0;
  return {ok, returned};
}

// A query packet written to pipe 0, so pipe 1 holds a 512-byte reply.
bool AskQuery(HANDLE handle) {
  kv::CommandPacket packet = kv::QueryPacket(QUERY_CODE);
  std::vector<uint8_t> bytes(packet.bytes.begin(), packet.bytes.begin() + static_cast<ptrdiff_t>(packet.size()));
  return Call(handle, BULK_WRITE, Pipe(0), bytes).ok;
}

// The serial in the hardware information block of the instrument behind `handle`.
std::string SerialOf(HANDLE handle) {
  std::vector<uint8_t> info(68, 0);
  if (!Call(handle, VENDOR, VendorHeader(0xE3, IN, 0x1800), info).ok) return "?";
  return std::string(info.begin() + 34, info.begin() + 42);
}

class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!UnderUmockdev(&why)) GTEST_SKIP() << why;
  }
  ScopedEnv ids_{"KV_USB_IDS", TEST_IDS};
  ScopedEnv dir_{"KV_DEVICE_DIR", "/nonexistent/kvscope-test"};
  ScopedEnv timeout_{"KV_USB_TIMEOUT_MS", "300"};
};

TEST_F(UsbLink, DriverTransfersMapToControlAndBulkTransfers) {
  EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  HANDLE handle = Open(LINK0);
  ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    DWORD code;
    std::vector<uint8_t> in;
    size_t out_size;
    bool ok;
    DWORD returned;
  } cases[] = {
      {"vendor out: bus mode", VENDOR, VendorHeader(0xB3, OUT, 0), 10, true, 10},
      {"vendor in: bus status", VENDOR, VendorHeader(0xB2, IN, 0), 10, true, 10},
      {"vendor in: module version", VENDOR, VendorHeader(0xF4, IN, 0x1F00), 2, true, 2},
      {"vendor request the device stalls", VENDOR, VendorHeader(0x99, IN, 0), 4, false, 0},
      {"vendor header of 9 bytes", VENDOR, std::vector<uint8_t>(9, 0), 4, false, 0},
      {"vendor direction 2", VENDOR, VendorHeader(0xB2, 2, 0), 10, false, 0},
      {"bulk write to the IN pipe", BULK_WRITE, Pipe(1), 10, false, 0},
      {"bulk read from the OUT pipe", BULK_READ, Pipe(0), 512, false, 0},
      {"bulk read from pipe 2", BULK_READ, Pipe(2), 512, false, 0},
      {"pipe number of 2 bytes", BULK_READ, {1, 0}, 512, false, 0},
      {"unknown control code", 0x222000, Pipe(1), 512, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.out_size, 0);
    if (c.code == VENDOR && c.in.size() == 10 && c.in[4] == 0xB3) out = {0x0F, 3, 3, 3, 0, 0, 0, 0, 0, 0};
    Outcome got = Call(handle, c.code, c.in, out);
    EXPECT_EQ(got.ok, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(got.returned, c.returned) << c.what;
    }
  }
  ASSERT_TRUE(AskQuery(handle));
  std::vector<uint8_t> reply(512, 0);
  Outcome read = Call(handle, BULK_READ, Pipe(1), reply);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.returned, 512u);
  kvplat::CloseHandle(handle);
}

TEST_F(UsbLink, BusStatusFollowsTheDeviceSpeed) {
  struct Case {
    bool full_speed;
    bool high_status;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    std::vector<std::string> args;
    if (c.full_speed) args.push_back("--full-speed");
    EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT, c.full_speed}, NextPlacement(), args);
    HANDLE handle = Open(LINK0);
    ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
    std::vector<uint8_t> status(10, 0);
    ASSERT_TRUE(Call(handle, VENDOR, VendorHeader(0xB2, IN, 0), status).ok);
    EXPECT_EQ(status[0] != 0, c.high_status) << "full speed " << c.full_speed;
    kvplat::CloseHandle(handle);
  }
}

TEST_F(UsbLink, IndexesCountConfiguredDevicesByBusThenPort) {
  auto at = [](uint8_t bus, uint8_t port, uint8_t devnum) {
    Placement p;
    p.bus = bus;
    p.port = port;
    p.devnum = devnum;
    return p;
  };
  EmulatedInstrument other({0x1234, 0x5678}, at(1, 60, 60), {"--serial", "OTHER"});
  EmulatedInstrument b({TEST_VENDOR, TEST_PRODUCT}, at(1, 65, 65), {"--serial", "SERIALB"});
  EmulatedInstrument d({TEST_VENDOR, TEST_PRODUCT}, at(2, 61, 61), {"--serial", "SERIALD"});
  EmulatedInstrument c({TEST_VENDOR, TEST_PRODUCT}, at(1, 63, 63), {"--serial", "SERIALC"});
  const char* expected[] = {"SERIALC\xFF", "SERIALB\xFF", "SERIALD\xFF"};
  for (int round = 0; round < 2; ++round) {
    for (unsigned index = 0; index < 3; ++index) {
      HANDLE handle = Open(LinkName(index));
      ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE) << index;
      EXPECT_EQ(SerialOf(handle), expected[index]) << "index " << index << " round " << round;
      kvplat::CloseHandle(handle);
    }
    EXPECT_EQ(Open(LinkName(3)), kvplat::INVALID_HANDLE_VALUE) << "the unlisted ID is no instrument";
  }
}

TEST_F(UsbLink, AListedDeviceWhosePipesDoNotFitNeverOpens) {
  for (Layout layout : {Layout::SWAPPED_ENDPOINTS, Layout::INTERRUPT_IN, Layout::NOT_VENDOR}) {
    EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT, false, layout}, NextPlacement());
    EXPECT_EQ(Open(LINK0), kvplat::INVALID_HANDLE_VALUE) << static_cast<int>(layout);
  }
}

TEST_F(UsbLink, AStalledPipeFailsItsTransfersAtOnce) {
  EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  device.SetFault(BULK_IN, PipeFault::STALL);
  HANDLE handle = Open(LINK0);
  ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
  ASSERT_TRUE(AskQuery(handle));
  std::vector<uint8_t> reply(512);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Call(handle, BULK_READ, Pipe(1), reply).ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250))
      << "a stall is an answer, not a time-out";
  std::vector<uint8_t> status(10);
  EXPECT_TRUE(Call(handle, VENDOR, VendorHeader(0xB2, IN, 0), status).ok) << "control still works";
  kvplat::CloseHandle(handle);
}

TEST_F(UsbLink, TransfersTheDeviceNeverAnswersTimeOut) {
  struct Case {
    const char* what;
    uint8_t endpoint;
    DWORD code;
    std::vector<uint8_t> in;
  } cases[] = {
      {"bulk read", BULK_IN, BULK_READ, Pipe(1)},
      {"control", CONTROL, VENDOR, VendorHeader(0xB2, IN, 0)},
  };
  for (const Case& c : cases) {
    EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
    HANDLE handle = Open(LINK0);
    ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
    ASSERT_TRUE(AskQuery(handle));
    device.SetFault(c.endpoint, PipeFault::NAK);
    std::vector<uint8_t> out(c.code == VENDOR ? 10 : 512);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Call(handle, c.code, c.in, out).ok) << c.what;
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250)) << c.what << ": KV_USB_TIMEOUT_MS is 300";
    EXPECT_LT(waited, std::chrono::seconds(3)) << c.what;
    kvplat::CloseHandle(handle);
  }
}

TEST_F(UsbLink, UnplugFailsTheTransferAndLaterOpens) {
  EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  HANDLE handle = Open(LINK0);
  ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
  HANDLE second = Open(LINK0);
  ASSERT_NE(second, kvplat::INVALID_HANDLE_VALUE) << "two handles share the instrument";
  ASSERT_TRUE(AskQuery(handle));
  device.SetFault(BULK_IN, PipeFault::VANISH, 1);
  std::vector<uint8_t> block(64);
  EXPECT_TRUE(Call(handle, BULK_READ, Pipe(1), block).ok) << "before the unplug";
  EXPECT_FALSE(Call(handle, BULK_READ, Pipe(1), block).ok) << "the device went";
  std::vector<uint8_t> status(10);
  EXPECT_FALSE(Call(second, VENDOR, VendorHeader(0xB2, IN, 0), status).ok) << "on every handle";
  kvplat::CloseHandle(handle);
  kvplat::CloseHandle(second);
  EXPECT_EQ(Open(LINK0), kvplat::INVALID_HANDLE_VALUE) << "no instrument until it is back";
}

TEST_F(UsbLink, ASocketLinkWinsAndKvUsbZeroTurnsUsbOff) {
  EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  {
    kvtest::TestDevice socket_device;  // points KV_DEVICE_DIR at its directory
    socket_device.Attach(0);
    HANDLE handle = Open(LINK0);
    ASSERT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
    kvplat::CloseHandle(handle);
    EXPECT_EQ(socket_device.Log().front(), "open 0") << "the socket served the open";
  }
  ScopedEnv off("KV_USB", "0");
  EXPECT_EQ(Open(LINK0), kvplat::INVALID_HANDLE_VALUE);
}

TEST_F(UsbLink, IdsComeFromTheIdsFileToo) {
  char config[] = "/tmp/kvusb-config-XXXXXX";
  ASSERT_NE(mkdtemp(config), nullptr);
  std::string dir = std::string(config) + "/kvscope";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  std::string file = dir + "/usb-ids";
  FILE* ids = std::fopen(file.c_str(), "w");
  ASSERT_NE(ids, nullptr);
  std::fprintf(ids, "# my scope\n%s  # on the bench\n", TEST_IDS);
  std::fclose(ids);
  ScopedEnv no_variable("KV_USB_IDS", nullptr);
  ScopedEnv home("XDG_CONFIG_HOME", config);
  EmulatedInstrument device({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  HANDLE handle = Open(LINK0);
  EXPECT_NE(handle, kvplat::INVALID_HANDLE_VALUE);
  if (handle != kvplat::INVALID_HANDLE_VALUE) kvplat::CloseHandle(handle);
  std::remove(file.c_str());
  rmdir(dir.c_str());
  rmdir(config);
}

// An interface another open holds (the other copy of the platform in the
// process keeps an idle claim for a while) is asked for again until that
// copy lets go; one held for good fails the open after the wait.
TEST_F(UsbLink, ABusyInterfaceIsAskedForAgainUntilItsHolderLetsGo) {
  struct Case {
    const char* what;
    int busy_claims;
    bool opens;
  } cases[] = {
      {"free", 0, true},
      {"busy for three claims", 3, true},
      {"held for good", -1, false},
  };
  for (const Case& c : cases) {
    EmulatedKvsim sim("");
    kvplat::usb::ReleaseIdleHandles();
    sim.device().RefuseClaims(c.busy_claims);
    auto start = std::chrono::steady_clock::now();
    HANDLE handle = Open(LINK0);
    EXPECT_EQ(handle != kvplat::INVALID_HANDLE_VALUE, c.opens) << c.what;
    if (handle != kvplat::INVALID_HANDLE_VALUE) kvplat::CloseHandle(handle);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
  }
}

}  // namespace
}  // namespace kvtest::usbemu
