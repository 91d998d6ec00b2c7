/*
 * Turns the text rows of icon resources into images and picks among them by size. LoadIconResource
 * renders an icon at its first request and caches the handle, which the other two functions then
 * read. Handles belong to the cache, so callers must not delete them.
 */
#include "tool/framework/icon.h"

#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "tool/framework/resources.h"

namespace {

// The 16-colour palette of icon images, indexed by a hex digit.
constexpr QRgb ICON_PALETTE[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
    0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
    0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// Only upper-case hex digits name a colour: 'A' is entry 10, opaque green, while any other
// character, including 'a', is transparent.
QRgb PixelOf(char code) {
  if (code >= '0' && code <= '9') return ICON_PALETTE[code - '0'];
  if (code >= 'A' && code <= 'F') return ICON_PALETTE[code - 'A' + 10];
  return qRgba(0, 0, 0, 0);
}

QImage RenderImage(const IconImage& source) {
  QImage image(source.size, source.size, QImage::Format_ARGB32);
  for (int y = 0; y < source.size; ++y) {
    const char* row = source.rows[y];
    for (int x = 0; x < source.size; ++x) image.setPixel(x, y, PixelOf(row[x]));
  }
  return image;
}

}  // namespace

HICON LoadIconResource(UINT id) {
  static std::mutex mutex;
  // Handles are held by unique_ptr, so their addresses stay the same as the map grows. Unknown ids
  // are not cached and are looked up again each time.
  static std::map<UINT, std::unique_ptr<IconHandle>> loaded;
  std::lock_guard lock(mutex);
  if (auto found = loaded.find(id); found != loaded.end()) return found->second.get();
  const IconResource* resource = FindIconResource(id);
  if (resource == nullptr) return nullptr;
  auto handle = std::make_unique<IconHandle>();
  for (const IconImage& image : resource->images) handle->images.push_back(RenderImage(image));
  std::sort(handle->images.begin(), handle->images.end(),
            [](const QImage& a, const QImage& b) { return a.width() > b.width(); });
  return loaded.emplace(id, std::move(handle)).first->second.get();
}

QImage IconImageOfSize(HICON icon, int size) {
  if (icon == nullptr || icon->images.empty()) return {};
  const QImage* best = &icon->images.front();
  for (const QImage& image : icon->images) {
    // The strict comparison lets the earlier, larger image win a tie: with 48 and 16 pixels
    // available, a request for 32 gives 48.
    if (std::abs(image.width() - size) < std::abs(best->width() - size)) best = &image;
  }
  return *best;
}

QIcon IconToQIcon(HICON icon) {
  QIcon result;
  if (icon == nullptr) return result;
  for (const QImage& image : icon->images) result.addPixmap(QPixmap::fromImage(image));
  return result;
}
