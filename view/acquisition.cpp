#include "view/acquisition.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "view/measure_shown.h"
#include "view/record_frame.h"
#include "view/screen_map.h"

namespace kvview {
namespace {

// How often a missing instrument is looked for again.
constexpr double RECONNECT_S = 0.5;
// Records are taken no faster than the screen can show them.
constexpr double MIN_FRAME_S = 1.0 / 50;
// A stopped instrument is asked for its state this often, so that one that
// vanishes while stopped is noticed too.
constexpr double STOPPED_POLL_S = 1.0;
// Roll: a frame to the screen at most this often.
constexpr double ROLL_FRAME_S = 1.0 / 30;
constexpr uint64_t ROLL_SAMPLES = uint64_t{1} << 48;  // until stopped
constexpr double LOCK_WAIT_S = 0.5;
const char* const FIRST_USB = "usb:0";

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString LastError(kv_instrument* instrument, int status) {
  const char* detail = kv_last_error(instrument);
  return *detail ? QString::fromUtf8(detail) : QString::fromUtf8(kv_strerror(status));
}

std::vector<double> Steps(kv_instrument* instrument,
                          int (*query)(kv_instrument*, double*, size_t, size_t*)) {
  size_t count = 0;
  std::vector<double> steps(64);
  if (query(instrument, steps.data(), steps.size(), &count) != KV_OK) return {};
  steps.resize(count);
  return steps;
}

// The first instrument kv_list names; empty when there is none.
std::string FirstInstrument() {
  char list[1024];
  if (kv_list(list, sizeof list, nullptr) != KV_OK) return {};
  std::string all(list);
  return all.substr(0, all.find('\n'));
}


// Roll: the last screenful of samples, kept as they arrive.
struct Strip {
  kv_record_info info{};
  size_t capacity = 0;
  std::array<std::vector<uint16_t>, KV_CHANNELS> codes;
  double last_publish = 0;
  std::function<bool()> interrupted;
  std::function<void(std::shared_ptr<Frame>)> publish;

  void Append(const kv_chunk& chunk) {
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (!chunk.codes[c]) continue;
      std::vector<uint16_t>& v = codes[c];
      v.insert(v.end(), chunk.codes[c], chunk.codes[c] + chunk.count);
      if (v.size() > capacity) v.erase(v.begin(), v.end() - static_cast<long>(capacity));
    }
  }

  // A record of what the strip shows, so it can be measured and saved.
  std::shared_ptr<Frame> Snapshot() const {
    kv_record_info info_now = info;
    const uint16_t* pointers[KV_CHANNELS] = {};
    info_now.length = 0;
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (!codes[c].empty()) info_now.length = codes[c].size();
    }
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (codes[c].size() == info_now.length && info_now.length > 0) pointers[c] = codes[c].data();
      else info_now.channel_mask &= ~(1u << c);
    }
    if (info_now.length == 0) return nullptr;
    info_now.trigger_index = 0;
    info_now.seconds_per_div =
        static_cast<double>(capacity) / (DIVISIONS_X * info.sample_rate_hz);
    kv_record* record = nullptr;
    if (kv_record_create(&info_now, pointers, &record) != KV_OK) return nullptr;
    return FrameOfRecord(std::shared_ptr<kv_record>(record, kv_record_free));
  }

  static int OnChunk(void* user, const kv_chunk* chunk) {
    Strip& strip = *static_cast<Strip*>(user);
    strip.Append(*chunk);
    if (Now() - strip.last_publish >= ROLL_FRAME_S) {
      strip.last_publish = Now();
      if (auto frame = strip.Snapshot()) {
        frame->strip = true;
        strip.publish(std::move(frame));
      }
    }
    return strip.interrupted() ? 1 : 0;
  }
};

}  // namespace

Acquisition::Acquisition(std::string address, QObject* parent)
    : QObject(parent), wanted_address_(std::move(address)) {
  qRegisterMetaType<kv_settings>();
  qRegisterMetaType<RunMode>();
  qRegisterMetaType<std::vector<double>>();
}

