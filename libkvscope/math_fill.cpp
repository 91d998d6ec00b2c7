// Math channel samples. A source of converter codes has at most 256 volts
// values, so each result sample depends only on its pair of source codes:
// for a long record every pair's volts and code are worked out once and
// each sample is a lookup. Codes above 255 and computed volts go sample by
// sample. Both paths apply the same float operation and the same rounding
// to a code, so they give the same bits.
#include "libkvscope/math_fill.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "libkvscope/record.h"

namespace kvlayer {
namespace {

constexpr uint32_t TABLE_CODES = 256;
constexpr double CODE_HIGH = 255;
// Samples looked at together for codes above the table's.
constexpr size_t BLOCK = 4096;

// A source channel's volts read sample by sample as kv_record_volts gives
// them: its computed volts, or its codes through a table of each code's volts.
class SourceVolts {
 public:
  SourceVolts(const kv_record& record, int channel)
      : volts_(record.volts[channel].empty() ? nullptr : record.volts[channel].data()),
        codes_(record.codes[channel].data()),
        scale_(record.info.volts_per_div[channel] / record.info.codes_per_div),
        shift_(-record.position[channel] * scale_) {
    for (uint32_t code = 0; code < TABLE_CODES; ++code) table_[code] = Computed(code);
  }
  float operator[](size_t i) const {
    if (volts_ != nullptr) return volts_[i];
    uint16_t code = codes_[i];
    return code < TABLE_CODES ? table_[code] : Computed(code);
  }
  // Volts of a code below 256.
  float Table(uint32_t code) const { return table_[code]; }
  // The codes, or null for a channel of computed volts.
  const uint16_t* codes() const { return volts_ != nullptr ? nullptr : codes_; }

