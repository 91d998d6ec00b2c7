// What the instrument keeps, reached over USB: flash (in memory and in a
// file), hardware information and serial number, calibration, versions,
// network settings, and the signal generator captured back on channel 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/dds_packets.h"
#include "base/le_bytes.h"
#include "sim/versions.h"
#include "tests/sim/sim_harness.h"

namespace {

using simtest::Bytes;
using simtest::SimHarness;
using simtest::UsbLink;

constexpr size_t FLASH_SIZE = 524288;
constexpr size_t PIECE = 64;

// A linear congruential generator, so a seed gives the same bytes each time. The multiplication
// wraps modulo 2^32, and the low bits of such a sequence repeat after short periods, which is why
// the top byte is taken.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The whole flash as the libraries move it: 8192 pieces on one open.
bool WriteFlash(const Bytes& image) {
  // One link serves the whole loop, because the flash position advances with each piece and starts
  // over with each open. The image size must be a multiple of PIECE, as the loop copies full
  // pieces.
  UsbLink link;
  for (size_t at = 0; at < image.size(); at += PIECE) {
    if (!link.VendorOut(0xF0, 0x1E00, Bytes(image.begin() + at, image.begin() + at + PIECE))) return false;
  }
  return true;
}

Bytes ReadFlash() {
  UsbLink link;
  Bytes image;
  for (size_t at = 0; at < FLASH_SIZE; at += PIECE) {
    auto piece = link.VendorIn(0xF1, 0x1E00, PIECE);
    // An empty result cannot equal a full image, so a failed read fails the caller's comparison.
    if (!piece) return {};
    image.insert(image.end(), piece->begin(), piece->end());
  }
  return image;
}

TEST(UsbData, FlashStartsErasedAndRoundTripsInMemory) {
  SimHarness harness;
  EXPECT_EQ(ReadFlash(), Bytes(FLASH_SIZE, 0xFF));
  Bytes image = Pattern(FLASH_SIZE, 1);
  ASSERT_TRUE(WriteFlash(image));
  EXPECT_EQ(ReadFlash(), image);
  // Every open starts at the beginning again.
  UsbLink link;
  ASSERT_TRUE(link.VendorOut(0xF0, 0x1E00, Bytes(PIECE, 0x5A)));
  // A second open while `link` is still in use. It reads from the beginning although `link` has
  // already moved one piece on.
  auto first = UsbLink().VendorIn(0xF1, 0x1E00, PIECE);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Bytes(PIECE, 0x5A));
}

// An empty piece carries no buffer at all; it succeeds and moves nothing.
TEST(UsbData, EmptyFlashPiecesMoveNothing) {
  SimHarness harness;
  UsbLink writer;
  ASSERT_TRUE(writer.VendorOut(0xF0, 0x1E00, Bytes{}));
  // This piece has to land at offset 0. Had the empty write moved the position, the reader would
  // not find 0x3C at the start; its own empty read checks the same for reading.
  ASSERT_TRUE(writer.VendorOut(0xF0, 0x1E00, Bytes(PIECE, 0x3C)));
  UsbLink reader;
  EXPECT_EQ(reader.VendorIn(0xF1, 0x1E00, 0), Bytes{});
  EXPECT_EQ(reader.VendorIn(0xF1, 0x1E00, PIECE), Bytes(PIECE, 0x3C));
}

TEST(UsbData, FlashFileKeepsTheImageAcrossRuns) {
  simtest::TempDirectory dir;
  kvsim::SimOptions options;
  options.flash_file = dir.path() + "/flash.bin";
  Bytes image = Pattern(FLASH_SIZE, 2);
  {
    // The inner scope ends the first simulator before the file is examined and before a second one
    // opens it.
    SimHarness harness(options);
    EXPECT_EQ(ReadFlash(), Bytes(FLASH_SIZE, 0xFF));  // a new file starts erased
    ASSERT_TRUE(WriteFlash(image));
  }
  std::ifstream file(options.flash_file, std::ios::binary);
  // The file is the bare image, byte for byte, with nothing before or after it.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), image);
  // The second harness has a new device directory of its own, so the flash file is what links the
  // two runs.
  SimHarness again(options);
  EXPECT_EQ(ReadFlash(), image);
}

TEST(UsbData, FlashFileOfAnotherSizeIsRefused) {
  simtest::TempDirectory dir;
  kvsim::SimOptions options;
  options.flash_file = dir.path() + "/short.bin";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the simulator opens it.
  std::ofstream(options.flash_file) << "not an image";
  options.directory = dir.path() + "/devices";
  // Built directly, since SimHarness throws when the start fails and the message could not be
  // checked as simply. That is also why the test sets the device directory itself.
  kvsim::Simulator sim(options);
  std::string why;
  EXPECT_FALSE(sim.Start(&why));
  EXPECT_NE(why.find("524288"), std::string::npos) << why;
}

