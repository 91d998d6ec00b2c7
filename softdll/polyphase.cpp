// Integer-factor resampling by a polyphase filter bank built per call.
//
// Output j = trigger + factor * q + r (0 <= r < factor) lies at source time
// trigger + phase + q + r / factor. For a given r the fractional part of that
// time is the same for every q, so each phase r has one row of weights, and
// block q of factor outputs reads the same run of source samples for every
// r: out[q][r] = sum over c of x[q + c] * bank[c][r].
#include "softdll/polyphase.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

namespace kvsoft {
namespace {

constexpr int SINC_HALF_WIDTH = 8;  // source samples on each side of the output
constexpr int LINEAR_HALF_WIDTH = 1;
constexpr int SINC_COLUMNS = 2 * SINC_HALF_WIDTH + 1;
constexpr int LINEAR_COLUMNS = 2 * LINEAR_HALF_WIDTH + 1;
constexpr float SAMPLE_MAX = 255.0f;
constexpr uint32_t COLUMN_BLOCK = 16;  // phases of one block computed together
constexpr uint32_t ROW_BLOCK = 16;     // blocks of one phase computed together
constexpr double PI = std::numbers::pi;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) --q;
  return q;
}

// sin(x)/x tapered by a Blackman window spanning the filter's half width.
double SincWeight(double d) {
  const double x = PI * d / SINC_HALF_WIDTH;
  const double window = 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
  const double sinc = d == 0 ? 1.0 : std::sin(PI * d) / (PI * d);
  return sinc * window;
}

double LinearWeight(double d) { return std::max(0.0, 1.0 - std::fabs(d)); }

// Weights of all phases: bank[c * factor + r]. The columns are one more than
// the taps because phases whose time passes the next source sample use the
// run shifted by one.
struct Bank {
  Kernel kernel;
  int half_width;
  int columns;
  uint32_t factor;
  std::vector<float> weights;
};

void FillBank(Bank& bank, double phase_fraction) {
  double row[SINC_COLUMNS];
  for (uint32_t r = 0; r < bank.factor; ++r) {
    const double time = phase_fraction + static_cast<double>(r) / bank.factor;
    const int shift = time >= 1.0 ? 1 : 0;
    const double fraction = time - shift;
    std::fill(row, row + bank.columns, 0.0);
    double sum = 0;
    for (int k = 1 - bank.half_width; k <= bank.half_width; ++k) {
      const double d = fraction - k;
      const double w = bank.kernel == Kernel::SINC ? SincWeight(d) : LinearWeight(d);
      row[shift + k + bank.half_width - 1] = w;
      sum += w;
    }
    // Rows sum to one so a constant input comes out unchanged.
    for (int c = 0; c < bank.columns; ++c) {
      bank.weights[c * bank.factor + r] = static_cast<float>(row[c] / sum);
    }
  }
}

uint16_t ToSample(float y) {
  y = std::min(std::max(y, 0.0f), SAMPLE_MAX);
  return static_cast<uint16_t>(static_cast<int32_t>(y + 0.5f));
}

float Tap(const float* x, const Bank& bank, uint32_t r) {
  float acc = 0;
  for (int c = 0; c < bank.columns; ++c) acc += x[c] * bank.weights[c * bank.factor + r];
  return acc;
}

// One whole block of factor outputs, phases side by side (factor >= 16).
template <int COLUMNS>
void ColumnBlock(const float* x, const Bank& bank, uint16_t* out) {
  const uint32_t factor = bank.factor;
  const float* weights = bank.weights.data();
  uint32_t r0 = 0;
  for (; r0 + COLUMN_BLOCK <= factor; r0 += COLUMN_BLOCK) {
    float acc[COLUMN_BLOCK] = {};
    for (int c = 0; c < COLUMNS; ++c) {
      const float xc = x[c];
      const float* w = weights + c * factor + r0;
      for (uint32_t i = 0; i < COLUMN_BLOCK; ++i) acc[i] += xc * w[i];
    }
    for (uint32_t i = 0; i < COLUMN_BLOCK; ++i) out[r0 + i] = ToSample(acc[i]);
  }
  for (; r0 < factor; ++r0) out[r0] = ToSample(Tap(x, bank, r0));
}

