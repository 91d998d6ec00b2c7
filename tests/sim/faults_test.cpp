// Injected faults do what they say, and stopping removes the simulator's
// sockets even while a fault holds it up.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "base/le_bytes.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;
using simtest::SimHarness;
using simtest::UdpPeer;
using simtest::UsbLink;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// True when a UDP socket can take the port on 127.0.0.1.
bool PortIsFree(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

TEST(Faults, LinkOpensAreRefusedAfterTheGivenCount) {
  struct Case {
    int after;
    int succeed;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    kvsim::SimOptions options;
    options.faults.refuse_opens_after = c.after;
    SimHarness harness(options);
    int opened = 0;
    for (int i = 0; i < 5; ++i) opened += UsbLink().is_open() ? 1 : 0;
    EXPECT_EQ(opened, c.succeed) << "after " << c.after;
  }
}

TEST(Faults, FlashWriteDelayHoldsEachPiece) {
  kvsim::SimOptions options;
  options.faults.flash_write_delay = std::chrono::microseconds(20000);
  SimHarness harness(options);
  UsbLink link;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.VendorOut(0xF0, 0x1E00, Bytes(64, 0x11)));
  EXPECT_GE(SecondsSince(start), 0.060);
  EXPECT_EQ(UsbLink().VendorIn(0xF1, 0x1E00, 64), Bytes(64, 0x11));
}

TEST(Faults, ReplyDelayHoldsAnswersOnBothSides) {
  kvsim::SimOptions options;
  options.faults.reply_delay = milliseconds(50);
  SimHarness harness(options);
  UsbLink link;
  Clock::time_point start = Clock::now();
  auto usb = link.Query(0x2B);
  EXPECT_GE(SecondsSince(start), 0.050);
  ASSERT_TRUE(usb);
  UdpPeer peer(harness.udp_port());
  start = Clock::now();
  auto lan = peer.Ask({0x2B, 0x00});
  EXPECT_GE(SecondsSince(start), 0.050);
  EXPECT_EQ(lan, usb);
}

// The places in the stream of `count` sample datagrams, in the order they arrive.
std::vector<size_t> ArrivalOrder(uint64_t seed, const kvsim::Faults& faults, size_t count) {
  kvsim::SimOptions options;
  options.seed = seed;
  options.faults = faults;
  options.signals[0] = kvsim::SignalConfig{kvsim::Shape::NOISE, 0, 2};
  SimHarness harness(options);
  UdpPeer peer(harness.udp_port());
  UsbLink link;
  for (const Bytes& p : {simtest::ReadStartPacket(0), simtest::ReadLengthPacket(static_cast<uint32_t>(256 * count)),
                         Bytes{0x05, 0x00}}) {
    EXPECT_TRUE(link.Write(p));
  }
  auto reference = link.ReadBlocks(512 * count, 512);
  EXPECT_TRUE(reference);
  for (const Bytes& p : {simtest::ReadStartPacket(0), Bytes{0x05, 0x00}}) {
    peer.Send({0x27});
    peer.Send(p);
  }
  std::vector<size_t> arrived;
  while (auto datagram = peer.Receive(milliseconds(300))) {
    // Channels 1 and 2 of the noise name the datagram's place.
    for (size_t i = 0; i < count; ++i) {
      bool same = true;
      for (size_t g = 0; g < 128 && same; ++g) {
        same = (*datagram)[4 * g] == (*reference)[512 * i + 4 * g];
      }
      if (same) arrived.push_back(i);
    }
  }
  return arrived;
}

kvsim::Faults Dropping(double rate) {
  kvsim::Faults faults;
  faults.drop_rate = rate;
  return faults;
}

// Which of `count` sample datagrams arrive.
std::set<size_t> ArrivingDatagrams(uint64_t seed, double rate, size_t count) {
  std::vector<size_t> order = ArrivalOrder(seed, Dropping(rate), count);
  return {order.begin(), order.end()};
}

TEST(Faults, DropRateLosesDatagramsRepeatablyForASeed) {
  constexpr size_t COUNT = 200;
  std::set<size_t> first = ArrivingDatagrams(7, 0.5, COUNT);
  EXPECT_GT(first.size(), COUNT / 4);
  EXPECT_LT(first.size(), 3 * COUNT / 4);
  EXPECT_EQ(ArrivingDatagrams(7, 0.5, COUNT), first);
  EXPECT_NE(ArrivingDatagrams(8, 0.5, COUNT), first);
  EXPECT_EQ(ArrivingDatagrams(7, 0.0, COUNT).size(), COUNT);
}

