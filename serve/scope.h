// The served instrument as the commands see it: the layer's handle, the
// settings in force, the last record, the signal generator's state and the
// acquisition worker that runs :SINGle and :RUN captures. One Scope per
// server, shared by every client; `mutex` is held while a message runs.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kvscope.h"

namespace kvserve {

struct RecordFree {
  void operator()(kv_record* record) const { kv_record_free(record); }
};
using Record = std::shared_ptr<kv_record>;

struct DdsState {
  int shape = KV_DDS_SINE;
  double frequency_hz = 1000;
  double amplitude_v = 1;
  double played_hz = 0;  // what the generator plays; 0 while off
  bool on = false;
};

class Scope {
 public:
  // Takes over `handle` (closed by the destructor) and reads its info and settings.
  explicit Scope(kv_instrument* handle);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  kv_instrument* handle() const { return handle_; }
  const kv_info& info() const { return info_; }

  std::mutex mutex;
  kv_settings settings{};  // as the layer chose them
  DdsState dds;

  // With `lock` held: starts one capture (or captures until Stop() when
  // `repeat`) on the worker. False when one is already running.
  bool Start(std::unique_lock<std::mutex>& lock, bool repeat);
  // Ends repeated captures after the one running.
  void Stop() { repeat_ = false; }
  // With `lock` held: ends the running capture now (one waiting for its
  // trigger included) and any repetition, and waits until it has ended. The
  // last complete record stays.
  void Cancel(std::unique_lock<std::mutex>& lock);
  // With `lock` held: sets a running capture aside so that a command can
  // reach the instrument, and starts it again (with the settings then in
  // force) once the lock is given up. A capture waiting for a trigger
  // therefore never blocks a command that changes the instrument.
  void Interrupt(std::unique_lock<std::mutex>& lock);
  bool capturing() const { return capturing_; }
  bool repeating() const { return repeat_; }
  // With `lock` held: waits (lock released meanwhile) until no capture runs
  // or is about to start again.
  void WaitIdle(std::unique_lock<std::mutex>& lock);
  // The same, but under :RUN only until there is a record.
  void WaitRecord(std::unique_lock<std::mutex>& lock);
  // The last record captured (null before the first), and the kv_status of
  // the last capture with its detail.
  Record last() const { return last_; }
  int last_status() const { return last_status_; }
  const std::string& last_detail() const { return last_detail_; }
  // Forgets the last record (after *RST).
  void DropRecord() { last_.reset(); }

  // Ends the running capture and lets no other start; commands waiting for
  // a capture go on at once. For the server's shutdown.
  void Shutdown();

 private:
  void Work();
  void AbortRunning(std::unique_lock<std::mutex>& lock);

  kv_instrument* handle_;
  kv_info info_{};
  std::thread worker_;
  std::condition_variable changed_;
  bool capturing_ = false;
  bool repeat_ = false;
  bool resume_ = false;  // an interrupted capture is to start again
  int waiters_ = 0;  // commands waiting to reach the instrument
  bool quit_ = false;
  Record last_;
  int last_status_ = KV_OK;
  std::string last_detail_;
};

}  // namespace kvserve
