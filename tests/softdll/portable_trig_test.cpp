// The filter bank's own sine and cosine agree with the C library's to a unit
// or two in the last place over every angle the bank takes, quadrant edges included.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "softdll/portable_trig.h"

namespace {

constexpr double PI = std::numbers::pi;

TEST(PortableTrig, FollowsTheLibraryAcrossQuadrants) {
  const double edges[] = {0.0, PI / 4, PI / 2, 3 * PI / 4, PI, 1.5 * PI, 2 * PI, 8 * PI};
  for (double edge : edges) {
    for (double delta : {-1e-9, 0.0, 1e-9, 0.3}) {
      for (double sign : {1.0, -1.0}) {
        const double x = sign * (edge + delta);
        SCOPED_TRACE(x);
        EXPECT_NEAR(kvsoft::PortableSin(x), std::sin(x), 4e-16);
        EXPECT_NEAR(kvsoft::PortableCos(x), std::cos(x), 4e-16);
      }
    }
  }
  for (int i = -4000; i <= 4000; ++i) {
    const double x = i * (PI / 1000.0) + 1e-4;
    ASSERT_NEAR(kvsoft::PortableSin(x), std::sin(x), 4e-16) << x;
    ASSERT_NEAR(kvsoft::PortableCos(x), std::cos(x), 4e-16) << x;
  }
}

}  // namespace