// `blocks` whole blocks, one phase at a time across blocks (small factors).
template <int COLUMNS>
void RowBlocks(const float* x, const Bank& bank, uint64_t blocks, uint16_t* out) {
  const uint32_t factor = bank.factor;
  for (uint32_t r = 0; r < factor; ++r) {
    float w[COLUMNS];
    for (int c = 0; c < COLUMNS; ++c) w[c] = bank.weights[c * factor + r];
    uint64_t q0 = 0;
    for (; q0 + ROW_BLOCK <= blocks; q0 += ROW_BLOCK) {
      float acc[ROW_BLOCK] = {};
      for (int c = 0; c < COLUMNS; ++c) {
        for (uint32_t i = 0; i < ROW_BLOCK; ++i) acc[i] += w[c] * x[q0 + i + c];
      }
      for (uint32_t i = 0; i < ROW_BLOCK; ++i) out[(q0 + i) * factor + r] = ToSample(acc[i]);
    }
    for (; q0 < blocks; ++q0) out[q0 * factor + r] = ToSample(Tap(x + q0, bank, r));
  }
}

template <int COLUMNS>
void WholeBlocks(const float* x, const Bank& bank, uint64_t blocks, uint16_t* out) {
  if (bank.factor < COLUMN_BLOCK) {
    RowBlocks<COLUMNS>(x, bank, blocks, out);
    return;
  }
  for (uint64_t b = 0; b < blocks; ++b) ColumnBlock<COLUMNS>(x + b, bank, out + b * bank.factor);
}

}  // namespace

bool Stretch(const uint16_t* src, uint32_t count, uint64_t trigger, double phase, uint32_t factor,
             Kernel kernel, uint16_t* dst) {
  const int half_width = kernel == Kernel::SINC ? SINC_HALF_WIDTH : LINEAR_HALF_WIDTH;
  Bank bank{kernel, half_width, 2 * half_width + 1, factor, {}};
  const auto t = static_cast<int64_t>(trigger);
  const int64_t f = factor;
  const double whole = std::floor(phase);
  const int64_t q_first = FloorDiv(-t, f);
  const int64_t q_last = FloorDiv(int64_t{count} - 1 - t, f);
  const int64_t blocks = q_last - q_first + 1;
  const int64_t source_first = t + static_cast<int64_t>(whole) - half_width + 1 + q_first;

  std::vector<float> x;
  try {
    bank.weights.resize(static_cast<size_t>(bank.columns) * factor);
    x.resize(static_cast<size_t>(blocks + bank.columns - 1));
  } catch (const std::exception&) {
    return false;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = src[std::clamp<int64_t>(source_first + static_cast<int64_t>(i), 0, count - 1)];
  }
  FillBank(bank, phase - whole);

  // Blocks that lie wholly inside the record go through the fast loops; the
  // first and last may be cut by the record's ends.
  const int64_t inner_first = FloorDiv(-t + f - 1, f) - q_first;  // first block with j0 >= 0
  const int64_t inner_end = FloorDiv(int64_t{count} - t, f) - q_first;
  if (inner_end > inner_first) {
    const float* xs = x.data() + inner_first;
    uint16_t* out = dst + t + f * (q_first + inner_first);
    const auto n = static_cast<uint64_t>(inner_end - inner_first);
    if (bank.columns == SINC_COLUMNS) {
      WholeBlocks<SINC_COLUMNS>(xs, bank, n, out);
    } else {
      WholeBlocks<LINEAR_COLUMNS>(xs, bank, n, out);
    }
  }
  const auto cut_block = [&](int64_t b) {
    const int64_t j0 = t + f * (q_first + b);
    const int64_t r_begin = std::max<int64_t>(0, -j0);
    const int64_t r_end = std::min<int64_t>(f, int64_t{count} - j0);
    for (int64_t r = r_begin; r < r_end; ++r) {
      dst[j0 + r] = ToSample(Tap(x.data() + b, bank, static_cast<uint32_t>(r)));
    }
  };
  for (int64_t b = 0; b < std::min(inner_first, blocks); ++b) cut_block(b);
  for (int64_t b = std::max(inner_end, inner_first); b < blocks; ++b) cut_block(b);
  return true;
}

}  // namespace kvsoft
