#include "cli/capture_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/capture_plot.h"
#include "cli/host.h"
#include "cli/progress.h"
#include "cli/units.h"

namespace kvscope {
namespace {

constexpr size_t PLOT_WINDOW = 10240;  // a stream's plot shows its last samples

// What a stream's callback keeps: where chunks go, how many are wanted and
// why it stopped the stream, if it did.
struct StreamSink {
  double seconds = 0;
  int format = KV_FORMAT_CSV;
  uint32_t flags = 0;
  std::string data_path;
  bool to_stdout = false;          // --stdout: CSV through WriteStdout
  kv_writer* writer = nullptr;     // the file or stdout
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

std::string OutputName(const StreamSink& s) { return s.to_stdout ? "standard output" : s.data_path; }

// The layer's CSV to stdout, each piece flushed at once; a reader that has
// gone fails the write, which stops the stream.
int WriteStdout(void* user, const void* data, size_t size) {
  if (WriteNow(stdout, data, size)) return 0;
  static_cast<StreamSink*>(user)->pipe_closed = BrokenPipe();
  return 1;
}

bool Start(StreamSink* s) {
  s->started = true;
  s->wanted = static_cast<uint64_t>(std::ceil(s->seconds * s->info->sample_rate_hz));
  s->tail.info = *s->info;
  int status = s->to_stdout
                   ? kv_writer_open_callback(KV_FORMAT_CSV, s->flags, s->info, WriteStdout, s, &s->writer)
                   : kv_writer_open(s->data_path.c_str(), s->format, s->flags, s->info, &s->writer);
  if (status != KV_OK) s->error = "cannot write " + OutputName(*s) + ": " + kv_strerror(status);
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
  if (kv_writer_append(s->writer, part.codes, part.count) != KV_OK) {
    s->error = "writing " + OutputName(*s) + " failed";
    return 1;
  }
  KeepTail(s, part, part.count);
  s->delivered += part.count;
  s->progress->Update(s->delivered, s->wanted,
                      ("samples per channel, " + std::to_string(chunk->gaps) + " gap(s)").c_str());
  s->complete = s->delivered >= s->wanted;
  return s->complete ? 1 : 0;
}

// Finishes the output: what arrived is kept, even after a failure; an empty
// stream never replaces a file, and stdout gets nothing more once a write to
// it failed. A reader that goes before the end is no failure.
bool FinishOutput(StreamSink& sink, std::string* why) {
  if (sink.writer == nullptr) return true;
  if (sink.delivered == 0 || (sink.to_stdout && !sink.error.empty())) {
    kv_writer_discard(sink.writer);
    return true;
  }
  int status = kv_writer_commit(sink.writer);
  if (status == KV_OK || sink.pipe_closed) return true;
  *why = "writing " + OutputName(sink) + " failed: " + kv_strerror(status);
  return false;
}

}  // namespace

// A roll or scan: every chunk goes to the output as it arrives. A reader that
// closes stdout ends the stream like Ctrl-C: the instrument is left out of
// roll mode and kvscope exits 0.
int CaptureStream(Session& s, int kind, int format, const std::string& prefix, double seconds) {
  const char* name = kind == KV_STREAM_ROLL ? "roll" : "scan";
  bool to_stdout = s.options.Has("stdout");
  Progress progress(name);
  kv_record_info info{};
  info.size = sizeof info;
  StreamSink sink;
  sink.seconds = seconds;
  sink.format = format;
  sink.flags = s.options.Has("raw") ? KV_SAVE_RAW : 0;
  sink.data_path = DataPath(prefix, format);
  sink.to_stdout = to_stdout;
  sink.info = &info;
  sink.progress = &progress;
  kv_stream_stats stats{};
  stats.size = sizeof stats;
  // The instrument's full rate bounds the delivered one: the callback stops
  // the stream once `seconds` of samples at the delivered rate arrived.
  auto most = static_cast<uint64_t>(std::ceil(seconds * s.chosen.sample_rate_hz));
  if (to_stdout) IgnoreBrokenPipe();
  AbortOnStop(s.instrument->handle());
  int status = kv_stream(s.instrument->handle(), kind, most, OnChunk, &sink, &info, &stats);
  std::string why;
  bool finished = FinishOutput(sink, &why);
  bool stopped_by_us = status == KV_ERR_ABORTED && (sink.complete || sink.pipe_closed);
  // The summary of a stream that ran; one refused at once (info never
  // filled) has only its failure to say.
  if (info.sample_rate_hz > 0) {
    std::fprintf(stderr, "%s: %llu samples per channel at %s, %llu gap(s)%s\n", name,
                 static_cast<unsigned long long>(sink.delivered),
                 Engineering(info.sample_rate_hz, "Sa/s").c_str(),
                 static_cast<unsigned long long>(stats.gaps),
                 StopRequested() ? ", stopped" : sink.pipe_closed ? ", the reader closed stdout" : "");
  }
  if (!finished) return Fail(EXIT_FAILED, why);
  if (!sink.error.empty() && !sink.pipe_closed) return Fail(EXIT_FAILED, sink.error);
  if (status != KV_OK && !stopped_by_us) {
    return Fail(EXIT_FAILED, s.instrument->Failure(status, std::string("the ") + name));
  }
  if (sink.delivered == 0) {
    return sink.pipe_closed ? EXIT_DONE
                            : Fail(EXIT_FAILED, std::string("the ") + name + " delivered no samples");
  }
  if (prefix.empty()) return EXIT_DONE;  // stdout only: no plot was asked for
  std::string png = prefix + ".png";
  if (!WritePng(RenderCapture(sink.tail, s.target.Describe()), png, &why)) {
    return Fail(EXIT_FAILED, why);
  }
  std::fprintf(stderr, "wrote %s and %s\n", to_stdout ? "stdout" : sink.data_path.c_str(),
               png.c_str());
  return EXIT_DONE;
}

}  // namespace kvscope
