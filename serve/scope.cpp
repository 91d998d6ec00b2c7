#include "serve/scope.h"

#include <chrono>

namespace kvserve {

namespace {
constexpr std::chrono::milliseconds CANCEL_RETRY{20};
}  // namespace

Scope::Scope(kv_instrument* handle) : handle_(handle) {
  info_.size = sizeof info_;
  kv_get_info(handle_, &info_);
  settings.size = sizeof settings;
  kv_get_settings(handle_, &settings);
  worker_ = std::thread([this] { Work(); });
}

Scope::~Scope() {
  Shutdown();
  worker_.join();
  kv_close(handle_);
}

bool Scope::Start(std::unique_lock<std::mutex>&, bool repeat) {
  if (capturing_) return false;
  capturing_ = true;
  repeat_ = repeat;
  changed_.notify_all();
  return true;
}

void Scope::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return (!capturing_ && !resume_) || quit_; });
}

void Scope::WaitRecord(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return (!capturing_ && !resume_) || (repeat_ && last_) || quit_; });
}

// kv_abort() reaches a capture that is waiting; one that has not reached
// its wait yet clears the request when it starts, so it is asked again
// until the worker has put the capture down.
void Scope::AbortRunning(std::unique_lock<std::mutex>& lock) {
  ++waiters_;
  while (capturing_ && !quit_) {
    kv_abort(handle_);
    changed_.wait_for(lock, CANCEL_RETRY);
  }
  --waiters_;
  changed_.notify_all();
}

void Scope::Cancel(std::unique_lock<std::mutex>& lock) {
  repeat_ = false;
  resume_ = false;
  AbortRunning(lock);
}

void Scope::Interrupt(std::unique_lock<std::mutex>& lock) {
  if (!capturing_) return;
  resume_ = true;
  AbortRunning(lock);
}

void Scope::Shutdown() {
  std::unique_lock<std::mutex> lock(mutex);
  Cancel(lock);
  quit_ = true;
  changed_.notify_all();
}

// Runs captures while asked to. Between repeated captures, and before an
// interrupted one starts again, waiting commands go first.
void Scope::Work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed_.wait(lock, [this] { return capturing_ || quit_; });
    if (quit_) return;
    lock.unlock();
    kv_record* record = nullptr;
    int status = kv_capture(handle_, &record);
    std::string detail = status == KV_OK ? "" : kv_last_error(handle_);
    lock.lock();
    bool interrupted = status == KV_ERR_ABORTED && resume_;
    // A capture ended on purpose leaves the last record and its status.
    if (status != KV_ERR_ABORTED) {
      last_status_ = status;
      last_detail_ = detail;
    }
    if (status == KV_OK) last_.reset(record, RecordFree());
    capturing_ = false;
    bool again = !quit_ && (interrupted || (repeat_ && status == KV_OK));
    if (!again) {
      repeat_ = false;
      resume_ = false;
      changed_.notify_all();
      continue;
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return waiters_ == 0 || quit_; });
    if (!quit_ && (repeat_ || resume_)) capturing_ = true;
    resume_ = false;
  }
}

}  // namespace kvserve
