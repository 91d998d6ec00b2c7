// The served instrument as the commands see it: the layer's handle, its
// identity, the settings in force, the signal generator's state and the
// acquisition loop that runs :SINGle and :RUN captures. One Scope per
// server, shared by every client; a message runs under its MessageLock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kvscope.h"
#include "live/acquisition_loop.h"
#include "serve/analysis_state.h"

namespace kvserve {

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

  // One message at a time reaches the scope's state: the message holds
  // this while its commands run. Giving it up (to wait, or while an answer
  // is written) also lets a capture set aside by Interrupt() go on.
  class MessageLock {
   public:
    void lock() { lock_.lock(); }
    void unlock();

   private:
    friend class Scope;
    explicit MessageLock(std::mutex& mutex) : lock_(mutex) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<kvlive::AcquisitionLoop::Hold> hold_;
  };
  MessageLock Lock() { return MessageLock(mutex_); }

  // The rest with a MessageLock held.
  kv_instrument* handle() const { return handle_; }
  const kv_info& info() const { return info_; }
  const kv_settings& settings() const { return settings_; }  // as the layer chose them
  void set_settings(const kv_settings& settings) { settings_ = settings; }
  const DdsState& dds() const { return dds_; }
  void set_dds(const DdsState& dds) { dds_ = dds; }
  // The averaging count, statistics, spectrum and math set up by the analysis commands.
  AnalysisState& analysis() { return analysis_; }

  // Starts one capture (or captures until stopped when `repeat`) once the
  // message has given up the instrument; one still waiting for its
  // trigger is ended first.
  void Start(MessageLock& lock, bool repeat);
  // Ends the running capture now (one waiting for its trigger included)
  // and any repetition. The last outcome stays.
  void Cancel(MessageLock& lock);
  // Sets a running capture aside so that the message can reach the
  // instrument; it starts again (with the settings then in force) once the
  // message gives up its lock. A capture waiting for a trigger therefore
  // never blocks a command that changes the instrument.
  void Interrupt(MessageLock& lock);
  bool capturing() const { return loop_->capturing(); }
  bool repeating() const { return loop_->mode() == kvlive::Mode::RUNNING; }
  // Waits (the lock given up meanwhile) until no capture runs or is about
  // to start again; the last outcome.
  kvlive::Outcome WaitIdle(MessageLock& lock);
  // The same, but under :RUN only until there is a record.
  kvlive::Outcome WaitRecord(MessageLock& lock);
  // The outcome of the last capture: its record, or why it failed.
  kvlive::Outcome last() const { return loop_->Last(); }
  // Forgets the last outcome (after *RST).
  void DropRecord() { loop_->Forget(); }

  // Ends the running capture and lets no other start; commands waiting for
  // a capture go on at once. For the server's shutdown.
  void Shutdown() { loop_->Shutdown(); }

 private:
  kv_instrument* handle_;
  kv_info info_{};
  std::mutex mutex_;
  kv_settings settings_{};
  DdsState dds_;
  AnalysisState analysis_;
  std::unique_ptr<kvlive::AcquisitionLoop> loop_;
};

}  // namespace kvserve