TEST(UsbData, HardwareInformationCarriesTheSerialNumber) {
  // Without a serial the expected one is SIM and the index in five digits, so index 3 gives
  // SIM00003. A given serial replaces it, and `blank` expects a block of 0xFF bytes throughout.
  struct Case {
    std::string serial;
    unsigned index;
    bool blank;
    std::string expected;
  } cases[] = {{"", 0, false, "SIM00000"}, {"", 3, false, "SIM00003"}, {"AB12", 0, false, "AB12"},
               {"", 0, true, ""}};
  for (const Case& c : cases) {
    kvsim::SimOptions options;
    options.serial = c.serial;
    options.index = c.index;
    options.blank_info = c.blank;
    SimHarness harness(options);
    // The index is part of the device name, so the link must use the same one as the simulator.
    auto block = UsbLink(c.index).VendorIn(0xE3, 0x1800, 68);
    ASSERT_TRUE(block);
    if (c.blank) {
      EXPECT_EQ(*block, Bytes(68, 0xFF));
      continue;
    }
    EXPECT_NE((*block)[0], 0xFF);
    Bytes serial(block->begin() + 34, block->begin() + 42);
    Bytes expected(c.expected.begin(), c.expected.end());
    // The serial fills bytes 34 to 41 of the block. AB12 takes four of them and the other four
    // read 0xFF.
    expected.resize(8, 0xFF);  // positions not set
    EXPECT_EQ(serial, expected) << c.expected;
  }
}

TEST(UsbData, HardwareInformationWrittenIsReadBack) {
  SimHarness harness;
  Bytes block = Pattern(68, 3);
  // Each request here uses its own open, so the block must be kept by the instrument and not by
  // the link. The shorter read then returns the block's first 8 bytes.
  ASSERT_TRUE(UsbLink().VendorOut(0xE0, 0x1800, block));
  EXPECT_EQ(UsbLink().VendorIn(0xE3, 0x1800, 68), block);
  EXPECT_EQ(UsbLink().VendorIn(0xE3, 0x1800, 8), Bytes(block.begin(), block.begin() + 8));
}

TEST(UsbData, CalibrationValuesRoundTripAtAnyCount) {
  SimHarness harness;
  UsbLink link;
  Bytes values = Pattern(2 * 300, 4);
  ASSERT_TRUE(link.VendorOut(0xA2, 0x1900, values));
  EXPECT_EQ(link.VendorIn(0xA2, 0x1900, 600), values);
  EXPECT_EQ(link.VendorIn(0xA2, 0x1900, 0), Bytes());
  // The whole table is 4096 values; what lies beyond reads as zero.
  auto all = link.VendorIn(0xA2, 0x1900, 8194);
  ASSERT_TRUE(all);
  EXPECT_EQ(Bytes(all->begin(), all->begin() + 600), values);
  EXPECT_EQ((*all)[8192], 0);
}

TEST(UsbData, VersionsSitWhereTheLibrariesReadThem) {
  SimHarness harness;
  UsbLink link;
  // This version comes upper byte first, while the two below are read low byte first from their
  // places in the 512-byte query replies.
  EXPECT_EQ(link.VendorIn(0xF4, 0x1F00, 2), (Bytes{kvsim::USB_MODULE_VERSION >> 8, kvsim::USB_MODULE_VERSION & 0xFF}));
  auto hardware = link.Query(0x09);
  auto fpga = link.Query(0x2B);
  ASSERT_TRUE(hardware && fpga);
  EXPECT_EQ(kv::GetLE16(hardware->data() + 2), kvsim::HARDWARE_VERSION);
  EXPECT_EQ(kv::GetLE16(fpga->data() + 62), kvsim::FPGA_VERSION);
}

TEST(UsbData, NetworkSettingsAndLanEnableRoundTrip) {
  SimHarness harness;
  UsbLink link;
  auto factory = link.VendorIn(0xED, 0x1700, 20);
  ASSERT_TRUE(factory);
  // 192.168.1.100 as two halves, upper first, each low byte first; port 5000.
  EXPECT_EQ(Bytes(factory->begin(), factory->begin() + 4), (Bytes{0xA8, 0xC0, 0x64, 0x01}));
  EXPECT_EQ(kv::GetLE16(factory->data() + 12), 5000);

  Bytes record = Pattern(20, 5);
  ASSERT_TRUE(link.VendorOut(0xEC, 0x1700, record));
  EXPECT_EQ(link.VendorIn(0xED, 0x1700, 20), record);
  // Read after the 20-byte record was replaced, so it also shows that the record leaves this byte
  // at its starting value of 1.
  EXPECT_EQ(link.VendorIn(0xED, 0x1716, 1), Bytes{1});
  ASSERT_TRUE(link.VendorOut(0xEC, 0x1716, {0x34}));
  EXPECT_EQ(link.VendorIn(0xED, 0x1716, 1), Bytes{0x34});
}

