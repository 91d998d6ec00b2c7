#include "live/acquisition_loop.h"


namespace kvlive {
namespace {

// kv_abort reaches every capture called before it; one the loop has decided
// on but not yet called can miss it, so it is asked again this often.
constexpr std::chrono::milliseconds ABORT_AGAIN{20};

template <typename Seconds>
std::chrono::steady_clock::duration Span(Seconds s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

struct RecordFree {
  void operator()(kv_record* record) const { kv_record_free(record); }
};

}  // namespace

AcquisitionLoop::AcquisitionLoop(kv_instrument* instrument, LoopOptions options, Listener listener)
    : instrument_(instrument), options_(options), listener_(std::move(listener)) {
  thread_ = std::thread([this] { Work(); });
}

AcquisitionLoop::~AcquisitionLoop() {
  Shutdown();
  thread_.join();
}

void AcquisitionLoop::EndCapture(std::unique_lock<std::mutex>& lock) {
  while (in_capture_) {
    aborted_ = true;
    kv_abort(instrument_);
    changed_.wait_for(lock, ABORT_AGAIN);
  }
}

void AcquisitionLoop::SetMode(Mode mode) {
  std::unique_lock<std::mutex> lock(mutex_);
  mode_ = Mode::STOPPED;
  EndCapture(lock);
  mode_ = mode;
  not_before_ = Clock::time_point{};
  changed_.notify_all();
}

Mode AcquisitionLoop::mode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mode_;
}

bool AcquisitionLoop::capturing() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !Idle();
}

void AcquisitionLoop::Force() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_capture_) kv_force(instrument_);
}

AcquisitionLoop::Hold AcquisitionLoop::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++holds_;
  EndCapture(lock);
  return Hold(this);
}

AcquisitionLoop::Hold::~Hold() {
  if (loop_ != nullptr) loop_->Release();
}

void AcquisitionLoop::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  --holds_;
  changed_.notify_all();
}

Outcome AcquisitionLoop::Last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

Outcome AcquisitionLoop::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return Idle(); });
  return last_;
}

Outcome AcquisitionLoop::WaitRecord() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return Idle() || (mode_ == Mode::RUNNING && last_.record); });
  return last_;
}

void AcquisitionLoop::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_ = Outcome{};
}

void AcquisitionLoop::Shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  mode_ = Mode::STOPPED;
  quit_ = true;
  EndCapture(lock);
  changed_.notify_all();
}

void AcquisitionLoop::Settle(const Outcome& outcome, Clock::time_point started) {
  if (outcome.status == KV_OK) {
    if (mode_ == Mode::SINGLE) mode_ = Mode::STOPPED;
    not_before_ = started + Span(options_.min_interval_s);
  } else if (outcome.status == KV_ERR_GONE || options_.retry_after_failure_s < 0) {
    mode_ = Mode::STOPPED;
  } else {
    not_before_ = Clock::now() + Span(options_.retry_after_failure_s);
  }
}

// Runs captures while the mode asks for them and nobody holds the
// instrument; a capture the loop aborted is set aside, not an outcome.
void AcquisitionLoop::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (mode_ != Mode::STOPPED && holds_ == 0); });
    if (quit_) return;
    if (Clock::now() < not_before_) {
      changed_.wait_until(lock, not_before_);
      continue;
    }
    in_capture_ = true;
    aborted_ = false;
    Clock::time_point started = Clock::now();
    lock.unlock();
    kv_record* record = nullptr;
    int status = kv_capture(instrument_, &record);
    Outcome outcome{status, status == KV_OK ? "" : kv_last_error(instrument_), nullptr, 0};
    if (record != nullptr) outcome.record.reset(record, RecordFree());
    lock.lock();
    in_capture_ = false;
    bool set_aside = status == KV_ERR_ABORTED && aborted_;
    if (!set_aside) {
      outcome.number = ++count_;
      last_ = outcome;
      Settle(outcome, started);
    }
    changed_.notify_all();
    if (set_aside || !listener_) continue;
    lock.unlock();
    listener_(outcome);
    lock.lock();
  }
}

}  // namespace kvlive
