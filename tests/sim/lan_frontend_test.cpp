// The LAN front end driven by raw datagrams: every request answered as the
// USB side answers it, the LAN-only requests, requests that get no answer,
// and the sample datagrams of a 0x05 request: complete, in order and paced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/le_bytes.h"
#include "sim/pacer.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;
using simtest::SimHarness;
using simtest::UdpPeer;
using simtest::UsbLink;
using Clock = std::chrono::steady_clock;

bool IsFpgaVersionReply(const std::optional<Bytes>& reply) {
  return reply && reply->size() == 512 && kv::GetLE16(reply->data() + 62) == kvsim::FPGA_VERSION;
}

TEST(LanFrontend, SharedQueriesAnswerAsOverUsb) {
  SimHarness harness;
  UdpPeer peer(harness.udp_port());
  UsbLink link;
  ASSERT_TRUE(link.Write(simtest::ConfigPacket(0, 0x274056, 0x02C3)));
  for (uint8_t code : {0x06, 0x09, 0x0A, 0x15, 0x17, 0x2B}) {
    auto lan = peer.Ask({code, 0x00});
    auto usb = link.Query(code);
    ASSERT_TRUE(lan && usb);
    EXPECT_EQ(*lan, *usb) << std::hex << int(code);
  }
}

TEST(LanFrontend, LanOnlyRequestsReachTheSameInstrument) {
  SimHarness harness;
  UdpPeer peer(harness.udp_port());
  UsbLink link;

  // Calibration: 0x1C answers the first 256 values; 0x1D writes at most 125.
  auto table = peer.Ask({0x1C, 0x00});
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, link.VendorIn(0xA2, 0x1900, 512));
  Bytes write(256, 0xFF);
  write[0] = 0x1D;
  write[3] = 0x14;
  kv::PutLE16(write.data() + 4, 130);
  for (size_t i = 0; i < 125; ++i) kv::PutLE16(write.data() + 6 + 2 * i, static_cast<uint16_t>(0x1000 + i));
  auto before = link.VendorIn(0xA2, 0x1900, 512);
  peer.Send({0x27});
  peer.Send(write);
  auto after = peer.Ask({0x1C, 0x00});
  ASSERT_TRUE(after && before);
  EXPECT_EQ(kv::GetLE16(after->data()), 0x1000);
  EXPECT_EQ(kv::GetLE16(after->data() + 2 * 124), 0x1000 + 124);
  EXPECT_EQ(Bytes(after->begin() + 250, after->end()), Bytes(before->begin() + 250, before->end()))
      << "values past 125 stay as they were";

  // Network settings: 0x20 sets, 0x23 {0x23, 0x00} gets, USB sees the same record.
  Bytes record = {0xA8, 0xC0, 0x64, 0x01, 0x66, 0x55, 0x88, 0x77, 0x22, 0x11,
                  0x44, 0x33, 0x88, 0x13, 0x11, 0x00, 0x33, 0x22, 0x55, 0x44};
  Bytes settings(22, 0);
  settings[0] = 0x20;
  std::copy(record.begin(), record.end(), settings.begin() + 2);
  peer.Send({0x27});
  peer.Send(settings);
  EXPECT_EQ(peer.Ask({0x23, 0x00}), record);
  EXPECT_EQ(link.VendorIn(0xED, 0x1700, 20), record);
  // The module restarted with the new settings: reported once.
  EXPECT_EQ(peer.Ask({0x24, 0x00}), (Bytes{0x24, 0x01}));
  EXPECT_EQ(peer.Ask({0x24, 0x00}), (Bytes{0x24, 0x00}));
  Bytes other(20, 0x42);
  ASSERT_TRUE(link.VendorOut(0xEC, 0x1700, other));
  EXPECT_EQ(peer.Ask({0x23, 0x00}), other);

  // LAN enable: the one-byte request.
  ASSERT_TRUE(link.VendorOut(0xEC, 0x1716, {0x00}));
  EXPECT_EQ(peer.Ask({0x23}), Bytes{0x00});
  ASSERT_TRUE(link.VendorOut(0xEC, 0x1716, {0x01}));
  EXPECT_EQ(peer.Ask({0x23}), Bytes{0x01});
}

