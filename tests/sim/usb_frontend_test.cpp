// The USB front end driven by raw device-link transfers: bus status, the
// rules of the three driver transfers, queries and the sample stream on
// pipe 1, and a triggered capture whose samples follow the configured signal.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "base/le_bytes.h"
#include "common/protocol_codes.h"
#include "sim/usb_frontend.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;
using simtest::SimHarness;
using simtest::UsbLink;


kvsim::SimOptions FullSpeed() {
  kvsim::SimOptions options;
  options.full_speed = true;
  return options;
}

TEST(UsbFrontend, BusStatusFollowsTheLinkSpeedAndReportsTheSelectedMode) {
  struct Case {
    bool full_speed;
    uint8_t status;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case& c : cases) {
    kvsim::SimOptions options;
    options.full_speed = c.full_speed;
    SimHarness harness(options);
    UsbLink link;
    ASSERT_TRUE(link.is_open());
    for (uint8_t code : {3, 1}) {
      ASSERT_TRUE(link.VendorOut(0xB3, 0, {0x0F, code, code, code, 0, 0, 0, 0, 0, 0}));
      auto status = link.VendorIn(0xB2, 0, 10);
      ASSERT_TRUE(status);
      EXPECT_EQ((*status)[0], c.status);
      EXPECT_EQ((*status)[1], code);
    }
  }
}

TEST(UsbFrontend, TransfersThatNoDeviceWouldTakeFail) {
  SimHarness harness;
  UsbLink link;
  Bytes vendor_header = {1, 2, 0, 0, 0xF4, 0, 0x00, 0x1F, 0, 0};
  struct Case {
    const char* what;
    uint32_t code;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"unknown control code", 0x222000, {0, 0, 0, 0}, {0x03, 0x00}},
      {"bulk write to pipe 1", kv::IOCTL_BULK_WRITE, {1, 0, 0, 0}, {0x03, 0x00}},
      {"unknown command", kv::IOCTL_BULK_WRITE, {0, 0, 0, 0}, {0x77, 0x00}},
      {"command of the wrong length", kv::IOCTL_BULK_WRITE, {0, 0, 0, 0}, {0x16, 0x00, 0x00, 0x00}},
      {"LAN-only request", kv::IOCTL_BULK_WRITE, {0, 0, 0, 0}, {0x1C, 0x00}},
      {"bulk read from pipe 0", kv::IOCTL_BULK_READ, {0, 0, 0, 0}, Bytes(512)},
      {"bulk read with nothing to send", kv::IOCTL_BULK_READ, {1, 0, 0, 0}, Bytes(512)},
      {"unknown vendor request", kv::IOCTL_VENDOR_REQUEST, {1, 2, 0, 0, 0x99, 0, 0, 0, 0, 0}, Bytes(2)},
      {"vendor request with the wrong value", kv::IOCTL_VENDOR_REQUEST, {1, 2, 0, 0, 0xF4, 0, 0, 0x1E, 0, 0}, Bytes(2)},
      {"vendor request in the wrong direction", kv::IOCTL_VENDOR_REQUEST, {0, 2, 0, 0, 0xF4, 0, 0, 0x1F, 0, 0}, Bytes(2)},
      {"class request instead of vendor", kv::IOCTL_VENDOR_REQUEST, {1, 1, 0, 0, 0xF4, 0, 0, 0x1F, 0, 0}, Bytes(2)},
      {"nonzero index", kv::IOCTL_VENDOR_REQUEST, {1, 2, 0, 0, 0xF4, 0, 0, 0x1F, 1, 0}, Bytes(2)},
      {"short header", kv::IOCTL_VENDOR_REQUEST, {1, 2, 0, 0, 0xF4, 0, 0, 0x1F}, Bytes(2)},
      {"short hardware information", kv::IOCTL_VENDOR_REQUEST, {0, 2, 0, 0, 0xE0, 0, 0, 0x18, 0, 0}, Bytes(67)},
      {"short network record", kv::IOCTL_VENDOR_REQUEST, {0, 2, 0, 0, 0xEC, 0, 0, 0x17, 0, 0}, Bytes(19)},
  };
  for (const Case& c : cases) {
    Bytes out = c.out;
    EXPECT_FALSE(link.Control(c.code, c.in, &out, nullptr)) << c.what;
  }
  Bytes out(2);
  EXPECT_TRUE(link.Control(kv::IOCTL_VENDOR_REQUEST, vendor_header, &out, nullptr)) << "the good request";
}

TEST(UsbFrontend, QueryReplyIsReadOnceInBlocksOfAnySize) {
  for (uint32_t block : {512u, 64u}) {
    SimHarness harness(block == 64 ? FullSpeed() : kvsim::SimOptions{});
    UsbLink link;
    ASSERT_TRUE(link.Write({0x2B, 0x00}));
    auto reply = link.ReadBlocks(512, block);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 512u);
    EXPECT_EQ(kv::GetLE16(reply->data() + 62), kvsim::FPGA_VERSION);
    EXPECT_FALSE(link.Read(block)) << "the reply is gone once read";
  }
}

