#include "cli/capture_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/capture_plot.h"
#include "cli/host.h"
#include "cli/progress.h"
#include "cli/stream_csv.h"
#include "cli/units.h"

namespace kvscope {
namespace {

constexpr size_t PLOT_WINDOW = 10240;  // a stream's plot shows its last samples

// What a stream's callback keeps: where chunks go, how many are wanted and
// why it stopped the stream, if it did.
struct StreamSink {
  const Session* session = nullptr;
  double seconds = 0;
  int format = KV_FORMAT_CSV;
  uint32_t flags = 0;
  std::string data_path;
  StreamCsv* pipe = nullptr;       // --stdout
  kv_writer* writer = nullptr;     // a file
  kv_record_info* info = nullptr;  // filled by kv_stream before the first chunk
  bool started = false;            // the output was begun with the first chunk
  uint64_t wanted = 0;             // samples per channel, known with the first chunk
  uint64_t delivered = 0;
  bool complete = false;     // all wanted samples arrived
  bool pipe_closed = false;  // the reader of stdout has gone
  std::string error;         // a write failed
  PlotSamples tail;
  Progress* progress = nullptr;
};

bool Start(StreamSink* s) {
  s->started = true;
  s->wanted = static_cast<uint64_t>(std::ceil(s->seconds * s->info->sample_rate_hz));
  s->tail.info = *s->info;
  if (s->pipe != nullptr) {
    if (s->pipe->Begin(*s->info, s->session->target.Describe())) return true;
    s->pipe_closed = BrokenPipe();
    s->error = "writing to standard output failed";
    return false;
  }
  int status = kv_writer_open(s->data_path.c_str(), s->format, s->flags, s->info, &s->writer);
  if (status != KV_OK) s->error = "cannot write " + s->data_path + ": " + kv_strerror(status);
  return status == KV_OK;
}

void KeepTail(StreamSink* s, const kv_chunk& chunk, size_t count) {
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (chunk.volts[c] == nullptr) continue;
    auto& v = s->tail.volts[c];
    v.insert(v.end(), chunk.volts[c], chunk.volts[c] + count);
    if (v.size() > 2 * PLOT_WINDOW) v.erase(v.begin(), v.end() - PLOT_WINDOW);
  }
  for (int c = 0; c < KV_CHANNELS; ++c) {
    if (!s->tail.volts[c].empty()) {
      s->tail.first = s->delivered + count - s->tail.volts[c].size();
      break;
    }
  }
}

// Takes a chunk; nonzero stops the stream (all wanted samples arrived, or
// the output failed).
int OnChunk(void* user, const kv_chunk* chunk) {
  auto* s = static_cast<StreamSink*>(user);
  if (!s->started && !Start(s)) return 1;
  kv_chunk part = *chunk;
  part.count = static_cast<size_t>(std::min<uint64_t>(chunk->count, s->wanted - s->delivered));
  bool written = s->pipe != nullptr ? s->pipe->Append(part)
                                    : kv_writer_append(s->writer, part.codes, part.count) == KV_OK;
  if (!written) {
    s->pipe_closed = s->pipe != nullptr && BrokenPipe();
    s->error = s->pipe != nullptr ? "writing to standard output failed"
                                  : "writing " + s->data_path + " failed";
    return 1;
  }
  KeepTail(s, part, part.count);
  s->delivered += part.count;
  s->progress->Update(s->delivered, s->wanted,
                      ("samples per channel, " + std::to_string(chunk->gaps) + " gap(s)").c_str());
  s->complete = s->delivered >= s->wanted;
  return s->complete ? 1 : 0;
}

// Finishes the file: what arrived is kept, even after a failure; an empty
// stream never replaces a file.
bool FinishFile(StreamSink& sink, std::string* why) {
  if (sink.writer == nullptr) return true;
  if (sink.delivered == 0) {
    kv_writer_discard(sink.writer);
    return true;
  }
  int status = kv_writer_commit(sink.writer);
  if (status != KV_OK) *why = "writing " + sink.data_path + " failed: " + kv_strerror(status);
  return status == KV_OK;
}

}  // namespace

// A roll or scan: every chunk goes to the output as it arrives. A reader that
// closes stdout ends the stream like Ctrl-C: the instrument is left out of
// roll mode and kvscope exits 0.
int CaptureStream(Session& s, int kind, int format, const std::string& prefix, double seconds) {
  const char* name = kind == KV_STREAM_ROLL ? "roll" : "scan";
  bool to_stdout = s.options.Has("stdout");
  StreamCsv pipe(stdout, s.options.Has("raw"));
  Progress progress(name);
  kv_record_info info{};
  info.size = sizeof info;
  StreamSink sink;
  sink.session = &s;
  sink.seconds = seconds;
  sink.format = format;
  sink.flags = s.options.Has("raw") ? KV_SAVE_RAW : 0;
  sink.data_path = DataPath(prefix, format);
  sink.pipe = to_stdout ? &pipe : nullptr;
  sink.info = &info;
  sink.progress = &progress;
  kv_stream_stats stats{};
  stats.size = sizeof stats;
  // The instrument's full rate bounds the delivered one: the callback stops
  // the stream once `seconds` of samples at the delivered rate arrived.
  auto most = static_cast<uint64_t>(std::ceil(seconds * s.chosen.sample_rate_hz));
  if (to_stdout) IgnoreBrokenPipe();
  CatchStopSignals(kv_abort, s.instrument->handle());
  int status = kv_stream(s.instrument->handle(), kind, most, OnChunk, &sink, &info, &stats);
  std::string why;
  bool finished = FinishFile(sink, &why);
  bool stopped_by_us = status == KV_ERR_ABORTED && (sink.complete || sink.pipe_closed);
  std::fprintf(stderr, "%s: %llu samples per channel at %s, %llu gap(s)%s\n", name,
               static_cast<unsigned long long>(sink.delivered),
               Engineering(info.sample_rate_hz, "Sa/s").c_str(),
               static_cast<unsigned long long>(stats.gaps),
               StopRequested() ? ", stopped" : sink.pipe_closed ? ", the reader closed stdout" : "");
  if (!finished) return Fail(EXIT_FAILED, why);
  if (!sink.error.empty() && !sink.pipe_closed) return Fail(EXIT_FAILED, sink.error);
  if (status != KV_OK && !stopped_by_us) {
    return Fail(EXIT_FAILED, s.instrument->Failure(status, std::string("the ") + name));
  }
  if (sink.delivered == 0) {
    return sink.pipe_closed ? EXIT_DONE
                            : Fail(EXIT_FAILED, std::string("the ") + name + " delivered no samples");
  }
  std::string png = prefix + ".png";
  if (!WritePng(RenderCapture(sink.tail, s.target.Describe()), png, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::fprintf(stderr, "wrote %s and %s\n", to_stdout ? "stdout" : sink.data_path.c_str(),
               png.c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