Acquisition::~Acquisition() {
  quit_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
  loop_.reset();
  {
    std::lock_guard lock(finish_mutex_);
    finish_wake_.notify_all();
  }
  if (finisher_.joinable()) finisher_.join();
  unfinished_.reset();
  if (instrument_) kv_close(instrument_);
}

void Acquisition::Start(const Knobs& knobs, RunMode mode) {
  {
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
    knobs_dirty_ = true;
  }
  mode_ = mode;
  finisher_ = std::thread([this] { FinishLoop(); });
  thread_ = std::thread([this] { Loop(); });
}

void Acquisition::SetKnobs(const Knobs& knobs) {
  {
    std::lock_guard lock(mutex_);
    knobs_ = knobs;
    knobs_dirty_ = true;
  }
  Wake();
}

void Acquisition::SetMode(RunMode mode) {
  mode_ = mode;
  ++mode_asked_;
  emit ModeChanged(mode);
  Wake();
}

void Acquisition::Force() {
  std::lock_guard lock(handle_mutex_);
  if (loop_) loop_->Force();
}

void Acquisition::Post(std::function<void(kv_instrument*)> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  Wake();
}

std::shared_ptr<const Frame> Acquisition::TakeFrame() {
  std::lock_guard lock(mutex_);
  return std::exchange(latest_, nullptr);
}

void Acquisition::Notify() {
  {
    std::lock_guard lock(mutex_);  // a waiter between its check and its wait still hears it
  }
  wake_.notify_all();
}

// A roll ends at its next chunk once interrupted; kv_abort ends one whose
// chunks do not come. A capture is set aside by the work this thread does.
void Acquisition::Wake() {
  Notify();
  std::lock_guard lock(handle_mutex_);
  if (instrument_ && rolling_) kv_abort(instrument_);
}

bool Acquisition::Interrupted() const {
  std::lock_guard lock(mutex_);
  return quit_ || knobs_dirty_ || !jobs_.empty() || mode_ == RunMode::STOPPED;
}

bool Acquisition::Pending() const { return quit_ || knobs_dirty_ || !jobs_.empty() || !lost_.isEmpty(); }

void Acquisition::Pause(double seconds) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return Pending(); });
}

void Acquisition::Loop() {
  double last_poll = 0;
  while (!quit_) {
    if (!instrument_ && !Open()) {
      Pause(RECONNECT_S);
      continue;
    }
    QString lost;
    {
      std::lock_guard lock(mutex_);
      lost = std::exchange(lost_, QString());
    }
    if (!lost.isEmpty()) {
      Drop(lost);
      continue;
    }
    RunJobs();
    ApplyKnobs();
    if (!instrument_ || quit_) continue;
    const RunMode mode = mode_;
    const uint64_t asked = mode_asked_;
    Knobs knobs;
    {
      std::lock_guard lock(mutex_);
      knobs = knobs_;
    }
    FollowMode(knobs.roll ? RunMode::STOPPED : mode, asked);
    if (mode != RunMode::STOPPED && knobs.roll) {
      Roll(knobs);
      continue;
    }
    if (mode == RunMode::STOPPED && Now() - last_poll >= STOPPED_POLL_S) {
      last_poll = Now();
      int state = 0;
      const int status = kv_get_state(instrument_, &state);
      if (status == KV_ERR_GONE) {
        Drop(LastError(instrument_, status));
        continue;
      }
    }
    // The capture loop takes the records; this thread waits for work.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(STOPPED_POLL_S),
                   [&] { return Pending() || mode_ != mode || mode_asked_ != asked; });
  }
}

void Acquisition::FollowMode(RunMode mode, uint64_t asked) {
  static constexpr kvlive::Mode MODES[] = {kvlive::Mode::STOPPED, kvlive::Mode::RUNNING,
                                           kvlive::Mode::SINGLE};
  const kvlive::Mode wanted = MODES[static_cast<int>(mode)];
  // A single capture that ended leaves the loop stopped: nothing to change.
  if (loop_->mode() == wanted && asked == followed_) return;
  if (wanted != kvlive::Mode::STOPPED || loop_->capturing()) loop_->SetMode(wanted);
  followed_ = asked;
}

