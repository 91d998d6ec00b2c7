#include "common/scpi_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kv {
namespace {

TEST(ScpiBlock, HeaderCountsTheDigitsOfTheLength) {
  struct Case {
    size_t length;
    const char* header;
  };
  for (const Case& c : {Case{0, "#10"}, Case{5, "#15"}, Case{1024, "#41024"},
                        Case{4194304, "#74194304"}, Case{SCPI_BLOCK_MAX, "#9999999999"}})
    EXPECT_EQ(ScpiBlockHeader(c.length), c.header) << c.length;
}

TEST(ScpiBlock, ParsesWhatItWritesAndWaitsForACutHeader) {
  std::string header = ScpiBlockHeader(4194304);
  size_t header_size = 0, payload_size = 0;
  for (size_t cut = 0; cut < header.size(); ++cut)
    EXPECT_EQ(ParseScpiBlockHeader(reinterpret_cast<const uint8_t*>(header.data()), cut,
                                   &header_size, &payload_size),
              BlockHeader::NEED_MORE)
        << cut;
  ASSERT_EQ(ParseScpiBlockHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size(),
                                 &header_size, &payload_size),
            BlockHeader::COMPLETE);
  EXPECT_EQ(header_size, header.size());
  EXPECT_EQ(payload_size, 4194304u);
}

TEST(ScpiBlock, RejectsWhatIsNotADefiniteHeader) {
  for (std::string bad : {"1,2,3", "#0", "#A12", "#2x1", "-113,\"Undefined header\""}) {
    size_t header_size = 0, payload_size = 0;
    EXPECT_EQ(ParseScpiBlockHeader(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(),
                                   &header_size, &payload_size),
              BlockHeader::INVALID)
        << bad;
  }
}

TEST(ScpiBlock, SamplesAreLittleEndian) {
  const std::vector<uint16_t> codes = {0x00, 0x80, 0xff, 0x1234};
  std::string bytes;
  AppendCodes8(codes.data(), codes.size(), &bytes);
  EXPECT_EQ(bytes, std::string("\x00\x80\xff\x34", 4));
  bytes.clear();
  AppendCodes16(codes.data(), codes.size(), &bytes);
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\x00\xff\x00\x34\x12", 8));

  // 1.0f is 0x3f800000, -2.5f is 0xc0200000.
  const std::vector<float> volts = {1.0f, -2.5f};
  bytes.clear();
  AppendFloat32(volts.data(), volts.size(), &bytes);
  EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8));

  const std::vector<float> odd = {0.0f, -0.0f, 1e-40f, 3.4e38f, std::nanf("")};
  bytes.clear();
  AppendFloat32(odd.data(), odd.size(), &bytes);
  std::vector<float> back(odd.size());
  ReadFloat32(reinterpret_cast<const uint8_t*>(bytes.data()), odd.size(), back.data());
  for (size_t i = 0; i + 1 < odd.size(); ++i) EXPECT_EQ(back[i], odd[i]) << i;
  EXPECT_TRUE(std::signbit(back[1]));
  EXPECT_TRUE(std::isnan(back.back()));
}

}  // namespace
}  // namespace kv