TEST(UsbData, NetworkSideCommandsAreKept) {
  SimHarness harness;
  UsbLink link;
  for (Bytes packet : {Bytes{0x21, 0x00}, Bytes{0x29, 0x00}, Bytes{0x2A, 0x00}}) ASSERT_TRUE(link.Write(packet));
  // WithModel holds the instrument lock while the checks run, so the simulator cannot change the
  // state between them.
  harness.WithModel([](kvsim::Model& m) {
    EXPECT_EQ(m.network().connection_mode(), 0x21);
    EXPECT_TRUE(m.network().wifi_power());
    EXPECT_EQ(m.network().wifi_resets(), 1u);
  });
  ASSERT_TRUE(link.VendorOut(0xE5, 0, Bytes(10, 0)));
  // Checked before the next request, so the USB result below has to come from a real change and
  // not from a value left since the start.
  EXPECT_EQ(harness.WithModel([](kvsim::Model& m) { return m.internal_bus(); }), kvsim::InternalBus::SPI);
  ASSERT_TRUE(link.VendorOut(0xEA, 0, Bytes(10, 0)));
  EXPECT_EQ(harness.WithModel([](kvsim::Model& m) { return m.internal_bus(); }), kvsim::InternalBus::USB);
}

// A table downloaded to the generator comes back on channel 4.
TEST(UsbData, DownloadedTableIsCapturedBackOnChannelFour) {
  SimHarness harness;
  UsbLink link;
  // At 1 V/div a code step of 2048 / 62.5 is one screen count; point m of
  // the table lies m - 60 counts from the position, each point distinct.
  std::vector<uint16_t> table;
  std::vector<int> expected;
  for (int m = -60; m < 60; ++m) {
    // The steps are 32.768 codes, rounded: m = -60 gives 2048 - 1966 = 82 and m = 59 gives 2048 +
    // 1933 = 3981. The screen counts expected for them run from 68 to 187, clear of both ends of a
    // byte.
    table.push_back(static_cast<uint16_t>(2048 + std::lround(m * 2048 / 62.5)));
    expected.push_back(128 + m);
  }
  auto count = static_cast<uint16_t>(table.size());
  for (size_t k = 0; k < kv::DdsDownloadPacketCount(count); ++k) {
    ASSERT_TRUE(link.Write(simtest::Packet(kv::DdsDownloadPacket(table.data(), count, k))));
  }
  ASSERT_TRUE(link.Write({0x34, 0x00, 10, 0x00}));  // 10 M points per second
  ASSERT_TRUE(link.Write({0x30, 0x00}));
  // The generator and the sampling must run at the same rate here: the comparison below moves on
  // one table point for each sample.
  ASSERT_TRUE(link.Write(simtest::SampleRatePacket(simtest::TEN_MEGASAMPLES)));  // one point per sample
  // Channels count from 0, so 3 is channel 4. Step 6 is the 1 V/div the table was worked out for.
  ASSERT_TRUE(simtest::SetPosition(link, 3, 6, 128));
  auto capture = simtest::TriggeredCapture(link, 1000, 0);
  ASSERT_TRUE(capture);
  std::vector<int> channel4 = simtest::Channel(capture->groups, 3);

  // The capture can begin anywhere in the table, so the first sample tells where. This works
  // because no count appears twice. If it is not found, `phase` equals the table size and the next
  // check stops the test.
  size_t phase = std::find(expected.begin(), expected.end(), channel4[0]) - expected.begin();
  ASSERT_LT(phase, expected.size()) << "first sample " << channel4[0] << " is no table point";
  for (size_t k = 0; k < channel4.size(); ++k) {
    // The index wraps at 120 points, so 1000 samples run through the table more than eight times
    // and also test the step from its last point to its first.
    ASSERT_EQ(channel4[k], expected[(phase + k) % expected.size()]) << "sample " << k;
  }

  // Switched off, the channel shows 0 V: its position.
  ASSERT_TRUE(link.Write({0x31, 0x00}));
  // A new capture is armed after the switch-off, so its samples do not come from the earlier
  // readout.
  capture = simtest::TriggeredCapture(link, 256, 0);
  ASSERT_TRUE(capture);
  for (int value : simtest::Channel(capture->groups, 3)) ASSERT_EQ(value, 128);
}

}  // namespace
