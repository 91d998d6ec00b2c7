// The acquisition loop of the live front ends (kvview, kvscope serve): a
// thread that runs kv_capture while asked to (run: one capture after
// another; single: one; stop), forces a waiting trigger, and sets a capture
// aside while the front end reaches the instrument itself (a settings
// change, the generator), starting it again afterwards with the settings
// then in force. A failed capture leaves no record: its outcome carries the
// status and detail instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "kvscope.h"

namespace kvlive {

enum class Mode { STOPPED, SINGLE, RUNNING };

// What one capture came to.
struct Outcome {
  int status = KV_OK;                 // of kv_capture
  std::string detail;                 // kv_last_error of a failure
  std::shared_ptr<kv_record> record;  // null unless status is KV_OK
  uint64_t number = 0;                // 1 for the first capture that ended; 0: none yet
};

struct LoopOptions {
  // After a failed capture: below 0 the loop stops (mode STOPPED); else the
  // mode stays and the next capture starts this many seconds later. A
  // vanished instrument (KV_ERR_GONE) always stops it.
  double retry_after_failure_s = -1;
  // Captures start at least this far apart (a screen shows no more).
  double min_interval_s = 0;
};

class AcquisitionLoop {
 public:
  // Called on the loop's thread after each capture that ended (not one set
  // aside), with no lock of the loop held.
  using Listener = std::function<void(const Outcome&)>;

  // Captures on `instrument`, which must outlive the loop.
  AcquisitionLoop(kv_instrument* instrument, LoopOptions options = {}, Listener listener = nullptr);
  // Ends a capture in progress and joins the thread.
  ~AcquisitionLoop();
  AcquisitionLoop(const AcquisitionLoop&) = delete;
  AcquisitionLoop& operator=(const AcquisitionLoop&) = delete;

  // Ends the capture in progress (one waiting for its trigger included) and
  // waits until it has ended; then SINGLE and RUNNING start a new one with
  // the settings in force, STOPPED leaves the loop idle.
  void SetMode(Mode mode);
  Mode mode() const;
  // Whether a capture runs or is to start.
  bool capturing() const;
  // Forces the trigger of a capture in progress; nothing when none is.
  void Force();

  // While a Hold lives no capture holds the instrument: taking one ends the
  // capture in progress, which starts again once the last Hold is gone.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : loop_(std::exchange(other.loop_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class AcquisitionLoop;
    explicit Hold(AcquisitionLoop* loop) : loop_(loop) {}
    AcquisitionLoop* loop_;
  };
  Hold Acquire();

  // The outcome of the last capture that ended.
  Outcome Last() const;
  // Waits until no capture runs or is to start (after SINGLE, STOPPED, or a
  // failure that stopped the loop); the last outcome.
  Outcome WaitIdle();
  // The same, but under RUNNING only until there is a record.
  Outcome WaitRecord();
  // Forgets the last outcome (its number stays counted).
  void Forget();

  // Ends the capture in progress and lets no other start; waits of others
  // return at once.
  void Shutdown();

 private:
  using Clock = std::chrono::steady_clock;
  void Work();
  void EndCapture(std::unique_lock<std::mutex>& lock);
  void Release();
  // After `outcome`: the mode, and when the next capture may start.
  void Settle(const Outcome& outcome, Clock::time_point started);
  bool Idle() const { return (mode_ == Mode::STOPPED && !in_capture_) || quit_; }

  kv_instrument* const instrument_;
  const LoopOptions options_;
  const Listener listener_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Mode mode_ = Mode::STOPPED;
  bool in_capture_ = false;  // between deciding on a capture and its end
  bool aborted_ = false;     // the loop aborted the capture in progress
  int holds_ = 0;
  bool quit_ = false;
  Clock::time_point not_before_{};
  Outcome last_;
  uint64_t count_ = 0;
  std::thread thread_;
};

}  // namespace kvlive