TEST(LanFrontend, RequestsWithoutAnswerSendNothingBack) {
  SimHarness harness;
  UdpPeer peer(harness.udp_port());
  Bytes dds_chunk(64, 0);
  dds_chunk[0] = 0x36;
  Bytes calibration(256, 0xFF);
  calibration[0] = 0x1D;
  Bytes settings(22, 0);
  settings[0] = 0x20;
  const Bytes silent[] = {
      {0x02, 0x00}, {0x03, 0x00}, {0x04, 0x00}, Bytes{0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x0D, 0x0F, 0x03, 0x00},
      simtest::SampleRatePacket(16), simtest::TriggerLengthPacket(100, 100), {0x10, 0x00, 0x01, 0x00},
      simtest::ConfigPacket(0, 0x27C055, 0x0001), simtest::ReadStartPacket(0), simtest::PositionLevelPacket(0, 2000),
      {0x18, 0x00}, {0x19, 0x00, 0x00, 0x00}, Bytes{0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0}, simtest::ReadLengthPacket(254),
      calibration, settings, {0x21, 0x00}, {0x22, 0x00}, {0x28, 0x00}, {0x2A, 0x00}, {0x30, 0x00},
      {0x31, 0x00}, {0x33, 0x00, 0x04, 0x00}, {0x34, 0x00, 0x30, 0x00}, {0x37, 0x00, 0x20, 0x00}, dds_chunk,
      {0x35, 0x00, 0x1D, 0x00}, {0x39, 0x00}, {0x3A, 0x00},
      // Not understood: unknown codes, wrong lengths; a read shorter than one datagram.
      {0x77, 0x00}, {0x06, 0x00, 0x00}, {0x23, 0x00, 0x00}, {0x24}, {0x05, 0x00},
  };
  for (const Bytes& request : silent) {
    peer.Send({0x27});
    peer.Send(request);
    // The next datagram that comes back answers the query after it.
    EXPECT_TRUE(IsFpgaVersionReply(peer.Ask({0x2B, 0x00}))) << "after " << std::hex << int(request[0]);
  }
}

// A stream of `datagrams` sample datagrams set up over LAN.
class StreamTest : public ::testing::Test {
 protected:
  static kvsim::SimOptions Options(double line_rate) {
    kvsim::SimOptions options;
    options.line_rate = line_rate;
    return options;
  }
  static void Request(UdpPeer& peer, uint32_t start, uint32_t groups) {
    for (const Bytes& request : {simtest::ReadStartPacket(start), simtest::ReadLengthPacket(2 * groups), Bytes{0x05, 0x00}}) {
      peer.Send({0x27});
      peer.Send(request);
    }
  }
  struct Arrival {
    Bytes data;
    Clock::time_point when;
  };
  static std::vector<Arrival> ReceiveAll(UdpPeer& peer, size_t count) {
    std::vector<Arrival> arrivals;
    while (arrivals.size() < count) {
      auto datagram = peer.Receive(std::chrono::milliseconds(2000));
      if (!datagram) break;
      arrivals.push_back({std::move(*datagram), Clock::now()});
    }
    return arrivals;
  }
};

