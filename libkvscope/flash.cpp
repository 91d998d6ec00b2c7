// Flash read, write and verify with progress by phase. The exports move all
// 8192 pieces in one call each, so progress is the seconds a phase has taken.
#include <chrono>
#include <cstring>
#include <future>
#include <new>
#include <vector>

#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

constexpr size_t PIECE = 64;
constexpr size_t PIECES = FLASH_SIZE / PIECE;
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

struct Progress {
  kv_progress_fn fn;
  void* user;
};

// Runs `job` (a driver call) on a worker while this thread reports the
// seconds of `phase` every PROGRESS_INTERVAL, and once at the end.
template <typename Job>
int Timed(const Progress& progress, int phase, Job job) {
  auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (progress.fn == nullptr) return job();
#if defined(_WIN32)
  auto result = std::async(std::launch::async, job);  // the driver owns its time-outs there
#else
  // The worker takes part in this thread's link call: a time-out it meets ends the call here too.
  auto result = std::async(std::launch::async, [&job, call = kvplat::link_call::Current()] {
    kvplat::link_call::Adopt(call);
    return job();
  });
#endif
  while (result.wait_for(PROGRESS_INTERVAL) != std::future_status::ready) {
    progress.fn(progress.user, phase, seconds());
  }
  int status = result.get();
  progress.fn(progress.user, phase, seconds());
  return status;
}

struct PieceCheck {
  long first = -1;       // first piece that differs, -1 when none
  uint32_t differ = 0;   // pieces that differ
  uint32_t leading = 0;  // pieces equal from the start on
};

PieceCheck Compare(const uint8_t* a, const uint8_t* b) {
  PieceCheck check;
  for (size_t piece = 0; piece < PIECES; ++piece) {
    if (std::memcmp(a + piece * PIECE, b + piece * PIECE, PIECE) == 0) {
      if (check.first < 0) ++check.leading;
      continue;
    }
    if (check.first < 0) check.first = static_cast<long>(piece);
    ++check.differ;
  }
  return check;
}

int ReadBack(kv_instrument* h, std::vector<uint8_t>* back, const Progress& progress,
             std::string* detail) {
  if (int status = Offered(h->driver->caps().flash, h->driver->caps(), "the flash", detail);
      status != KV_OK) {
    return status;
  }
  try {
    back->assign(FLASH_SIZE, 0);
  } catch (const std::bad_alloc&) {
    *detail = "no memory for the flash image";
    return KV_ERR_NO_MEMORY;
  }
  return Timed(progress, KV_PHASE_READ, [&] { return h->driver->FlashRead(back->data(), detail); });
}

// The image zero-filled to the flash's size.
bool Padded(const uint8_t* image, size_t size, std::vector<uint8_t>* full) {
  try {
    full->assign(FLASH_SIZE, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(full->data(), image, size);
  return true;
}

int Verify(kv_instrument* h, const std::vector<uint8_t>& image, uint32_t* differing,
           const Progress& progress) {
  std::vector<uint8_t> back;
  std::string detail;
  if (int status = ReadBack(h, &back, progress, &detail); status != KV_OK) return Fail(h, status, detail);
  auto start = std::chrono::steady_clock::now();
  PieceCheck check = Compare(image.data(), back.data());
  if (progress.fn != nullptr) {
    progress.fn(progress.user, KV_PHASE_VERIFY,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (differing != nullptr) *differing = check.differ;
  if (check.differ == 0) return KV_OK;
  return Fail(h, KV_ERR_DATA, "the flash differs from the image from piece " + std::to_string(check.first) +
                                  " (byte " + std::to_string(check.first * PIECE) + ") on; " +
                                  std::to_string(check.differ) + " of 8192 pieces differ");
}

// What a write that failed half-way left in the flash, and how to recover.
std::string AfterFailedWrite(kv_instrument* h, const std::vector<uint8_t>& image, const std::string& why) {
  std::vector<uint8_t> back;
  std::string detail;
  std::string recover = "; write the image again, or restore a backup with kv_flash_write (kvscope flash write)";
  if (ReadBack(h, &back, {nullptr, nullptr}, &detail) != KV_OK) {
    return why + "; the flash could not be read back, so how much of it is new is unknown" + recover;
  }
  PieceCheck check = Compare(image.data(), back.data());
  return why + "; the flash now holds " + std::to_string(check.leading) +
         " of 8192 new pieces, the rest is not the new image" + recover;
}

// Checks the size and zero-fills the image; KV_OK or the failure recorded.
int Prepare(kv_instrument* h, const uint8_t* image, size_t size, std::vector<uint8_t>* full) {
  if (size < 1 || size > FLASH_SIZE) {
    return Fail(h, KV_ERR_RANGE, "a flash image holds 1 to 524288 bytes, not " + std::to_string(size));
  }
  if (!Padded(image, size, full)) return Fail(h, KV_ERR_NO_MEMORY, "no memory for the flash image");
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_flash_read(kv_instrument* instrument, uint8_t* image, kv_progress_fn fn, void* user) {
  using namespace kvlayer;
  if (instrument == nullptr || image == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  std::vector<uint8_t> back;
  std::string detail;
  if (int status = ReadBack(instrument, &back, {fn, user}, &detail); status != KV_OK) {
    return Fail(instrument, status, detail);
  }
  std::memcpy(image, back.data(), FLASH_SIZE);
  return KV_OK;
}

KVSCOPE_API int kv_flash_write(kv_instrument* instrument, const uint8_t* image, size_t size,
                               kv_progress_fn fn, void* user) {
  using namespace kvlayer;
  if (instrument == nullptr || image == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  std::vector<uint8_t> full;
  std::string detail;
  const DriverCaps& caps = instrument->driver->caps();
  if (int status = Offered(caps.flash, caps, "the flash", &detail); status != KV_OK) {
    return Fail(instrument, status, detail);
  }
  if (int status = Prepare(instrument, image, size, &full); status != KV_OK) return status;
  Progress progress{fn, user};
  int status = Timed(progress, KV_PHASE_WRITE, [&] { return instrument->driver->FlashWrite(full.data(), &detail); });
  if (status != KV_OK) return Fail(instrument, status, AfterFailedWrite(instrument, full, detail));
  return Verify(instrument, full, nullptr, progress);
}

KVSCOPE_API int kv_flash_verify(kv_instrument* instrument, const uint8_t* image, size_t size,
                                uint32_t* differing, kv_progress_fn fn, void* user) {
  using namespace kvlayer;
  if (instrument == nullptr || image == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Operation operation(instrument);
  std::vector<uint8_t> full;
  if (int status = Prepare(instrument, image, size, &full); status != KV_OK) return status;
  uint32_t differ = 0;
  int status = Verify(instrument, full, &differ, {fn, user});
  if ((status == KV_OK || status == KV_ERR_DATA) && differing != nullptr) *differing = differ;
  return status;
}

}  // extern "C"
