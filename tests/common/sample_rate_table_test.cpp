// SampleRateTable rows, the high-rate column, indexes past the table, and the
// sample-rate and buffer-size packets.
#include <gtest/gtest.h>

#include "common/buffer_size_packet.h"
#include "common/sample_rate_table.h"
#include "tests/common/packet_hex.h"

namespace {

using kvtest::PacketHex;

TEST(SampleRateTable, RowsAsTwosComplementCounters) {
  // Counters as the 32-bit words that go on the wire.
  struct Row {
    uint16_t time_base;
    uint32_t counter, high_rate_counter;
    uint8_t clock_bits;
  } rows[] = {
      {0, 0xFFFFFFFF, 0xFFFFFFFF, 0},  {10, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      {11, 0xFFFFFFFF, 0xFFFFFFFF, 1}, {12, 0xFFFFFFFC, 0xFFFFFFFC, 2},
      {13, 0xFFFFFFF7, 0xFFFFFFF7, 3}, {14, 0xFFFFFFED, 0xFFFFFFED, 3},
      {15, 0xFFFFFFCF, 0xFFFFFFCF, 3}, {16, 0xFFFFFF9D, 0xFFFFFF9D, 3},
      {17, 0xFFFFFF39, 0xFFFFFF39, 3}, {18, 0xFFFFFE0D, 0xFFFFFE0D, 3},
      {19, 0xFFFFFC19, 0xFFFFFC19, 3}, {20, 0xFFFFF831, 0xFFFFF831, 3},
      {21, 0xFFFFEC79, 0xFFFFEC79, 3}, {22, 0xFFFFD8F1, 0xFFFFD8F1, 3},
      {23, 0xFFFFB1E1, 0xFFFFB1E1, 3}, {24, 0xFFFF3CB1, 0xFFFFCF2D, 3},
      {25, 0xFFFE7962, 0xFFFF9E59, 3}, {26, 0xFFFCF2BF, 0xFFFF3CB1, 3},
      {27, 0xFFF85EDF, 0xFFFE17BA, 3}, {28, 0xFFF0BDBA, 0xFFFC2F6F, 3},
      {29, 0xFFE17B70, 0xFFF85EDF, 3}, {30, 0xFFB3B49C, 0xFFECED3E, 3},
      {31, 0xFF678490, 0xFFD9DA53, 3}, {32, 0xFEA00000, 0xFF678490, 3},
      {33, 0xFD07A4A0, 0xFF1FEFBE, 3}, {34, 0xFEA00000, 0xFEA00000, 3},
      {35, 0xFD07A4A0, 0xFD07A4A0, 3}, {37, 0xFD07A4A0, 0xFD07A4A0, 3},
  };
  for (const Row& row : rows) {
    kv::SampleRate low = kv::LookupSampleRate(row.time_base, 0);
    kv::SampleRate high = kv::LookupSampleRate(row.time_base, 1);
    EXPECT_EQ(static_cast<uint32_t>(low.counter), row.counter) << row.time_base;
    EXPECT_EQ(static_cast<uint32_t>(high.counter), row.high_rate_counter) << row.time_base;
    EXPECT_EQ(low.clock_bits, row.clock_bits) << row.time_base;
    EXPECT_EQ(high.clock_bits, row.clock_bits) << row.time_base;
  }
}

TEST(SampleRateTable, HighRateIsTheLow16BitsOfTheFlag) {
  EXPECT_EQ(static_cast<uint32_t>(kv::LookupSampleRate(24, 0x10000).counter), 0xFFFF3CB1u);
  EXPECT_EQ(static_cast<uint32_t>(kv::LookupSampleRate(24, 0x18000).counter), 0xFFFFCF2Du);
}

TEST(SampleRateTable, PastTheTableSendsTheThirdArgumentWithBothClockBits) {
  for (uint16_t time_base : {38, 1000, 0xFFFF}) {
    kv::SampleRate rate = kv::LookupSampleRate(time_base, 0x12345678);
    EXPECT_EQ(static_cast<uint32_t>(rate.counter), 0x12345678u) << time_base;
    EXPECT_EQ(rate.clock_bits, kv::CLOCK_BITS_BEYOND_TABLE) << time_base;
  }
}

TEST(SampleRatePacket, Bytes) {
  EXPECT_EQ(PacketHex(kv::SampleRatePacket(kv::LookupSampleRate(24, 0))),
            "0E 00 03 00 B1 3C FF FF 00 00 00 00");
  EXPECT_EQ(PacketHex(kv::SampleRatePacket(kv::LookupSampleRate(24, 1))),
            "0E 00 03 00 2D CF FF FF 00 00 00 00");
  EXPECT_EQ(PacketHex(kv::SampleRatePacket(kv::LookupSampleRate(11, 0))),
            "0E 00 01 00 FF FF FF FF 00 00 00 00");
}

TEST(BufferSizePacket, KeepsTheLowThreeBitsOfTheCode) {
  for (auto [code, bytes] : {std::pair<uint32_t, const char*>{0xAB, "0D 0F 03 00"},
                             {5, "0D 0F 05 00"},
                             {0xFFFFFFF8, "0D 0F 00 00"}}) {
    EXPECT_EQ(PacketHex(kv::BufferSizePacket(code)), bytes) << code;
  }
}

}  // namespace
