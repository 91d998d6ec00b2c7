#include "serve/scope.h"

namespace kvserve {

Scope::Scope(kv_instrument* handle) : handle_(handle) {
  info_.size = sizeof info_;
  kv_get_info(handle_, &info_);
  settings.size = sizeof settings;
  kv_get_settings(handle_, &settings);
  worker_ = std::thread([this] { Work(); });
}

Scope::~Scope() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit_ = true;
    repeat_ = false;
  }
  kv_abort(handle_);
  changed_.notify_all();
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
  ++waiters_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !capturing_ || quit_; });
  --waiters_;
  changed_.notify_all();
}

void Scope::Abort() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    repeat_ = false;
  }
  kv_abort(handle_);
}

// Runs captures while asked to. Between repeated captures it lets waiting
// commands in first, so :RUN does not starve the other clients.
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
    last_status_ = status;
    last_detail_ = detail;
    if (status == KV_OK) last_.reset(record, RecordFree());
    if (!repeat_ || status != KV_OK || quit_) {
      repeat_ = false;
      capturing_ = false;
      changed_.notify_all();
      continue;
    }
    // Repeating: waiting commands go first.
    capturing_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return waiters_ == 0 || quit_; });
    if (repeat_ && !quit_) capturing_ = true;
  }
}

}  // namespace kvserve
