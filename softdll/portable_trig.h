// Sine and cosine in plain double arithmetic, so the interpolation filter's
// weights carry the same bits on every target: the C library's versions
// differ in the last bit between its CPU-chosen variants, i386 and Windows.
// Accurate to about one unit in the last place for |x| up to a few pi, which
// covers every angle the filter bank takes.
#pragma once

namespace kvsoft {

// sin(x) and cos(x) for |x| <= 8 pi.
double PortableSin(double x);
double PortableCos(double x);

}  // namespace kvsoft
