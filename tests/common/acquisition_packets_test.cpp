// Acquisition-control packets, reply fields and PeakCounterTable.
#include <gtest/gtest.h>

#include "common/acquisition_packets.h"
#include "common/peak_detect.h"
#include "tests/common/packet_hex.h"

namespace {

using kvtest::PacketHex;

TEST(StatusByte, SplitsIntoStatePackStateAndMemoryFlag) {
  struct Case {
    uint8_t status;
    uint16_t state, pack, sdram;
  } cases[] = {{0x1D, 5, 1, 1}, {0xE0, 0, 0, 0}, {0x07, 7, 0, 0}, {0x08, 0, 1, 0}, {0x10, 0, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(kv::AcquisitionState(c.status), c.state) << int{c.status};
    EXPECT_EQ(kv::PackState(c.status), c.pack) << int{c.status};
    EXPECT_EQ(kv::SDRamInitialised(c.status), c.sdram) << int{c.status};
  }
}

TEST(HardFC, DoublesTheLittleEndianCounterWithWrap) {
  struct Case {
    uint8_t reply[4];
    uint32_t value;
  } cases[] = {{{0x10, 0, 0, 0}, 32},
               {{0, 0, 0, 0x80}, 0},
               {{0x01, 0x02, 0x03, 0x04}, 0x08060402},
               {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFE}};
  for (const Case& c : cases) EXPECT_EQ(kv::HardFCFromReply(c.reply), c.value);
}

TEST(ControlPackets, Bytes) {
  struct Case {
    kv::CommandPacket packet;
    const char* bytes;
  } cases[] = {
      {kv::RollModePacket(true), "19 00 01 00"},
      {kv::RollModePacket(false), "19 00 00 00"},
      {kv::HardFCPacket(0x1FF), "10 00 FF 00"},
      {kv::HardFCPacket(kv::HARD_FC_RESET_FIRST), "10 00 03 00"},
      {kv::HardFCPacket(kv::HARD_FC_RESET_SECOND), "10 00 01 00"},
      {kv::PeakDetectPacket(0, false), "1A 00 00 00 00 00 00 00 00 00"},
      {kv::PeakDetectPacket(0x0FFFFFFF, true), "1A 00 FF FF FF 0F 01 00 00 00"},
  };
  for (const Case& c : cases) EXPECT_EQ(PacketHex(c.packet), c.bytes);
}

TEST(PeakCounterTable, EntriesForBothRates) {
  struct Row {
    uint16_t time_base;
    uint32_t entry, high_rate_entry;
  } rows[] = {
      {0, 0x0FFFFFFF, 0x0FFFFFFF},  {5, 0x0FFFFFFF, 0x0FFFFFFF},  {12, 0x0FFFFFFF, 0x0FFFFFFF},
      {13, 0x0FFFFFED, 0x0FFFFFED}, {14, 0x0FFFFFD9, 0x0FFFFFD9}, {15, 0x0FFFFF9D, 0x0FFFFF9D},
      {16, 0x0FFFFF39, 0x0FFFFF39}, {17, 0x0FFFFE71, 0x0FFFFE71}, {18, 0x0FFFFC19, 0x0FFFFC19},
      {19, 0x0FFFF831, 0x0FFFF831}, {20, 0x0FFFF061, 0x0FFFF061}, {21, 0x0FFFD8F1, 0x0FFFD8F1},
      {22, 0x0FFFB1E1, 0x0FFFB1E1}, {23, 0x0FFF63C1, 0x0FFF63C1}, {24, 0x0FFE7961, 0x0FFF9E59},
      {25, 0x0FFCF2C1, 0x0FFF3CB1}, {26, 0x0FF9E581, 0x0FFE7961}, {27, 0x0FF0BDC1, 0x0FFC2F71},
      {28, 0x0FE17B81, 0x0FF85EE1}, {29, 0x0FC2F701, 0x0FF0BDC1}, {30, 0x0F676981, 0x0FD9DA61},
      {31, 0x0ECED301, 0x0FB3B4C1}, {32, 0x0D9DA601, 0x0F676981}, {33, 0x0A0A1F01, 0x0E8287C1},
      {34, 0x04143E01, 0x0D050F81},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kv::PeakCounter(row.time_base, 0), row.entry) << row.time_base;
    EXPECT_EQ(kv::PeakCounter(row.time_base, 1), row.high_rate_entry) << row.time_base;
  }
}

TEST(PeakCounterTable, NoEntryPastStep34) {
  for (uint16_t time_base : {35, 37, 0xFFFF}) {
    EXPECT_FALSE(kv::PeakCounter(time_base, 0).has_value()) << time_base;
    EXPECT_FALSE(kv::PeakCounter(time_base, 1).has_value()) << time_base;
  }
}

}  // namespace
