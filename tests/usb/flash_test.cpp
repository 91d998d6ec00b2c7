// The flash image moves as 8192 vendor requests of 64 bytes on one open.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "KVHardDll.h"
#include "tests/support/test_device.h"
#include "tests/support/vanishing_flash.h"

namespace {

constexpr size_t IMAGE_SIZE = 524288;
constexpr size_t PIECE = 64;
constexpr size_t PIECES = 8192;

// Bytes that differ between pieces and within one, so a swapped, repeated or
// shifted piece shows.
uint8_t ImageByte(size_t offset) { return static_cast<uint8_t>(offset * 7 + offset / PIECE); }

// The flash transfers must be exactly `pieces` requests on one open of link 0.
void ExpectPiecesOnOneOpen(const kvtest::TestDevice& device, uint8_t request, uint8_t direction) {
  std::vector<kvtest::Event> events = device.Events();
  ASSERT_EQ(events.size(), PIECES + 2);
  EXPECT_EQ(events.front().kind, kvtest::Event::OPEN);
  EXPECT_EQ(events.back().kind, kvtest::Event::CLOSE);
  int connection = events[1].transfer.connection;
  for (size_t i = 1; i <= PIECES; ++i) {
    const kvtest::Transfer& t = events[i].transfer;
    ASSERT_TRUE(events[i].kind == kvtest::Event::TRANSFER && t.IsVendor()) << i;
    ASSERT_EQ(t.Request(), request) << i;
    ASSERT_EQ(t.Direction(), direction) << i;
    ASSERT_EQ(t.Value(), 0x1E00) << i;
    ASSERT_EQ(t.out_len, PIECE) << i;
    ASSERT_EQ(t.connection, connection) << i;
  }
}

TEST(Flash, WriteSendsThe8192PiecesInBufferOrder) {
  kvtest::TestDevice device;
  device.Attach(0);
  std::vector<uint8_t> image(IMAGE_SIZE);
  for (size_t i = 0; i < IMAGE_SIZE; ++i) image[i] = ImageByte(i);
  std::vector<uint8_t> original = image;

  EXPECT_EQ(dsoWriteFlash(0, image.data()), 1u);
  ExpectPiecesOnOneOpen(device, 0xF0, 0);
  std::vector<kvtest::Transfer> transfers = device.Transfers();
  std::vector<uint8_t> sent;
  for (const kvtest::Transfer& t : transfers) sent.insert(sent.end(), t.out.begin(), t.out.end());
  EXPECT_TRUE(sent == original) << "the pieces, in order, are the image";
  EXPECT_TRUE(image == original) << "the caller's image is not changed";
}

TEST(Flash, ReadFillsExactly524288BytesInOrder) {
  kvtest::TestDevice device;
  device.Attach(0);
  size_t served = 0;
  device.SetHandler([&served](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
    std::vector<uint8_t> piece(t.out_len);
    for (size_t j = 0; j < piece.size(); ++j) piece[j] = ImageByte(served * PIECE + j);
    ++served;
    return kvtest::Response{true, piece};
  });
  std::vector<uint8_t> image(IMAGE_SIZE + 16, 0xCC);

  EXPECT_EQ(dsoReadFlash(0, image.data()), 1u);
  ExpectPiecesOnOneOpen(device, 0xF1, 1);
  for (size_t i = 0; i < IMAGE_SIZE; ++i) ASSERT_EQ(image[i], ImageByte(i)) << "byte " << i;
  for (size_t i = IMAGE_SIZE; i < image.size(); ++i) EXPECT_EQ(image[i], 0xCC) << "past the image";
}

// A piece that fails (rejected, or a read that comes back short) fails the
// export and ends the transfer there: a later piece would be stored in its
// place. A read leaves the caller's buffer as it was.
TEST(Flash, AFailedPieceFailsTheTransferAndEndsIt) {
  constexpr size_t FAILING = 100;  // 1-based number of the piece that fails
  struct Case {
    const char* name;
    bool write;
    bool short_reply;
  } cases[] = {
      {"write rejected", true, false},
      {"read rejected", false, false},
      {"read short", false, true},
  };
  for (const Case& c : cases) {
    kvtest::TestDevice device;
    device.Attach(0);
    size_t seen = 0;
    device.SetHandler([&](const kvtest::Transfer& t) -> std::optional<kvtest::Response> {
      if (++seen != FAILING) return std::nullopt;
      if (c.short_reply) return kvtest::Response{true, std::vector<uint8_t>(t.out_len / 2, 1)};
      return kvtest::Response{false, {}};
    });
    std::vector<uint8_t> image(IMAGE_SIZE, 0xCC);
    uint32_t result = c.write ? dsoWriteFlash(0, image.data()) : dsoReadFlash(0, image.data());
    EXPECT_EQ(result, 0u) << c.name;
    std::vector<kvtest::Event> events = device.Events();
    EXPECT_EQ(events.size(), FAILING + 2) << c.name << ": open, the pieces up to the failure, close";
    EXPECT_EQ(events.back().kind, kvtest::Event::CLOSE) << c.name;
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xCC; }))
        << c.name << ": the caller's buffer changed";
  }
}

TEST(Flash, NoDeviceFailsWithTheBufferUntouched) {
  kvtest::TestDevice device;  // nothing attached
  std::vector<uint8_t> image(IMAGE_SIZE, 0xCC);
  EXPECT_EQ(dsoWriteFlash(0, image.data()), 0u);
  EXPECT_EQ(dsoReadFlash(0, image.data()), 0u);
  EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xCC; }));
}

TEST(Flash, AWriteWhoseInstrumentVanishesFails) {
  kvtest::VanishingFlash instrument(100);
  std::vector<uint8_t> image(IMAGE_SIZE, 0x5A);
  uint32_t result = 1;
  std::thread writer([&] { result = dsoWriteFlash(0, image.data()); });
  EXPECT_TRUE(instrument.VanishAfterPieces());
  writer.join();
  EXPECT_EQ(result, 0u);
  EXPECT_LT(instrument.device().Transfers().size(), PIECES);
}

}  // namespace
