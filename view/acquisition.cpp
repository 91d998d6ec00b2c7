#include "view/acquisition.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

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

// A frame of `record`: the codes of each channel and its measurements.
std::shared_ptr<Frame> FrameOf(kv_record* record) {
  auto frame = std::make_shared<Frame>();
  frame->record = std::shared_ptr<const kv_record>(record, [](const kv_record* r) {
    kv_record_free(const_cast<kv_record*>(r));
  });
  frame->info.size = sizeof frame->info;
  if (kv_record_info_get(record, &frame->info) != KV_OK) return nullptr;
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!(frame->info.channel_mask >> c & 1)) continue;
    frame->codes[c].resize(frame->info.length);
    if (kv_record_codes(record, c, 0, frame->info.length, frame->codes[c].data()) != KV_OK) {
      frame->codes[c].clear();
      continue;
    }
    frame->measurements[c].size = sizeof(kv_measurements);
    frame->measured[c] = kv_measure(record, c, &frame->measurements[c]) == KV_OK;
  }
  frame->strip = frame->info.streamed != 0;
  return frame;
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
    return FrameOf(record);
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
  {
    std::lock_guard lock(finish_mutex_);
    finish_wake_.notify_all();
  }
  if (finisher_.joinable()) finisher_.join();
  kv_record_free(unfinished_);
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
  emit ModeChanged(mode);
  Wake();
}

void Acquisition::Force() {
  std::lock_guard lock(handle_mutex_);
  if (instrument_ && busy_) kv_force(instrument_);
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

void Acquisition::Wake() {
  wake_.notify_all();
  std::lock_guard lock(handle_mutex_);
  if (instrument_ && busy_) kv_abort(instrument_);
}

bool Acquisition::Interrupted() const {
  std::lock_guard lock(mutex_);
  return quit_ || knobs_dirty_ || !jobs_.empty() || mode_ == RunMode::STOPPED;
}

void Acquisition::Pause(double seconds) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                 [this] { return quit_ || knobs_dirty_ || !jobs_.empty(); });
}

void Acquisition::Loop() {
  double last_frame = 0, last_poll = 0;
  while (!quit_) {
    if (!instrument_ && !Open()) {
      Pause(RECONNECT_S);
      continue;
    }
    RunJobs();
    if (instrument_) ApplyKnobs();
    if (!instrument_ || quit_) continue;
    if (mode_ == RunMode::STOPPED) {
      if (Now() - last_poll >= STOPPED_POLL_S) {
        last_poll = Now();
        int state = 0;
        const int status = kv_get_state(instrument_, &state);
        if (status == KV_ERR_GONE) Drop(LastError(instrument_, status));
      }
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::duration<double>(STOPPED_POLL_S), [this] {
        return quit_ || knobs_dirty_ || !jobs_.empty() || mode_ != RunMode::STOPPED;
      });
      continue;
    }
    Knobs knobs;
    {
      std::lock_guard lock(mutex_);
      knobs = knobs_;
    }
    if (knobs.roll) {
      Roll(knobs);
      continue;
    }
    // Records no faster than the screen shows them: the rest is idle time.
    const double wait = MIN_FRAME_S - (Now() - last_frame);
    if (wait > 0) Pause(wait);
    last_frame = Now();
    CaptureOnce();
  }
}

bool Acquisition::Open() {
  const std::string address = wanted_address_.empty() ? FirstInstrument() : wanted_address_;
  if (address.empty()) {
    emit Lost(tr("No instrument found: waiting for one to appear"));
    return false;
  }
  kv_open_options options{};
  kv_open_options_init(&options);
  options.lock_wait_s = LOCK_WAIT_S;
  kv_instrument* instrument = nullptr;
  const int status = kv_open_with(address.c_str(), &options, &instrument);
  if (status != KV_OK) {
    emit Lost(tr("%1: %2").arg(QString::fromStdString(address), kv_strerror(status)));
    return false;
  }
  {
    std::lock_guard lock(handle_mutex_);
    instrument_ = instrument;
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
    if (!knobs_dirty_) return;
    knobs_dirty_ = false;
    knobs = knobs_;
  }
  const kv_settings wanted = ToSettings(knobs);
  kv_settings chosen{};
  chosen.size = sizeof chosen;
  const int status = kv_set_settings(instrument_, &wanted, &chosen);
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
    job(instrument_);
  }
}

void Acquisition::CaptureOnce() {
  kv_record* record = nullptr;
  busy_ = true;
  const int status = kv_capture(instrument_, &record);
  busy_ = false;
  if (status == KV_OK) {
    Finish(record);
    RunMode single = RunMode::SINGLE;
    if (mode_.compare_exchange_strong(single, RunMode::STOPPED)) emit ModeChanged(RunMode::STOPPED);
  } else if (status == KV_ERR_GONE) {
    Drop(LastError(instrument_, status));
  } else if (status != KV_ERR_ABORTED) {
    // Anything else (no trigger in time, lost data) is shown and tried again.
    emit SettingsRefused(LastError(instrument_, status));
    Pause(RECONNECT_S);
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
  busy_ = true;
  const int status =
      kv_stream(instrument_, KV_STREAM_ROLL, ROLL_SAMPLES, on_chunk, &start, &strip.info, &stats);
  busy_ = false;
  if (status == KV_ERR_GONE) {
    Drop(LastError(instrument_, status));
  } else if (status != KV_OK && status != KV_ERR_ABORTED) {
    emit SettingsRefused(LastError(instrument_, status));
    Pause(RECONNECT_S);
  }
}

void Acquisition::Finish(kv_record* record) {
  kv_record* dropped;
  {
    std::lock_guard lock(finish_mutex_);
    // A record still waiting is older than this one and would never be seen.
    dropped = std::exchange(unfinished_, record);
  }
  kv_record_free(dropped);
  finish_wake_.notify_one();
}

void Acquisition::FinishLoop() {
  for (;;) {
    kv_record* record;
    {
      std::unique_lock lock(finish_mutex_);
      finish_wake_.wait(lock, [this] { return quit_ || unfinished_ != nullptr; });
      if (quit_) return;
      record = std::exchange(unfinished_, nullptr);
    }
    if (auto frame = FrameOf(record)) Publish(std::move(frame));
  }
}

void Acquisition::Publish(std::shared_ptr<Frame> frame) {
  bool announce;
  {
    std::lock_guard lock(mutex_);
    announce = latest_ == nullptr;  // one announcement per frame the window has not taken
    latest_ = std::move(frame);
  }
  if (announce) emit FrameReady();
}

}  // namespace kvview
