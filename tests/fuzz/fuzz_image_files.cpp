// Image files the update tool loads: CUpdatePage::LoadImageFile on any path
// text and any file content. A name that does not end in ".bin" (in any
// case) is refused with one message; an existing ".bin" file of 1 byte to
// 512 KiB becomes the image, zero-filled to 512 KiB; an empty or larger one
// is refused with one message, and so is a missing one.
//
// Input: | name, up to the first '\n' | repeat u8 | content |. A plain file
// name is created in a private directory holding the content repeated
// `repeat` + 1 times (so files pass the image size); any other name is looked
// up there as it is.
#include <fcntl.h>
#include <unistd.h>

#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "tool/update_page.h"

namespace {

constexpr size_t NAME_MAX_BYTES = 255;
constexpr char IMAGE_EXTENSION[] = ".bin";
constexpr size_t EXTENSION_LENGTH = sizeof IMAGE_EXTENSION - 1;

QStringList g_messages;
// In memory where the system has it, so a million files cost no disk flushes.
char g_directory[] = "/dev/shm/kv_fuzz_images_XXXXXX";
char g_fallback_directory[] = "/tmp/kv_fuzz_images_XXXXXX";
char* g_used_directory = g_directory;

void RemoveDirectory() { rmdir(g_used_directory); }

// Messages are recorded instead of shown, so no window system is needed;
// the private directory is made for the first input.
void SetUpOnce() {
  static const bool done = [] {
    AfxSetMessageBoxStandIn([](const char* text, UINT) {
      g_messages << QString::fromLocal8Bit(text);
      return IDOK;
    });
    if (mkdtemp(g_directory) == nullptr) g_used_directory = g_fallback_directory;
    FUZZ_CHECK(g_used_directory == g_directory || mkdtemp(g_fallback_directory) != nullptr);
    std::atexit(RemoveDirectory);
    return true;
  }();
  (void)done;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name.size() <= NAME_MAX_BYTES && name != "." && name != ".." &&
         name.find('/') == std::string::npos;
}

bool EndsInImageExtension(const std::string& path) {
  if (path.size() < EXTENSION_LENGTH) return false;
  for (size_t i = 0; i < EXTENSION_LENGTH; ++i) {
    char c = path[path.size() - EXTENSION_LENGTH + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != IMAGE_EXTENSION[i]) return false;
  }
  return true;
}

std::string Repeated(const std::vector<uint8_t>& piece, size_t times) {
  std::string content;
  content.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) {
    content.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  }
  return content;
}

void WriteFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
  close(fd);
}

// The image buffer holds the file, zeros after one shorter than the flash.
// Whole-block comparisons keep this check cheap beside the load it checks.
void CheckImage(const CUpdatePage& page, const std::string& content) {
  static const std::vector<uint8_t> ZEROS(FLASH_IMAGE_SIZE, 0);
  FUZZ_CHECK(page.m_pImageBuffer != nullptr);
  const uint8_t* image = page.m_pImageBuffer.get();
  size_t kept = content.size();
  FUZZ_CHECK(std::memcmp(image, content.data(), kept) == 0);
  FUZZ_CHECK(std::memcmp(image + kept, ZEROS.data(), FLASH_IMAGE_SIZE - kept) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const uint8_t* end_of_name = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  size_t name_size = end_of_name != nullptr ? static_cast<size_t>(end_of_name - data) : size;
  // The path travels as C text: a NUL ends it.
  std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), name_size));
  FuzzInput rest(data + name_size, size - name_size);
  rest.Byte();  // the '\n'
  size_t times = rest.Byte() + 1u;
  std::string content = Repeated(rest.Bytes(size), times);

  std::string path = std::string(g_used_directory) + "/" + name;
  bool created = IsPlainName(name);
  if (created) WriteFile(path, content);
  g_messages.clear();
  // One page for every input: each load that succeeds refills its whole buffer.
  static CUpdatePage page;
  bool loaded = page.LoadImageFile(path.c_str()) != FALSE;
  if (created) unlink(path.c_str());

  if (!EndsInImageExtension(path)) {
    FUZZ_CHECK(!loaded && g_messages == QStringList{"This is not a bin file!"});
  } else if (created && (content.empty() || content.size() > FLASH_IMAGE_SIZE)) {
    // No image is empty or larger than the flash: refused, with its reason.
    FUZZ_CHECK(!loaded && g_messages.size() == 1);
  } else if (created) {
    FUZZ_CHECK(loaded && g_messages.isEmpty());
    CheckImage(page, content);
  } else {
    // A name that leads out of the directory may even find an image elsewhere.
    FUZZ_CHECK(loaded ? g_messages.isEmpty() : g_messages.size() == 1);
  }
  return 0;
}
