// Files of records and streams, in every format, each written under a
// temporary name created exclusively beside the target and renamed into
// place only when complete; streams in the text formats also to a caller's
// callback.
#include <algorithm>
#include <cstring>

#include "hostio/hostio.h"
#include "libkvscope/instrument_lock.h"
#include "libkvscope/instrument.h"
#include "libkvscope/layout.h"
#include "libkvscope/record.h"

struct kv_writer {
  std::unique_ptr<kvhost::OutputFile> file;  // null when the bytes go to a callback
  kvlayer::Layout layout;
  std::unique_ptr<kvlayer::FormatWriter> writer;
  uint32_t over_range = 0;
};

namespace kvlayer {
namespace {

// Each format has one of two makers: `text` for the formats written front to
// back (to a file or a callback), `file` for those that rewrite their header.
struct FormatName {
  int format;
  const char* name;
  std::unique_ptr<FormatWriter> (*text)(const Layout& layout, std::unique_ptr<Output> out);
  std::unique_ptr<FormatWriter> (*file)(const Layout& layout, FILE* out);
};
constexpr FormatName FORMATS[] = {
    {KV_FORMAT_CSV, "csv", MakeCsvWriter, nullptr},   {KV_FORMAT_NPY, "npy", nullptr, MakeNpyWriter},
    {KV_FORMAT_WAV, "wav", nullptr, MakeWavWriter},   {KV_FORMAT_JSON, "json", MakeJsonWriter, nullptr},
    {KV_FORMAT_SR, "sr", nullptr, MakeSrWriter},
};

const FormatName* Find(int format) {
  for (const FormatName& f : FORMATS) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

constexpr uint16_t CODE_HIGH = 255;

uint32_t OverRange(const Layout& l, const Blocks& blocks, size_t count) {
  uint32_t mask = 0;
  for (int c : l.channels) {
    const uint16_t* codes = blocks[c];
    if (std::any_of(codes, codes + count, [](uint16_t code) { return code == 0 || code >= CODE_HIGH; })) {
      mask |= 1u << c;
    }
  }
  return mask;
}

bool ValidInfo(const kv_record_info& info) {
  return (info.channel_mask & ~0xFu) == 0 && info.channel_mask != 0 && info.sample_rate_hz > 0 &&
         info.codes_per_div > 0;
}
constexpr const char* BAD_INFO = "the record info needs channels, a sample rate and a scale";

// The caller's record info as this build's struct, whatever size it was compiled with.
kv_record_info SizedInfo(const kv_record_info& info) {
  kv_record_info in{};
  std::memcpy(&in, &info, std::min<size_t>(info.size, sizeof in));
  in.size = sizeof in;
  return in;
}

int Open(const char* path, int format, uint32_t flags, const kv_record_info& info,
         const std::string& source, std::unique_ptr<kv_writer>* out) {
  const FormatName* f = Find(format);
  if (path == nullptr || f == nullptr) {
    return FailFree(KV_ERR_ARGUMENT, "a null path or an unknown format " + std::to_string(format));
  }
  if (!ValidInfo(info)) return FailFree(KV_ERR_ARGUMENT, BAD_INFO);
  auto w = std::make_unique<kv_writer>();
  std::string detail;
  w->file = kvhost::OutputFile::Create(path, &detail);
  if (!w->file) return FailFree(KV_ERR_IO, detail);
  w->layout = Layout::Of(info, flags, source);
  FILE* stream = w->file->stream();
  w->writer = f->text != nullptr ? f->text(w->layout, FileOutput(stream)) : f->file(w->layout, stream);
  if (!w->writer->Begin(&detail)) return FailFree(KV_ERR_IO, detail + " (" + path + ")");
  *out = std::move(w);
  return KV_OK;
}

int OpenCallback(int format, uint32_t flags, const kv_record_info& info, kv_write_fn write, void* user,
                 std::unique_ptr<kv_writer>* out) {
  const FormatName* f = Find(format);
  if (write == nullptr || f == nullptr) {
    return FailFree(KV_ERR_ARGUMENT, "a null write callback or an unknown format " + std::to_string(format));
  }
  if (f->text == nullptr) {
    return FailFree(KV_ERR_UNSUPPORTED, std::string("a ") + f->name +
                                            " file rewrites its header at the end: it needs a path, "
                                            "a callback takes csv or json");
  }
  if (!ValidInfo(info)) return FailFree(KV_ERR_ARGUMENT, BAD_INFO);
  auto w = std::make_unique<kv_writer>();
  w->layout = Layout::Of(info, flags, "");
  w->writer = f->text(w->layout, CallbackOutput(write, user));
  std::string detail;
  if (!w->writer->Begin(&detail)) return FailFree(KV_ERR_IO, detail);
  *out = std::move(w);
  return KV_OK;
}

int Commit(kv_writer* w) {
  std::string detail;
  if (!w->writer->Finish(w->over_range, &detail) || (w->file && !w->file->Commit(&detail))) {
    return FailFree(KV_ERR_IO, detail);
  }
  return KV_OK;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_format_from_name(const char* name, int* format) {
  if (name == nullptr || format == nullptr) return KV_ERR_ARGUMENT;
  std::string text = name;
  if (auto dot = text.rfind('.'); dot != std::string::npos) text = text.substr(dot + 1);
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const kvlayer::FormatName& f : kvlayer::FORMATS) {
    if (text == f.name) {
      *format = f.format;
      return KV_OK;
    }
  }
  return kvlayer::FailFree(KV_ERR_ARGUMENT, "no format named '" + text.substr(0, 40) + "' (csv, npy, wav, json, sr)");
}

KVSCOPE_API int kv_record_save(const kv_record* record, const char* path, int format, uint32_t flags) {
  if (record == nullptr) return KV_ERR_ARGUMENT;
  std::unique_ptr<kv_writer> w;
  kv_record_info info = kvlayer::RecordInfo(*record);
  if (int status = kvlayer::Open(path, format, flags, info, record->source, &w); status != KV_OK) {
    return status;
  }
  kvlayer::Blocks blocks{};
  kvlayer::VoltBlocks volts{};
  for (int c : w->layout.channels) {
    blocks[c] = record->codes[c].data();
    if (!record->volts[c].empty()) volts[c] = record->volts[c].data();
  }
  std::string detail;
  if (!w->writer->AppendVolts(blocks, volts, record->info.length, &detail)) {
    return kvlayer::FailFree(KV_ERR_IO, detail);
  }
  w->over_range = info.over_range_mask;
  return kvlayer::Commit(w.get());
}

KVSCOPE_API int kv_writer_open(const char* path, int format, uint32_t flags, const kv_record_info* info,
                               kv_writer** out) {
  if (info == nullptr || out == nullptr || info->size == 0) return KV_ERR_ARGUMENT;
  std::unique_ptr<kv_writer> w;
  if (int status = kvlayer::Open(path, format, flags, kvlayer::SizedInfo(*info), "", &w); status != KV_OK) {
    return status;
  }
  *out = w.release();
  return KV_OK;
}

KVSCOPE_API int kv_writer_open_callback(int format, uint32_t flags, const kv_record_info* info,
                                        kv_write_fn write, void* user, kv_writer** out) {
  if (info == nullptr || out == nullptr || info->size == 0) return KV_ERR_ARGUMENT;
  std::unique_ptr<kv_writer> w;
  int status = kvlayer::OpenCallback(format, flags, kvlayer::SizedInfo(*info), write, user, &w);
  if (status != KV_OK) return status;
  *out = w.release();
  return KV_OK;
}

KVSCOPE_API int kv_writer_append(kv_writer* writer, const uint16_t* const codes[KV_CHANNELS], size_t count) {
  if (writer == nullptr || codes == nullptr) return KV_ERR_ARGUMENT;
  kvlayer::Blocks blocks{};
  for (int c : writer->layout.channels) {
    if (codes[c] == nullptr && count > 0) {
      return kvlayer::FailFree(KV_ERR_ARGUMENT, "CH" + std::to_string(c + 1) + " is in the file but has no codes");
    }
    blocks[c] = codes[c];
  }
  std::string detail;
  if (!writer->writer->Append(blocks, count, &detail)) return kvlayer::FailFree(KV_ERR_IO, detail);
  writer->over_range |= kvlayer::OverRange(writer->layout, blocks, count);
  return KV_OK;
}

KVSCOPE_API int kv_writer_commit(kv_writer* writer) {
  if (writer == nullptr) return KV_ERR_ARGUMENT;
  std::unique_ptr<kv_writer> owned(writer);
  return kvlayer::Commit(writer);
}

KVSCOPE_API void kv_writer_discard(kv_writer* writer) { delete writer; }

}  // extern "C"
