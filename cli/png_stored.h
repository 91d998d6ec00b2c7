// A PNG writer without a compression library: the image data goes into zlib
// "stored" blocks, so the file is about as large as the raw pixels. Serves
// where libpng is not at hand (the Windows build).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/plot.h"

namespace kvscope {

// The PNG bytes of an 8-bit RGB image: signature, IHDR, one IDAT, IEND.
std::vector<uint8_t> EncodeStoredPng(const Image& image);

// Writes EncodeStoredPng(image) to path; false with the reason in *why.
bool WriteStoredPng(const Image& image, const std::string& path, std::string* why);

}  // namespace kvscope