TEST(Faults, DupRateSendsSomeDatagramsTwiceAndLosesNone) {
  constexpr size_t COUNT = 200;
  kvsim::Faults faults;
  faults.dup_rate = 0.2;
  std::vector<size_t> order = ArrivalOrder(7, faults, COUNT);
  EXPECT_EQ(std::set<size_t>(order.begin(), order.end()).size(), COUNT);
  EXPECT_GT(order.size(), COUNT + COUNT / 10);
  EXPECT_LT(order.size(), COUNT + COUNT / 3);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "a copy follows its datagram";
}

TEST(Faults, ReorderRateSwapsNeighboursAndLosesNone) {
  constexpr size_t COUNT = 200;
  kvsim::Faults faults;
  faults.reorder_rate = 0.2;
  std::vector<size_t> order = ArrivalOrder(7, faults, COUNT);
  ASSERT_EQ(order.size(), COUNT);
  EXPECT_EQ(std::set<size_t>(order.begin(), order.end()).size(), COUNT);
  size_t swapped = 0;
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    if (order[i] > order[i + 1]) {
      ++swapped;
      EXPECT_EQ(order[i], order[i + 1] + 1) << "a held datagram comes right after the next one";
    }
  }
  EXPECT_GT(swapped, COUNT / 20);
}

// The reply delay is a slow path, not a slow instrument: a request sent
// while an earlier answer is held is answered a delay after it was sent.
TEST(Faults, ReplyDelayDoesNotHoldBackTheRequestsThatFollow) {
  kvsim::SimOptions options;
  options.faults.reply_delay = milliseconds(200);
  SimHarness harness(options);
  UdpPeer peer(harness.udp_port());
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) peer.Send({0x2B, 0x00});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(peer.Receive(milliseconds(1000))) << i;
  EXPECT_GE(SecondsSince(start), 0.200);
  EXPECT_LT(SecondsSince(start), 0.400);
}

TEST(Faults, EveryAnswerIsLostAtDropRateOne) {
  kvsim::SimOptions options;
  options.faults.drop_rate = 1.0;
  SimHarness harness(options);
  UdpPeer peer(harness.udp_port());
  peer.Send({0x27});
  peer.Send({0x2B, 0x00});
  EXPECT_FALSE(peer.Receive(milliseconds(200)));
  EXPECT_TRUE(UsbLink().Query(0x2B)) << "USB is not affected";
}

TEST(Shutdown, StoppingRemovesTheSocketAndFreesThePort) {
  SimHarness harness;
  std::string socket = harness.sim().socket_path();
  uint16_t port = harness.udp_port();
  ASSERT_TRUE(PathExists(socket));
  ASSERT_FALSE(PortIsFree(port));
  UsbLink open_link;  // a connection still open when it stops
  ASSERT_TRUE(open_link.is_open());
  harness.sim().Stop();
  EXPECT_FALSE(PathExists(socket));
  EXPECT_TRUE(PortIsFree(port));
  EXPECT_FALSE(UsbLink().is_open());
  EXPECT_FALSE(open_link.Query(0x2B)) << "the open link is closed by the instrument";
}

TEST(Shutdown, StoppingCutsInjectedDelaysShort) {
  // Delays far beyond the test's time limit: Stop must not wait them out.
  kvsim::SimOptions options;
  options.faults.flash_write_delay = std::chrono::microseconds(600'000'000);
  options.faults.reply_delay = milliseconds(600'000);
  SimHarness harness(options);
  UdpPeer peer(harness.udp_port());
  peer.Send({0x2B, 0x00});  // the LAN side holds its answer
  std::promise<void> sending;
  auto writer = std::async(std::launch::async, [&sending] {
    UsbLink link;
    sending.set_value();
    return link.VendorOut(0xF0, 0x1E00, Bytes(64, 0));  // the USB side holds the write
  });
  sending.get_future().wait();
  std::this_thread::sleep_for(milliseconds(20));  // let the write reach the instrument
  harness.sim().Stop();
  EXPECT_FALSE(writer.get()) << "the held write fails when the instrument stops";
  EXPECT_FALSE(PathExists(harness.sim().socket_path()));
  EXPECT_FALSE(peer.Receive(milliseconds(0))) << "the held answer is never sent";
}

}  // namespace
