// The stored-block PNG writer, read back by libpng pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "cli/png_stored.h"

namespace {

using kvscope::EncodeStoredPng;
using kvscope::Image;

Image Pattern(int width, int height) {
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return image;
}

struct SizeCase {
  int width, height;
  const char* what;
};

// 28 x 771 makes exactly one full 65535-byte block of row data, 28 x 1542 two.
const SizeCase SIZES[] = {
    {1, 1, "one pixel"},
    {120, 80, "one short block"},
    {28, 771, "exactly one full block"},
    {28, 1542, "exactly two full blocks"},
    {300, 200, "several blocks and a short last one"},
};

TEST(StoredPng, LibpngReadsBackEveryPixel) {
  for (const SizeCase& c : SIZES) {
    SCOPED_TRACE(c.what);
    Image image = Pattern(c.width, c.height);
    std::vector<uint8_t> bytes = EncodeStoredPng(image);
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&read, bytes.data(), bytes.size()))
        << read.message;
    EXPECT_EQ(read.width, static_cast<png_uint_32>(c.width));
    EXPECT_EQ(read.height, static_cast<png_uint_32>(c.height));
    read.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr)) << read.message;
    EXPECT_EQ(pixels, image.pixels);
  }
}

TEST(StoredPng, ACorruptedByteIsCaughtByTheChecksums) {
  Image image = Pattern(16, 16);
  std::vector<uint8_t> bytes = EncodeStoredPng(image);
  bytes[bytes.size() / 2] ^= 0x40;  // inside the IDAT data
  png_image read{};
  read.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> pixels(16 * 16 * 3);
  bool ok = png_image_begin_read_from_memory(&read, bytes.data(), bytes.size()) &&
            (read.format = PNG_FORMAT_RGB, png_image_finish_read(&read, nullptr, pixels.data(), 0,
                                                                 nullptr));
  EXPECT_FALSE(ok);
  png_image_free(&read);
}

}  // namespace
