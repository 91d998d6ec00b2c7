// The acquisition thread: opens the instrument, applies the knobs, runs the
// capture loop (or rolls) and hands frames to the window, which never waits
// on the instrument. Captures run on the loop's thread; every other
// instrument call happens on this thread, with the loop's capture set aside
// meanwhile. The window asks for work with Post() and hears back through
// the signals.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/kvscope.h"
#include "live/acquisition_loop.h"
#include "view/frame.h"
#include "view/frame_analysis.h"
#include "view/knobs.h"
#include "view/zoom.h"

namespace kvview {

enum class RunMode { STOPPED, RUNNING, SINGLE };

class Acquisition : public QObject {
  Q_OBJECT

 public:
  // `address` as kv_open takes it; empty: the first instrument kv_list finds.
  explicit Acquisition(std::string address, QObject* parent = nullptr);
  // Ends any capture or roll in progress, joins the thread, closes.
  ~Acquisition() override;

  // Starts the thread (connecting, then running with `knobs` in `mode`).
  void Start(const Knobs& knobs, RunMode mode);

  // New knobs, applied before the next record (a waiting capture is ended).
  void SetKnobs(const Knobs& knobs);
  void SetMode(RunMode mode);
  RunMode Mode() const { return mode_.load(); }
  // Forces the trigger of a waiting capture; returns at once.
  void Force();
  // Runs `job` on the acquisition thread with the open instrument, between
  // records (queued until an instrument is open).
  void Post(std::function<void(kv_instrument*)> job);

  // Whether frames are measured, and over which part of the record (the
  // part the screen shows; a strip chart is measured whole).
  void SetMeasuring(bool on, Zoom zoom);
  // The math and spectrum each frame gets (over the zoom SetMeasuring gave).
  void SetAnalysis(const AnalysisKnobs& knobs);

  // The latest frame not yet taken (null when none); FrameReady announces one.
  std::shared_ptr<const Frame> TakeFrame();

 signals:
  void Connected(QString address, std::vector<double> volts_steps, std::vector<double> rate_steps);
  // The instrument is not there (not found, busy, or it stopped answering).
  void Lost(QString why);
  void SettingsChosen(kv_settings chosen);
  void SettingsRefused(QString why);
  void FrameReady();
  void ModeChanged(RunMode mode);

 private:
  void Loop();
  bool Open();
  void Drop(const QString& why);
  void ApplyKnobs();
  void RunJobs();
  // Puts the capture loop in the window's mode once per time the window asks.
  void FollowMode(RunMode mode, uint64_t asked);
  // What the capture loop reports, on its thread.
  void Heard(const kvlive::Outcome& outcome);
  void Roll(const Knobs& knobs);
  void Publish(std::shared_ptr<Frame> frame);
  // Hands a record to the finishing thread, which copies its codes out and
  // measures it while the next record is taken.
  void Finish(std::shared_ptr<kv_record> record);
  void FinishLoop();
  // Sleeps up to `seconds`, waking early for new work or the end.
  void Pause(double seconds);
  bool Interrupted() const;
  // Whether this thread has work: new knobs, jobs, a vanished instrument, the end.
  bool Pending() const;
  void Wake();
  // Wakes this thread only: safe on the capture loop's thread, which a
  // Drop on this thread joins under handle_mutex_.
  void Notify();

  const std::string wanted_address_;
  // Set and cleared only by this thread, under handle_mutex_, so that the
  // window's kv_force/kv_abort never meet a closed handle.
  kv_instrument* instrument_ = nullptr;
  std::unique_ptr<kvlive::AcquisitionLoop> loop_;
  std::mutex handle_mutex_;
  std::string address_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Knobs knobs_;
  bool knobs_dirty_ = true;
  std::deque<std::function<void(kv_instrument*)>> jobs_;
  std::shared_ptr<const Frame> latest_;
  QString lost_;  // why the capture loop found the instrument gone; empty while it answers
  bool measuring_ = true;
  Zoom measure_zoom_;
  AnalysisKnobs analysis_knobs_;
  std::mutex analysis_mutex_;  // Publish runs on the finishing and the roll thread
  FrameAnalysis analysis_;

  std::atomic<RunMode> mode_{RunMode::STOPPED};
  std::atomic<uint64_t> mode_asked_{0};  // counts the window's SetMode calls
  uint64_t followed_ = 0;                // the call the capture loop follows
  std::atomic<bool> quit_{false};
  std::atomic<bool> rolling_{false};  // in kv_stream
  std::thread thread_;

  std::mutex finish_mutex_;
  std::condition_variable finish_wake_;
  std::shared_ptr<kv_record> unfinished_;  // the newest record not yet made a frame
  std::thread finisher_;
};

}  // namespace kvview

Q_DECLARE_METATYPE(kv_settings)
Q_DECLARE_METATYPE(kvview::RunMode)