TEST(UsbFrontend, NewQueryReplacesAnUnreadReply) {
  SimHarness harness;
  UsbLink link;
  ASSERT_TRUE(link.Write({0x2B, 0x00}));
  ASSERT_TRUE(link.Read(64));  // most of the version reply stays unread
  auto hardware = link.Query(0x09);
  ASSERT_TRUE(hardware);
  EXPECT_EQ(kv::GetLE16(hardware->data() + 2), kvsim::HARDWARE_VERSION);
  EXPECT_EQ(kv::GetLE16(hardware->data() + 62), 0);
}

TEST(UsbFrontend, CommandThenQueryReportsWhatTheCommandSet) {
  SimHarness harness;
  UsbLink link;
  auto held = link.Query(0x15);
  ASSERT_TRUE(held);
  EXPECT_EQ((*held)[0] & 1, 0) << "no word applied at power-up";
  // One step, then the final packet of a configuration call.
  ASSERT_TRUE(link.Write(simtest::ConfigPacket(0x0008, 0x274056, 0x02C3)));
  ASSERT_TRUE(link.Write(simtest::ConfigPacket(0x0000, 0x274056, 0x02C3)));
  held = link.Query(0x15);
  ASSERT_TRUE(held);
  EXPECT_EQ(kv::GetLE16(held->data()), 0x02C3);
  EXPECT_EQ(harness.WithModel([](kvsim::Model& m) { return m.inputs().VoltDivIndex(2); }), 6u);
}

TEST(UsbFrontend, AcquisitionStatesArriveInOrderOverTheLink) {
  SimHarness harness;
  UsbLink link;
  ASSERT_TRUE(link.Write({0x03, 0x00}));
  ASSERT_TRUE(link.Write({0x04, 0x00}));
  EXPECT_EQ(simtest::PollUntilState(link, 4), (std::vector<uint8_t>{0x11, 0x12, 0x13, 0x1C}));
}

// A capture of a known sine, checked against the signal it should show.
class CaptureTest : public ::testing::Test {
 protected:
  static constexpr double FREQUENCY = 10e3;
  static constexpr double AMPLITUDE = 1.5;
  static constexpr double SAMPLE_RATE = 10e6;  // time-base step 16: 1000 samples per period
  static constexpr unsigned POSITION = 100;
  static constexpr double COUNTS_PER_VOLT = 25.0;  // 1 V/div

  static kvsim::SimOptions Options(bool full_speed) {
    kvsim::SimOptions options;
    options.full_speed = full_speed;
    options.signals[0] = kvsim::SignalConfig{kvsim::Shape::SINE, FREQUENCY, AMPLITUDE};
    return options;
  }

  // A simulator whose channel 0 sits at POSITION and triggers there, and a
  // capture of `groups` sample groups, `before` of them before the trigger.
  std::optional<simtest::Capture> Begin(bool full_speed, uint32_t groups, uint32_t before) {
    harness_.emplace(Options(full_speed));
    link_.emplace();
    UsbLink& link = *link_;
    if (!link.Write(simtest::SampleRatePacket(simtest::TEN_MEGASAMPLES)) || !link.Write(simtest::TriggerLengthPacket(4096, 4096)) ||
        !simtest::SetPosition(link, 0, 6, POSITION) ||
        !link.Write(simtest::TriggerLevelPacket(POSITION))) {
      return std::nullopt;
    }
    return simtest::TriggeredCapture(link, groups, before);
  }

  std::optional<SimHarness> harness_;
  std::optional<UsbLink> link_;

  // Least-squares fit of c + a sin + b cos at the known frequency.
  struct Fit {
    double offset, amplitude, residual;
  };
  static Fit FitSine(const std::vector<int>& values, double cycles_per_sample) {
    double s[3][3] = {}, r[3] = {};
    for (size_t k = 0; k < values.size(); ++k) {
      double w = 2 * std::numbers::pi * cycles_per_sample * static_cast<double>(k);
      double basis[3] = {1.0, std::sin(w), std::cos(w)};
      for (int i = 0; i < 3; ++i) {
        r[i] += basis[i] * values[k];
        for (int j = 0; j < 3; ++j) s[i][j] += basis[i] * basis[j];
      }
    }
    // Gaussian elimination of the 3x3 normal equations.
    for (int i = 0; i < 3; ++i) {
      for (int j = i + 1; j < 3; ++j) {
        double f = s[j][i] / s[i][i];
        for (int k = i; k < 3; ++k) s[j][k] -= f * s[i][k];
        r[j] -= f * r[i];
      }
    }
    double x[3];
    for (int i = 2; i >= 0; --i) {
      x[i] = r[i];
      for (int j = i + 1; j < 3; ++j) x[i] -= s[i][j] * x[j];
      x[i] /= s[i][i];
    }
    double squares = 0;
    for (size_t k = 0; k < values.size(); ++k) {
      double w = 2 * std::numbers::pi * cycles_per_sample * static_cast<double>(k);
      double e = values[k] - (x[0] + x[1] * std::sin(w) + x[2] * std::cos(w));
      squares += e * e;
    }
    return {x[0], std::hypot(x[1], x[2]), std::sqrt(squares / static_cast<double>(values.size()))};
  }
};

