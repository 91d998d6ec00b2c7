// An instrument that vanishes in the middle of a flash write: a TestDevice
// whose link goes away once the write has sent a given number of pieces.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/test_device.h"

namespace kvtest {

class VanishingFlash {
 public:
  // Serves link 0; VanishAfterPieces() detaches it after `pieces` flash pieces.
  explicit VanishingFlash(int pieces) : pieces_left_(pieces) {
    device_.Attach(0);
    device_.SetHandler([this](const Transfer& t) -> std::optional<Response> {
      if (t.IsVendor() && t.Request() == FLASH_WRITE_REQUEST) {
        std::lock_guard lock(mutex_);
        if (--pieces_left_ == 0) reached_.notify_all();
      }
      return std::nullopt;
    });
  }

  // Waits (on an event) until the pieces were sent, then takes the
  // instrument away. False, with the instrument left, when the pieces do
  // not come within a minute.
  bool VanishAfterPieces() {
    {
      std::unique_lock lock(mutex_);
      if (!reached_.wait_for(lock, std::chrono::minutes(1), [this] { return pieces_left_ <= 0; })) {
        return false;
      }
    }
    device_.Detach(0);
    return true;
  }

  TestDevice& device() { return device_; }

 private:
  static constexpr uint8_t FLASH_WRITE_REQUEST = 0xF0;
  TestDevice device_;
  std::mutex mutex_;
  std::condition_variable reached_;
  int pieces_left_;
};

}  // namespace kvtest