void Acquisition::Heard(const kvlive::Outcome& outcome) {
  if (outcome.status == KV_OK) {
    Finish(outcome.record);
    RunMode single = RunMode::SINGLE;
    if (mode_.compare_exchange_strong(single, RunMode::STOPPED)) {
      emit ModeChanged(RunMode::STOPPED);
      Notify();
    }
  } else if (outcome.status == KV_ERR_GONE) {
    {
      std::lock_guard lock(mutex_);
      lost_ = QString::fromStdString(outcome.detail.empty() ? kv_strerror(outcome.status) : outcome.detail);
    }
    Notify();
  } else if (outcome.status != KV_ERR_ABORTED) {
    // Anything else (no trigger in time, lost data) is shown and tried again.
    emit SettingsRefused(outcome.detail.empty() ? QString::fromUtf8(kv_strerror(outcome.status))
                                                : QString::fromStdString(outcome.detail));
  }
}

bool Acquisition::Open() {
  // With no address and none listed, the first USB instrument is tried
  // anyway: its failure carries the layer's advice (the device folder,
  // kvsim) for the banner.
  const std::string listed = wanted_address_.empty() ? FirstInstrument() : wanted_address_;
  const bool searching = listed.empty();
  const std::string address = searching ? FIRST_USB : listed;
  kv_open_options options{};
  kv_open_options_init(&options);
  options.lock_wait_s = LOCK_WAIT_S;
  kv_instrument* instrument = nullptr;
  const int status = kv_open_with(address.c_str(), &options, &instrument);
  if (status != KV_OK) {
    const QString detail = QString::fromUtf8(kv_last_error(nullptr));
    if (searching && status == KV_ERR_NOT_FOUND) {
      emit Lost(tr("No instrument found: %1. Start kvsim for a simulated instrument, or give an "
                   "address (kvview --help). Waiting for one to appear.")
                    .arg(detail.isEmpty() ? QString::fromUtf8(kv_strerror(status)) : detail));
    } else {
      emit Lost(tr("%1: %2").arg(QString::fromStdString(address),
                                 detail.isEmpty() ? QString::fromUtf8(kv_strerror(status)) : detail));
    }
    return false;
  }
  kvlive::LoopOptions loop_options;
  loop_options.retry_after_failure_s = RECONNECT_S;
  loop_options.min_interval_s = MIN_FRAME_S;  // records no faster than the screen shows them
  {
    std::lock_guard lock(handle_mutex_);
    instrument_ = instrument;
    loop_ = std::make_unique<kvlive::AcquisitionLoop>(instrument, loop_options,
                                                      [this](const kvlive::Outcome& o) { Heard(o); });
  }
  kv_info info{};
  info.size = sizeof info;
  address_ = kv_get_info(instrument, &info) == KV_OK ? info.address : address;
  {
    std::lock_guard lock(mutex_);
    knobs_dirty_ = true;  // a returning instrument gets the window's settings again
  }
  emit Connected(QString::fromStdString(address_), Steps(instrument, kv_volts_per_div_steps),
                 Steps(instrument, kv_sample_rate_steps));
  return true;
}

void Acquisition::Drop(const QString& why) {
  {
    std::lock_guard lock(handle_mutex_);
    loop_.reset();
    kv_close(instrument_);
    instrument_ = nullptr;
  }
  emit Lost(tr("%1 stopped answering (%2): waiting for it to come back")
                .arg(QString::fromStdString(address_), why));
}