TEST_F(CaptureTest, TriggeredSamplesFollowTheConfiguredSine) {
  for (bool full_speed : {false, true}) {
    constexpr uint32_t BEFORE = 1024, GROUPS = 4096;
    auto capture = Begin(full_speed, GROUPS, BEFORE);
    ASSERT_TRUE(capture);
    std::vector<int> channel = simtest::Channel(capture->groups, 0);
    ASSERT_EQ(channel.size(), GROUPS);
    // The trigger sample is the first at or above the level on a rising edge.
    EXPECT_LT(channel[BEFORE - 1], static_cast<int>(POSITION));
    EXPECT_GE(channel[BEFORE], static_cast<int>(POSITION));
    Fit fit = FitSine(channel, FREQUENCY / SAMPLE_RATE);
    EXPECT_NEAR(fit.offset, POSITION, 0.5);
    EXPECT_NEAR(fit.amplitude, AMPLITUDE * COUNTS_PER_VOLT, 0.5);
    EXPECT_LT(fit.residual, 0.5) << "more than rounding between the samples and the sine";
    // The same capture fitted at a slightly wrong frequency does not match.
    EXPECT_GT(FitSine(channel, 1.02 * FREQUENCY / SAMPLE_RATE).residual, 3.0);
  }
}

TEST_F(CaptureTest, ReadPointerContinuesAcrossSampleRequests) {
  auto capture = Begin(false, 512, 256);
  ASSERT_TRUE(capture);
  UsbLink& link = *link_;
  // Two more requests of the same length continue where the last one ended.
  Bytes continued;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(link.Write({0x05, 0x00}));
    auto blocks = link.ReadBlocks(2048, 512);
    ASSERT_TRUE(blocks);
    continued.insert(continued.end(), blocks->begin(), blocks->end());
  }
  // One read of three times the length from the same start.
  uint32_t start = (capture->trigger_address + 512 - 256) & 0xFFFFFF;
  ASSERT_TRUE(link.Write(simtest::ReadStartPacket(start)));
  ASSERT_TRUE(link.Write(simtest::ReadLengthPacket(3 * 1024)));
  ASSERT_TRUE(link.Write({0x05, 0x00}));
  auto whole = link.ReadBlocks(3 * 2048, 512);
  ASSERT_TRUE(whole);
  EXPECT_EQ(Bytes(whole->begin(), whole->begin() + 2048), capture->groups);
  EXPECT_EQ(Bytes(whole->begin() + 2048, whole->end()), continued);
  EXPECT_FALSE(link.Read(512)) << "nothing beyond the read length";
}

TEST_F(CaptureTest, ReadsOfAnySizeCutTheSameStream) {
  auto capture = Begin(false, 128, 0);
  ASSERT_TRUE(capture);
  UsbLink& link = *link_;
  uint32_t start = (capture->trigger_address + 512) & 0xFFFFFF;
  ASSERT_TRUE(link.Write(simtest::ReadStartPacket(start)));
  ASSERT_TRUE(link.Write({0x05, 0x00}));
  auto pieces = link.ReadBlocks(512, 6);  // reads that split sample groups
  ASSERT_TRUE(pieces);
  pieces->resize(512);
  EXPECT_EQ(*pieces, capture->groups);
}

// A host that asks for more than one read answers gets a short read and the
// rest of the stream on the next; it never makes the instrument take that much.
TEST(UsbFrontend, LongReadsAreCutToTheBulkReadLimit) {
  SimHarness harness;
  UsbLink link;
  constexpr uint32_t GROUPS = kvsim::MAX_BULK_READ / 4 + 1024;
  ASSERT_TRUE(link.Write(simtest::ReadLengthPacket(2 * GROUPS)));
  ASSERT_TRUE(link.Write({0x05, 0x00}));
  auto first = link.Read(2 * kvsim::MAX_BULK_READ);
  auto rest = link.Read(2 * kvsim::MAX_BULK_READ);
  ASSERT_TRUE(first && rest);
  EXPECT_EQ(first->size(), kvsim::MAX_BULK_READ);
  EXPECT_EQ(rest->size(), 4u * GROUPS - kvsim::MAX_BULK_READ);
}

}  // namespace
