// Math channels: a record of one channel computed sample by sample from
// one or two channels of another record.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libkvscope/instrument.h"
#include "libkvscope/math_fill.h"
#include "libkvscope/record.h"

namespace kvlayer {
namespace {

// Names are compared with lowered input, so they must be in lower case. two_sources decides
// whether channel b is checked and read at all.
struct MathOp {
  int op;
  const char* names[2];
  bool two_sources;
};

// A new operation also needs its case in FillMath, whose default branch computes gain * a +
// offset, and in ResultScale, whose default is the scale of a. The error text of
// kv_math_op_from_name lists the names by hand.
constexpr MathOp OPS[] = {
    {KV_MATH_ADD, {"add", "+"}, true},         {KV_MATH_SUBTRACT, {"subtract", "-"}, true},
    {KV_MATH_MULTIPLY, {"multiply", "*"}, true}, {KV_MATH_NEGATE, {"negate", "neg"}, false},
    {KV_MATH_SCALE, {"scale", "ax+b"}, false},
};

const MathOp* FindOp(int op) {
  for (const MathOp& o : OPS) {
    if (o.op == op) return &o;
  }
  return nullptr;
}

// The range is tested first because a shift by a negative or too large count is undefined.
bool HasChannel(const kv_record_info& info, int channel) {
  return channel >= 0 && channel < KV_CHANNELS && ((info.channel_mask >> channel) & 1u) != 0;
}

// Volts per division that shows the result: the sources' scale, their
// product for a product, the gain's share for a scaled channel.
double ResultScale(const kv_math& m, const kv_record_info& info) {
  double a = info.volts_per_div[m.a];
  switch (m.op) {
    case KV_MATH_ADD:
    case KV_MATH_SUBTRACT: return std::max(a, info.volts_per_div[m.b]);
    case KV_MATH_MULTIPLY: return a * info.volts_per_div[m.b];
    // The size of the gain counts, not its sign: 0.5 V a division with a gain of -4 gives 2. A
    // gain of 0 keeps the source's scale, since Compute divides by the result.
    case KV_MATH_SCALE: return m.gain != 0 ? a * std::fabs(m.gain) : a;
    default: return a;
  }
}

// The result record: `record`'s time axis and trigger, channel 0 only.
std::unique_ptr<kv_record> Compute(const kv_record& record, const kv_math& m, const MathOp& op) {
  auto out = std::make_unique<kv_record>();
  kv_record_info& info = out->info;
  // Everything is copied first and then the channel fields are overwritten, so the time axis and
  // trigger stay as they were.
  info = record.info;
  info.channel_mask = 1;
  const double scale = ResultScale(m, record.info);
  // Bit b is set only for two sources: otherwise m.b has not been checked and could be out of
  // range for the shift. Channels 0 and 1 give 3.
  const uint32_t sources = (1u << m.a) | (op.two_sources ? 1u << m.b : 0u);
  for (int c = 0; c < KV_CHANNELS; ++c) {
    info.volts_per_div[c] = scale;
    info.offset_v[c] = 0;
    info.probe[c] = 1;
  }
  // The result counts as over range when any of its sources was.
  info.over_range_mask = OverRangeMask(record, sources) != 0 ? 1u : 0u;
  SetOverRange(*out, info.over_range_mask);
  info.squared_mask = m.op == KV_MATH_MULTIPLY ? 1u : 0u;
  info.code_volts = scale / info.codes_per_div;
  // Worked out from the result's own info, so the scale and offset above must be set before it.
  out->position[0] = PositionCode(info, 0);
  // One pass from the sources' codes or volts to the result; a one-source
  // operation reads its source as both.
  out->volts[0].resize(info.length);
  // FillMath writes through plain pointers for info.length samples, so both arrays need their full
  // size before the call.
  out->codes[0].resize(info.length);
  // The fourth argument is codes per volt: with 32 codes a division and 2 V a division it is 16.
  FillMath(record, m, op.two_sources ? m.b : m.a, info.codes_per_div / scale, out->position[0], out.get());
  out->source = record.source;
  return out;
}

}  // namespace
}  // namespace kvlayer

extern "C" {

KVSCOPE_API void kv_math_init(kv_math* math) {
  if (math == nullptr) return;
  kv_math m{};
  m.size = sizeof m;
  m.op = KV_MATH_ADD;
  m.a = 0;
  m.b = 1;
  m.gain = 1;
  m.offset_v = 0;
  // A size of 0 is taken as the whole struct; any other size is the caller's own and is left as it
  // is.
  if (math->size == 0) math->size = sizeof *math;
  kvlayer::CopySized(math, m);
}

KVSCOPE_API int kv_math_op_from_name(const char* name, int* op) {
  if (name != nullptr && op != nullptr) {
    std::string lower = name;
    // tolower is defined only for EOF and unsigned char values, hence the parameter type.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const kvlayer::MathOp& o : kvlayer::OPS) {
      if (lower == o.names[0] || lower == o.names[1]) {
        *op = o.op;
        return KV_OK;
      }
    }
  }
  // Null arguments end here too. A null name is shown as empty, because a string cannot be built
  // from a null pointer.
  return kvlayer::FailFree(KV_ERR_ARGUMENT, std::string("no math operation named '") + (name ? name : "") +
                                                "' (add, subtract, multiply, negate, scale)");
}

KVSCOPE_API int kv_record_math(const kv_record* record, const kv_math* math, kv_record** out) {
  if (record == nullptr || math == nullptr || out == nullptr || math->size == 0) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_record_math: a null argument or a math size of 0");
  }
  kv_math m{};
  kv_math_init(&m);
  // The caller's bytes go over the defaults, so a shorter struct keeps the default for each field
  // it lacks, such as a gain of 1. The smaller of the two sizes keeps the copy within both
  // structs.
  std::memcpy(&m, math, std::min<size_t>(math->size, sizeof m));
  const kvlayer::MathOp* op = kvlayer::FindOp(m.op);
  // Gain and offset must be finite even for operations that do not use them.
  if (op == nullptr || !std::isfinite(m.gain) || !std::isfinite(m.offset_v)) {
    return kvlayer::FailFree(KV_ERR_ARGUMENT, "kv_record_math: unknown operation " + std::to_string(m.op) +
                                                  " or a gain or offset that is not a finite number");
  }
  // Channel b matters only to operations with two sources; negate and scale accept any value
  // there.
  if (!kvlayer::HasChannel(record->info, m.a) || (op->two_sources && !kvlayer::HasChannel(record->info, m.b))) {
    return kvlayer::FailFree(KV_ERR_RANGE, "kv_record_math: a source channel is not in the record");
  }
  // No allocation failure may cross the C interface as an exception. *out is set only once Compute
  // has finished, so it stays untouched on failure; on success the caller owns the record.
  try {
    *out = kvlayer::Compute(*record, m, *op).release();
  } catch (const std::bad_alloc&) {
    return KV_ERR_NO_MEMORY;
  }
  return KV_OK;
}

}  // extern "C"
