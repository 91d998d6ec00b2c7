#include "softdll/portable_trig.h"

#include <cmath>

namespace kvsoft {
namespace {

// pi/2 split in two so that k * PI_2_HIGH is exact for the small quadrant
// counts used here (PI_2_HIGH has its low 33 bits zero).
constexpr double PI_2_HIGH = 1.57079632673412561417e+00;
constexpr double PI_2_LOW = 6.07710050650619224932e-11;
constexpr double TWO_OVER_PI = 6.36619772367581382433e-01;

// Taylor series of sin and cos on [-pi/4, pi/4], Horner form; the first
// omitted term is below 1e-18 there.
double SinKernel(double r) {
  const double z = r * r;
  double p = 1.0 / 355687428096000.0;      // 1/17!
  p = -1.0 / 1307674368000.0 + z * p;      // 1/15!
  p = 1.0 / 6227020800.0 + z * p;          // 1/13!
  p = -1.0 / 39916800.0 + z * p;           // 1/11!
  p = 1.0 / 362880.0 + z * p;              // 1/9!
  p = -1.0 / 5040.0 + z * p;               // 1/7!
  p = 1.0 / 120.0 + z * p;                 // 1/5!
  p = -1.0 / 6.0 + z * p;                  // 1/3!
  return r + r * z * p;
}

double CosKernel(double r) {
  const double z = r * r;
  double p = 1.0 / 20922789888000.0;       // 1/16!
  p = -1.0 / 87178291200.0 + z * p;        // 1/14!
  p = 1.0 / 479001600.0 + z * p;           // 1/12!
  p = -1.0 / 3628800.0 + z * p;            // 1/10!
  p = 1.0 / 40320.0 + z * p;               // 1/8!
  p = -1.0 / 720.0 + z * p;                // 1/6!
  p = 1.0 / 24.0 + z * p;                  // 1/4!
  return 1.0 - 0.5 * z + z * z * p;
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