TEST_F(StreamTest, SampleDatagramsMatchTheUsbStreamAlignedAlike) {
  SimHarness harness(Options(kvsim::DEFAULT_LINE_RATE));
  UdpPeer peer(harness.udp_port());
  constexpr uint32_t START = 0x123400, GROUPS = 64 * 128;
  Request(peer, START, GROUPS);
  std::vector<Arrival> arrivals = ReceiveAll(peer, GROUPS / 128);
  ASSERT_EQ(arrivals.size(), GROUPS / 128);
  Bytes lan;
  for (const Arrival& a : arrivals) {
    ASSERT_EQ(a.data.size(), 512u);
    lan.insert(lan.end(), a.data.begin(), a.data.end());
  }
  UsbLink link;
  ASSERT_TRUE(link.Write(simtest::ReadStartPacket(START)));
  ASSERT_TRUE(link.Write(simtest::ReadLengthPacket(2 * GROUPS)));
  ASSERT_TRUE(link.Write({0x05, 0x00}));
  auto usb = link.ReadBlocks(4 * GROUPS, 512);
  ASSERT_TRUE(usb);
  // Slots 0 and 1 are the same; over USB slots 2 and 3 lead by one sample.
  for (unsigned slot = 0; slot < 4; ++slot) {
    std::vector<int> over_lan = simtest::Channel(lan, slot), over_usb = simtest::Channel(*usb, slot);
    size_t lead = slot >= 2 ? 1 : 0;
    EXPECT_EQ(std::vector<int>(over_lan.begin() + lead, over_lan.end()),
              std::vector<int>(over_usb.begin(), over_usb.end() - lead))
        << "slot " << slot;
  }
}

TEST_F(StreamTest, OnlyWholeDatagramsAreSent) {
  SimHarness harness(Options(kvsim::DEFAULT_LINE_RATE));
  UdpPeer peer(harness.udp_port());
  Request(peer, 0, 300);  // two whole datagrams and a part
  EXPECT_EQ(ReceiveAll(peer, 2).size(), 2u);
  EXPECT_TRUE(IsFpgaVersionReply(peer.Ask({0x2B, 0x00}))) << "no third, partial datagram";
}

TEST_F(StreamTest, DatagramsAreSpacedAtTheLineRate) {
  constexpr double LINE_RATE = 10e6;
  constexpr size_t COUNT = 40;
  SimHarness harness(Options(LINE_RATE));
  UdpPeer peer(harness.udp_port());
  const Clock::time_point asked = Clock::now();
  Request(peer, 0, COUNT * 128);
  std::vector<Arrival> arrivals = ReceiveAll(peer, COUNT);
  ASSERT_EQ(arrivals.size(), COUNT);
  double wire_seconds = (512 + kvsim::WIRE_OVERHEAD_BYTES) * 8 / LINE_RATE;
  // A late sender may catch up with a short burst, never more. Counted from
  // the request, not the first arrival: a receiver held off (under emulation,
  // on a loaded machine) takes the first datagrams late and would shorten
  // the span it sees, while the last can only arrive later still.
  double least = (COUNT - 1 - kvsim::Pacer::MAX_BURST) * wire_seconds;
  EXPECT_GE(std::chrono::duration<double>(arrivals.back().when - asked).count(), least);
}

TEST_F(StreamTest, DefaultSocketBuffersLoseNothingAtTheDefaultRate) {
  constexpr size_t COUNT = 512;  // three times what the default buffer holds
  // The pacing is what is checked, not the scheduler: on a loaded machine the
  // receiving thread can be held off longer than the default buffer covers,
  // so one lossless run out of three is required.
  size_t best = 0;
  for (int attempt = 0; attempt < 3 && best < COUNT; ++attempt) {
    SimHarness harness;
    UdpPeer peer(harness.udp_port());  // receive buffer left at the system default
    Request(peer, 0, COUNT * 128);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the readout's pause before it reads
    best = std::max(best, ReceiveAll(peer, COUNT).size());
  }
  EXPECT_EQ(best, COUNT);
}

TEST_F(StreamTest, NewRequestEndsTheStream) {
  SimHarness harness(Options(1e6));  // about 4.6 ms per datagram
  UdpPeer peer(harness.udp_port());
  Request(peer, 0, 100000 * 128);
  ASSERT_TRUE(peer.Receive());
  peer.Send({0x27});
  peer.Send({0x2B, 0x00});
  size_t samples = 0;
  std::optional<Bytes> datagram;
  while ((datagram = peer.Receive()) && !IsFpgaVersionReply(datagram)) ++samples;
  ASSERT_TRUE(datagram) << "the query was answered";
  EXPECT_LT(samples, 100u);
  EXPECT_TRUE(IsFpgaVersionReply(peer.Ask({0x2B, 0x00}))) << "and the stream stopped";
}

}  // namespace