 private:
  float Computed(uint32_t code) const { return static_cast<float>(code * scale_ + shift_); }
  const float* volts_;
  const uint16_t* codes_;
  double scale_, shift_;
  float table_[TABLE_CODES];
};

// The code of `volts` on the result's scale: `to_code` codes a volt around `position`.
struct ToCode {
  double to_code, position;
  uint16_t operator()(float volts) const {
    double code = position + volts * to_code + 0.5;
    return code <= 0 ? 0 : code >= CODE_HIGH ? static_cast<uint16_t>(CODE_HIGH) : static_cast<uint16_t>(code);
  }
};

// The result's arrays and how its volts become codes.
struct Result {
  float* volts;
  uint16_t* codes;
  ToCode to_code;
};

template <typename Apply>
void FillSamples(const SourceVolts& a, const SourceVolts& b, Apply apply, size_t from, size_t to,
                 const Result& out) {
  for (size_t i = from; i < to; ++i) {
    float v = apply(a[i], b[i]);
    out.volts[i] = v;
    out.codes[i] = out.to_code(v);
  }
}

// The result of each source code `a` (and `b`, when two) below 256, at
// a * 256 + b: its volts' bits in the low 32 bits and its code above them,
// so that a sample takes one load from the table.
using PairTable = std::unique_ptr<uint64_t[]>;

uint64_t PairEntry(float volts, uint16_t code) {
  return static_cast<uint64_t>(code) << 32 | std::bit_cast<uint32_t>(volts);
}

// The lowest and highest code of a run of samples.
struct CodeSpan {
  uint16_t lowest = UINT16_MAX, highest = 0;
  void Add(const CodeSpan& other) {
    lowest = std::min(lowest, other.lowest);
    highest = std::max(highest, other.highest);
  }
};

// Compared as signed 16-bit numbers offset by 32768, which every vector unit
// orders in one instruction.
CodeSpan SpanOf(const uint16_t* codes, size_t from, size_t to) {
  constexpr uint16_t SIGN = 0x8000;
  int16_t low = INT16_MAX, high = INT16_MIN;
  for (size_t i = from; i < to; ++i) {
    int16_t code = static_cast<int16_t>(codes[i] ^ SIGN);
    low = std::min(low, code);
    high = std::max(high, code);
  }
  return {static_cast<uint16_t>(low ^ SIGN), static_cast<uint16_t>(high ^ SIGN)};
}

// Entries for the codes the sources hold (`a`'s and `b`'s spans, below 256);
// the others are left unset, as no sample reads them.
template <typename Apply>
PairTable MakePairs(const SourceVolts& a, const SourceVolts& b, bool two, CodeSpan span_a, CodeSpan span_b,
                    Apply apply, ToCode to_code) {
  const uint32_t columns = two ? TABLE_CODES : 1;
  PairTable table = std::make_unique_for_overwrite<uint64_t[]>(TABLE_CODES * columns);
  if (!two) span_b = {0, 0};
  for (uint32_t x = span_a.lowest; x <= span_a.highest; ++x) {
    for (uint32_t y = span_b.lowest; y <= span_b.highest; ++y) {
      // A one-source operation reads its source as both.
      float v = apply(a.Table(x), two ? b.Table(y) : a.Table(x));
      table[x * columns + y] = PairEntry(v, to_code(v));
    }
  }
  return table;
}

template <bool TWO>
void LookUp(const uint16_t* a, const uint16_t* b, const PairTable& table, size_t from, size_t to,
            const Result& out) {
  for (size_t i = from; i < to; ++i) {
    uint64_t entry = table[TWO ? static_cast<uint32_t>(a[i]) << 8 | b[i] : a[i]];
    out.volts[i] = std::bit_cast<float>(static_cast<uint32_t>(entry));
    out.codes[i] = static_cast<uint16_t>(entry >> 32);
  }
}

// Through the pair table where the record is longer than the table (so
// working it out costs at most about a sample each) and the sources are
// codes: first each block's codes, to find the blocks of codes below 256
// and the table entries they need, then the samples.
template <typename Apply>
void FillWith(const SourceVolts& a, const SourceVolts& b, bool two, Apply apply, size_t length,
              const Result& out) {
  const size_t table_size = two ? TABLE_CODES * TABLE_CODES : TABLE_CODES;
  const uint16_t *codes_a = a.codes(), *codes_b = b.codes();
  if (length < table_size || codes_a == nullptr || codes_b == nullptr) {
    return FillSamples(a, b, apply, 0, length, out);
  }
  const size_t blocks = (length + BLOCK - 1) / BLOCK;
  std::vector<bool> in_table(blocks);
  CodeSpan span_a, span_b;
  for (size_t block = 0; block < blocks; ++block) {
    const size_t from = block * BLOCK, to = std::min(from + BLOCK, length);
    CodeSpan block_a = SpanOf(codes_a, from, to), block_b = two ? SpanOf(codes_b, from, to) : block_a;
    in_table[block] = block_a.highest < TABLE_CODES && block_b.highest < TABLE_CODES;
    if (!in_table[block]) continue;
    span_a.Add(block_a);
    span_b.Add(block_b);
  }
  const PairTable table = MakePairs(a, b, two, span_a, span_b, apply, out.to_code);
  for (size_t block = 0; block < blocks; ++block) {
    const size_t from = block * BLOCK, to = std::min(from + BLOCK, length);
    if (!in_table[block]) {
      FillSamples(a, b, apply, from, to, out);
    } else if (two) {
      LookUp<true>(codes_a, codes_b, table, from, to, out);
    } else {
      LookUp<false>(codes_a, codes_a, table, from, to, out);
    }
  }
}

}  // namespace

void FillMath(const kv_record& record, const kv_math& math, int b, double to_code, double position,
              kv_record* out) {
  auto source_a = std::make_unique<SourceVolts>(record, math.a);
  auto source_b = std::make_unique<SourceVolts>(record, b);
  const SourceVolts &x = *source_a, &y = *source_b;
  const float gain = static_cast<float>(math.gain), offset = static_cast<float>(math.offset_v);
  const size_t length = out->info.length;
  const Result result{out->volts[0].data(), out->codes[0].data(), ToCode{to_code, position}};
  switch (math.op) {
    case KV_MATH_ADD: return FillWith(x, y, true, [](float p, float q) { return p + q; }, length, result);
    case KV_MATH_SUBTRACT: return FillWith(x, y, true, [](float p, float q) { return p - q; }, length, result);
    case KV_MATH_MULTIPLY: return FillWith(x, y, true, [](float p, float q) { return p * q; }, length, result);
    case KV_MATH_NEGATE: return FillWith(x, y, false, [](float p, float) { return -p; }, length, result);
    default:
      return FillWith(x, y, false, [gain, offset](float p, float) { return gain * p + offset; }, length, result);
  }
}

}  // namespace kvlayer
