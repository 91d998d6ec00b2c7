// Records: made by kv_capture or from a caller's codes, read out as volts,
// codes or time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "libkvscope/instrument.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

bool InRecord(const kv_record* record, int channel, uint64_t first, uint64_t count) {
  return record != nullptr && channel >= 0 && channel < CHANNELS &&
         ((record->info.channel_mask >> channel) & 1u) != 0 && first <= record->info.length &&
         count <= record->info.length - first;
}

constexpr int TABLE_CODES = 256;

bool IsOverRange(uint16_t code) { return code <= CODE_LOW || code >= CODE_HIGH; }


template <typename T>
int Volts(const kv_record* record, int channel, uint64_t first, uint64_t count, T* out) {
  if (out == nullptr && count > 0) return KV_ERR_ARGUMENT;
  if (!InRecord(record, channel, first, count)) return KV_ERR_RANGE;
  const kv_record_info& info = record->info;
  if (const ComputedVolts& volts = record->volts[channel]; !volts.empty()) {
    for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<T>(volts[first + i]);
    return KV_OK;
  }
  double scale = info.volts_per_div[channel] / info.codes_per_div;
  double shift = -record->position[channel] * scale;
  // Converter codes are 0..255: one table lookup a sample; larger codes of a
  // caller's record are computed.
  T table[TABLE_CODES];
  for (int code = 0; code < TABLE_CODES; ++code) table[code] = static_cast<T>(code * scale + shift);
  const uint16_t* codes = record->codes[channel].data() + first;
  // The same pass finds the over-range when it sees the whole channel.
  bool over = false;
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t code = codes[i];
    over |= IsOverRange(code);
    out[i] = code < TABLE_CODES ? table[code] : static_cast<T>(code * scale + shift);
  }
  if (first == 0 && count == info.length) NoteOverRange(*record, channel, over);
  return KV_OK;
}

}  // namespace

Codes CodesPool::Take(size_t length) {
  Codes codes;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!kept_.empty()) {
      codes = std::move(kept_.back());
      kept_.pop_back();
    }
  }
  codes.resize(length);
  return codes;
}

void CodesPool::Give(Codes codes) {
  if (codes.capacity() == 0) return;
  codes.clear();
  std::lock_guard<std::mutex> guard(mutex_);
  if (kept_.size() < MAX_KEPT) kept_.push_back(std::move(codes));
}

double PositionCode(const kv_record_info& info, int c) {
  return std::round(info.midscale_code + info.offset_v[c] / info.volts_per_div[c] * info.codes_per_div);
}

uint16_t CodeOf(const kv_record_info& info, double position, int c, double volts) {
  double code = std::round(position + volts / info.volts_per_div[c] * info.codes_per_div);
  if (!(code > CODE_LOW)) return CODE_LOW;
  return code >= CODE_HIGH ? CODE_HIGH : static_cast<uint16_t>(code);
}

void NoteOverRange(const kv_record& record, int c, bool over) {
  if (over) record.over_range_found.fetch_or(1u << c);
  record.over_range_known.fetch_or(1u << c);
}

uint32_t OverRangeMask(const kv_record& record, uint32_t channels) {
  uint32_t mask = record.info.channel_mask & channels & 0xFu;
  for (int c = 0; c < CHANNELS; ++c) {
    uint32_t bit = 1u << c;
    if ((mask & bit) == 0 || (record.over_range_known.load() & bit) != 0) continue;
    const Codes& codes = record.codes[c];
    NoteOverRange(record, c, std::any_of(codes.begin(), codes.end(), IsOverRange));
  }
  // A mask the record was made with counts too.
  return (record.over_range_found.load() | record.info.over_range_mask) & mask;
}

void SetOverRange(kv_record& record, uint32_t mask) {
  record.over_range_found = mask;
  record.over_range_known = 0xFu;
}

kv_record_info RecordInfo(const kv_record& record) {
  kv_record_info info = record.info;
  info.over_range_mask = OverRangeMask(record);
  return info;
}

}  // namespace kvlayer

extern "C" {

KVSCOPE_API int kv_record_create(const kv_record_info* info, const uint16_t* const codes[KV_CHANNELS],
                                 kv_record** out) {
  if (info == nullptr || codes == nullptr || out == nullptr || info->size == 0) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_record_create: a null argument or an info size of 0");
  }
  kv_record_info in{};
  std::memcpy(&in, info, std::min<size_t>(info->size, sizeof in));
  in.size = sizeof in;
  if ((in.channel_mask & ~0xFu) != 0 || in.channel_mask == 0 || !(in.codes_per_div > 0) ||
      !(in.sample_rate_hz > 0)) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT,
                             "kv_record_create: the info needs a channel mask of 1 to 15, codes_per_div "
                             "and sample_rate_hz above 0");
  }
  auto record = std::unique_ptr<kv_record>(new (std::nothrow) kv_record);
  if (!record) return KV_ERR_NO_MEMORY;
  if (in.averages == 0) in.averages = 1;
  for (double& factor : in.probe) {
    if (!(factor > 0)) factor = 1;
  }
  record->info = in;
  try {
    for (int c = 0; c < KV_CHANNELS; ++c) {
      if (((in.channel_mask >> c) & 1u) == 0) continue;
      if (codes[c] == nullptr || !(in.volts_per_div[c] > 0)) {
        return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_record_create: CH" + std::to_string(c + 1) +
                                                      " is in the mask without codes or a volts_per_div");
      }
      record->codes[c].assign(codes[c], codes[c] + in.length);
      record->position[c] = kvlayer::PositionCode(in, c);
    }
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  *out = record.release();
  return KV_OK;
}

KVSCOPE_API void kv_record_free(kv_record* record) {
  if (record == nullptr) return;
  if (record->pool) {
    for (auto& codes : record->codes) record->pool->Give(std::move(codes));
  }
  delete record;
}

KVSCOPE_API int kv_record_info_get(const kv_record* record, kv_record_info* out) {
  if (record == nullptr || out == nullptr) return KV_ERR_ARGUMENT;
  if (out->size == 0) out->size = kvlayer::RECORD_INFO_V1_SIZE;
  kvlayer::CopySized(out, kvlayer::RecordInfo(*record));
  return KV_OK;
}

KVSCOPE_API int kv_record_volts(const kv_record* record, int channel, uint64_t first, uint64_t count,
                                float* out) {
  return kvlayer::Volts(record, channel, first, count, out);
}

KVSCOPE_API int kv_record_volts_f64(const kv_record* record, int channel, uint64_t first,
                                    uint64_t count, double* out) {
  return kvlayer::Volts(record, channel, first, count, out);
}

KVSCOPE_API int kv_record_codes(const kv_record* record, int channel, uint64_t first, uint64_t count,
                                uint16_t* out) {
  if (out == nullptr && count > 0) return KV_ERR_ARGUMENT;
  if (!kvlayer::InRecord(record, channel, first, count)) return KV_ERR_RANGE;
  std::memcpy(out, record->codes[channel].data() + first, count * sizeof(uint16_t));
  return KV_OK;
}

KVSCOPE_API int kv_record_time(const kv_record* record, uint64_t first, uint64_t count, double* out) {
  if (record == nullptr || (out == nullptr && count > 0)) return KV_ERR_ARGUMENT;
  if (first > record->info.length || count > record->info.length - first) return KV_ERR_RANGE;
  const kv_record_info& info = record->info;
  for (uint64_t i = 0; i < count; ++i) {
    out[i] = (static_cast<double>(first + i) - info.trigger_index) / info.sample_rate_hz;
  }
  return KV_OK;
}

}  // extern "C"
