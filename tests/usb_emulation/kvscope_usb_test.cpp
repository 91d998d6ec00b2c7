// kvscope over libusb, as a user runs it against an instrument on the
// emulated bus: the same answers as from the kvsim program, and `usb scan`
// telling instruments, strangers and misfits apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/kvsim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/usb_emulation/emulated_kvsim.h"

namespace kvtest::usbemu {
namespace {

RunResult Kvscope(const std::vector<std::string>& args) { return Run(KVSCOPE_PROGRAM, args); }

class KvscopeOverUsb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!UnderUmockdev(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(KvscopeOverUsb, InfoAndCaptureAnswerAsOverTheSocketLink) {
  std::string out = ::testing::TempDir() + "kvscope-usb-capture";
  std::vector<std::string> capture = {"capture", "--channels", "1,4", "--record", "2048", "--out", out};
  RunResult socket_info, socket_capture;
  {
    KvsimProcess sim(KVSIM_PROGRAM);
    socket_info = Kvscope({"info", "--usb", "0"});
    socket_capture = Kvscope(capture);
  }
  EmulatedKvsim emulated("");
  RunResult usb_info = Kvscope({"info", "--usb", "0"});
  ASSERT_EQ(usb_info.status, 0) << usb_info.err;
  EXPECT_EQ(usb_info.out, socket_info.out);
  RunResult usb_capture = Kvscope(capture);
  EXPECT_EQ(usb_capture.status, socket_capture.status) << usb_capture.err;
  EXPECT_EQ(usb_capture.out, socket_capture.out);
}

TEST_F(KvscopeOverUsb, UsbScanTellsInstrumentsStrangersAndMisfitsApart) {
  ScopedEnv ids("KV_USB_IDS", "1d50:6a01,1d50:6a02,1d50:6a03");
  ScopedEnv dir("KV_DEVICE_DIR", "/nonexistent/kvscope-test");
  EmulatedInstrument instrument({TEST_VENDOR, TEST_PRODUCT}, NextPlacement());
  EmulatedInstrument swapped({TEST_VENDOR, 0x6a02, false, Layout::SWAPPED_ENDPOINTS}, NextPlacement());
  EmulatedInstrument storage({TEST_VENDOR, 0x6a03, false, Layout::NOT_VENDOR}, NextPlacement());
  EmulatedInstrument stranger({0x1234, 0x0001, true}, NextPlacement());
  EmulatedInstrument unlisted_storage({0x1234, 0x0002, false, Layout::NOT_VENDOR}, NextPlacement());
  RunResult scan = Kvscope({"usb", "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  struct Case {
    const char* expected;
  } cases[] = {
      {"1d50:6a01 at 1-"},
      {"\"Emulated Instruments\" \"Emulated Scope\" serial \"SIM00000\""},
      {"pipe 0: 0x01 bulk out 512, pipe 1: 0x81 bulk in 512"},
      {"instrument: yes, --usb 0"},
      {"instrument: refused: its first endpoint (pipe 0) is not bulk OUT"},
      {"instrument: refused: interface 0 is not vendor-specific"},
      {"1234:0001 at 1-"},
      {"(full speed)"},
      {"instrument: no (list 1234:0001 in KV_USB_IDS or the ids file to use it)"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(scan.out.find(c.expected), std::string::npos) << c.expected << "\n" << scan.out;
  }
  EXPECT_EQ(scan.out.find("1234:0002"), std::string::npos) << "neither listed nor vendor bulk";

  RunResult refused = Kvscope({"info", "--usb", "1"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is refused: its first endpoint (pipe 0) is not bulk OUT"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace kvtest::usbemu