void Acquisition::ApplyKnobs() {
  Knobs knobs;
  {
    std::lock_guard lock(mutex_);
    if (!instrument_ || !knobs_dirty_) return;
    knobs_dirty_ = false;
    knobs = knobs_;
  }
  const kv_settings wanted = ToSettings(knobs);
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  const int status = [&] {
    kvlive::AcquisitionLoop::Hold hold = loop_->Acquire();  // over before a Drop ends the loop
    return kv_set_settings(instrument_, &wanted, &chosen);
  }();
  if (status == KV_OK) {
    emit SettingsChosen(chosen);
  } else if (status == KV_ERR_GONE) {
    Drop(LastError(instrument_, status));
  } else {
    emit SettingsRefused(LastError(instrument_, status));
  }
}

void Acquisition::RunJobs() {
  while (instrument_) {
    std::function<void(kv_instrument*)> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    kvlive::AcquisitionLoop::Hold hold = loop_->Acquire();
    job(instrument_);
  }
}

void Acquisition::Roll(const Knobs& knobs) {
  Strip strip;
  strip.interrupted = [this] { return Interrupted(); };
  strip.publish = [this](std::shared_ptr<Frame> frame) { Publish(std::move(frame)); };
  kv_stream_stats stats{};
  stats.size = sizeof stats;
  strip.info.size = sizeof strip.info;
  // The strip holds one screen: ten divisions at the rate the stream
  // delivers, known once the stream has begun.
  struct Start {
    Strip* strip;
    double seconds_per_div;
  } start{&strip, knobs.seconds_per_div};
  auto on_chunk = [](void* user, const kv_chunk* chunk) {
    Start& s = *static_cast<Start*>(user);
    if (s.strip->capacity == 0) {
      s.strip->capacity = static_cast<size_t>(
          std::max(2.0, s.seconds_per_div * DIVISIONS_X * s.strip->info.sample_rate_hz));
    }
    return Strip::OnChunk(s.strip, chunk);
  };
  rolling_ = true;
  const int status =
      kv_stream(instrument_, KV_STREAM_ROLL, ROLL_SAMPLES, on_chunk, &start, &strip.info, &stats);
  rolling_ = false;
  if (status == KV_ERR_GONE) {
    Drop(LastError(instrument_, status));
  } else if (status != KV_OK && status != KV_ERR_ABORTED) {
    emit SettingsRefused(LastError(instrument_, status));
    Pause(RECONNECT_S);
  }
}

void Acquisition::Finish(std::shared_ptr<kv_record> record) {
  std::shared_ptr<kv_record> dropped;
  {
    std::lock_guard lock(finish_mutex_);
    // A record still waiting is older than this one and would never be seen.
    dropped = std::exchange(unfinished_, std::move(record));
  }
  finish_wake_.notify_one();
}

void Acquisition::FinishLoop() {
  for (;;) {
    std::shared_ptr<kv_record> record;
    {
      std::unique_lock lock(finish_mutex_);
      finish_wake_.wait(lock, [this] { return quit_ || unfinished_ != nullptr; });
      if (quit_) return;
      record = std::exchange(unfinished_, nullptr);
    }
    if (auto frame = FrameOfRecord(record)) Publish(std::move(frame));
  }
}

void Acquisition::SetMeasuring(bool on, Zoom zoom) {
  std::lock_guard lock(mutex_);
  measuring_ = on;
  measure_zoom_ = zoom;
}

void Acquisition::SetAnalysis(const AnalysisKnobs& knobs) {
  std::lock_guard lock(mutex_);
  analysis_knobs_ = knobs;
}

void Acquisition::Publish(std::shared_ptr<Frame> frame) {
  bool measuring;
  Zoom zoom;
  AnalysisKnobs analysis;
  {
    std::lock_guard lock(mutex_);
    measuring = measuring_;
    zoom = frame->strip ? Zoom{} : measure_zoom_;
    analysis = analysis_knobs_;
  }
  {
    std::lock_guard lock(analysis_mutex_);
    analysis_.Set(analysis);
    FinishFrame(*frame, zoom, measuring, analysis_);
  }
  bool announce;
  {
    std::lock_guard lock(mutex_);
    announce = latest_ == nullptr;  // one announcement per frame the window has not taken
    latest_ = std::move(frame);
  }
  if (announce) emit FrameReady();
}

}  // namespace kvview
