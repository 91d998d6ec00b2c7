// Roll and scan streams: every chunk to the caller's callback as it arrives,
// failed reads counted as gaps, a vanished instrument a clear failure, and
// roll mode left on every path.
#include <chrono>
#include <thread>
#include <vector>

#include "libkvscope/instrument.h"

namespace kvlayer {
namespace {

using Clock = std::chrono::steady_clock;

// Stream reads fail for this long, the instrument still answering, before the stream gives up.
constexpr auto STREAM_SILENCE = std::chrono::seconds(3);
// Pause after a read that brought nothing new, so a quiet instrument costs no CPU.
constexpr auto IDLE_PAUSE = std::chrono::milliseconds(1);
constexpr uint64_t MAX_SCAN = UINT32_MAX;

struct Loop {
  kv_instrument* h;
  uint32_t abort_epoch;  // as the call found it
  kv_chunk_fn fn;
  void* user;
  uint64_t wanted;
  kv_stream_stats stats{};
  std::array<std::vector<float>, CHANNELS> volts;
};

// Hands one chunk to the callback in codes and volts; false when it asks to stop.
bool Deliver(Loop& loop, const StreamChunk& chunk) {
  const kv_settings& s = loop.h->settings;
  const kv::InstrumentProfile& p = loop.h->profile;
  size_t count = static_cast<size_t>(std::min<uint64_t>(chunk.count, loop.wanted - loop.stats.samples));
  kv_chunk out{};
  out.first = loop.stats.samples;
  out.count = count;
  out.gaps = loop.stats.gaps;
  for (int c = 0; c < CHANNELS; ++c) {
    if (chunk.codes[c] == nullptr) continue;
    double scale = s.channel[c].volts_per_div / p.codes_per_division;
    double shift = -loop.h->steps.position[c] * scale;
    loop.volts[c].resize(count);
    for (size_t i = 0; i < count; ++i) {
      loop.volts[c][i] = static_cast<float>(chunk.codes[c][i] * scale + shift);
    }
    out.codes[c] = chunk.codes[c];
    out.volts[c] = loop.volts[c].data();
  }
  loop.stats.samples += count;
  return loop.fn(loop.user, &out) == 0;
}

int Run(Loop& loop, std::string* detail) {
  Driver& d = *loop.h->driver;
  auto last_good = Clock::now();
  while (loop.stats.samples < loop.wanted) {
    if (loop.h->abort_epoch.load() != loop.abort_epoch) return KV_OK;
    StreamChunk chunk;
    int status = d.StreamRead(&chunk, detail);
    if (status == KV_ERR_GONE || status == KV_ERR_TIMEOUT) {  // gone, or not answering: no use asking again
      *detail += " (after " + std::to_string(loop.stats.samples) + " samples)";
      return status;
    }
    if (status != KV_OK) {
      ++loop.stats.gaps;
      if (Clock::now() - last_good > STREAM_SILENCE) {
        *detail = "the instrument delivered nothing for 3 s: " + *detail;
        return KV_ERR_TIMEOUT;
      }
      continue;
    }
    last_good = Clock::now();
    if (chunk.count == 0) {
      std::this_thread::sleep_for(IDLE_PAUSE);
      continue;
    }
    if (!Deliver(loop, chunk)) {
      *detail = "the stream's callback stopped it";
      return KV_ERR_ABORTED;
    }
  }
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_stream(kv_instrument* instrument, int kind, uint64_t samples, kv_chunk_fn fn,
                          void* user, kv_record_info* info, kv_stream_stats* stats) {
  using namespace kvlayer;
  if (instrument == nullptr || fn == nullptr) return KV_ERR_ARGUMENT;
  uint32_t abort_epoch = instrument->abort_epoch.load();
  kvlayer::Operation operation(instrument);
  Loop loop{instrument, abort_epoch, fn, user, samples, {}, {}};
  loop.stats.size = sizeof loop.stats;
  auto finish = [&](int status, const std::string& detail) {
    if (stats != nullptr) {
      if (stats->size == 0) stats->size = sizeof *stats;
      CopySized(stats, loop.stats);
    }
    return status == KV_OK ? KV_OK : Fail(instrument, status, detail);
  };
  if (kind != KV_STREAM_ROLL && kind != KV_STREAM_SCAN) {
    return finish(KV_ERR_ARGUMENT, "kv_stream: kind must be KV_STREAM_ROLL or KV_STREAM_SCAN");
  }
  bool roll = kind == KV_STREAM_ROLL;
  if (!roll && (samples == 0 || samples > MAX_SCAN)) {
    return finish(KV_ERR_RANGE, "kv_stream: a scan holds 1 to " + std::to_string(MAX_SCAN) +
                                    " samples per channel");
  }
  std::string detail;
  const DriverCaps& caps = instrument->driver->caps();
  if (int status = Offered(caps.streams, caps, "roll and scan", &detail); status != KV_OK) {
    return finish(status, detail);
  }
  // A scan is one record of `samples` from its start; a roll has no record.
  InstrumentSettings steps = instrument->steps;
  steps.trigger_position = 0;
  steps.length = roll ? 1024 : static_cast<uint32_t>(samples);
  instrument->applied = false;  // the next capture sends its own settings again
  if (int status = instrument->driver->Apply(steps, &detail); status != KV_OK) {
    return finish(status, detail);
  }
  if (info != nullptr) {
    kv_record_info meta = InfoOf(instrument, roll ? 1 : 2);
    meta.length = samples;
    if (info->size == 0) info->size = kvlayer::RECORD_INFO_V1_SIZE;
    CopySized(info, meta);
  }
  int status = instrument->driver->StreamBegin(roll ? StreamKind::ROLL : StreamKind::SCAN, &detail);
  if (status == KV_OK) status = Run(loop, &detail);
  std::string end_detail;
  int ended = instrument->driver->StreamEnd(&end_detail);
  if (status == KV_OK && ended != KV_OK) {
    status = ended;
    detail = end_detail;
  }
  return finish(status, detail);
}

}  // extern "C"
