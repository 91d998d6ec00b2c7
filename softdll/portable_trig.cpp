#include "softdll/portable_trig.h"

#include <cmath>
#include <cstddef>

namespace kvsoft {
namespace {

// pi/2 split in two so that k * PI_2_HIGH is exact for the small quadrant
// counts used here (PI_2_HIGH has its low 33 bits zero).
constexpr double PI_2_HIGH = 1.57079632673412561417e+00;
constexpr double PI_2_LOW = 6.07710050650619224932e-11;
constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;

// Taylor coefficients of sin(r) / r and cos(r) in powers of z = r * r, from
// the highest: 1/17! .. 1/3! and 1/16! .. 1/4!. On [-pi/4, pi/4] the first
// omitted term is below 1e-18.
constexpr double SIN_COEFFICIENTS[] = {1.0 / 355687428096000.0, -1.0 / 1307674368000.0,
                                       1.0 / 6227020800.0,      -1.0 / 39916800.0,
                                       1.0 / 362880.0,          -1.0 / 5040.0,
                                       1.0 / 120.0,             -1.0 / 6.0};
constexpr double COS_COEFFICIENTS[] = {1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                                       1.0 / 479001600.0,      -1.0 / 3628800.0,
                                       1.0 / 40320.0,          -1.0 / 720.0,
                                       1.0 / 24.0};

template <size_t N>
double Horner(const double (&coefficients)[N], double z) {
  double p = coefficients[0];
  for (size_t i = 1; i < N; ++i) p = coefficients[i] + z * p;
  return p;
}

double SinKernel(double r) {
  const double z = r * r;
  return r + r * z * Horner(SIN_COEFFICIENTS, z);
}

double CosKernel(double r) {
  const double z = r * r;
  return 1.0 - 0.5 * z + z * z * Horner(COS_COEFFICIENTS, z);
}

// x = k pi/2 + r with |r| <= pi/4 (a little more at the rounding edge); the
// quadrant k mod 4 picks the kernel and sign.
double Reduce(double x, int* quadrant) {
  const double k = std::nearbyint(x * TWO_OVER_PI);
  *quadrant = static_cast<int>(static_cast<long long>(k) & 3);
  return (x - k * PI_2_HIGH) - k * PI_2_LOW;
}

}  // namespace

double PortableSin(double x) {
  int quadrant = 0;
  const double r = Reduce(x, &quadrant);
  switch (quadrant) {
    case 0: return SinKernel(r);
    case 1: return CosKernel(r);
    case 2: return -SinKernel(r);
    default: return -CosKernel(r);
  }
}

double PortableCos(double x) {
  int quadrant = 0;
  const double r = Reduce(x, &quadrant);
  switch (quadrant) {
    case 0: return CosKernel(r);
    case 1: return -SinKernel(r);
    case 2: return -CosKernel(r);
    default: return SinKernel(r);
  }
}

}  // namespace kvsoft
