#pragma once
// Checks an 8-bit result of single-precision arithmetic against the exact
// (double) value of its formula: nearest, halves to even, saturated to
// 0..255. Within 1e-3 of a half either neighbour is accepted, since the
// single-precision form of a constant such as 1.14 can land on either side
// of the tie that the exact value hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kptest {

inline ::testing::AssertionResult roundsFrom(int actual, double exact)
{
    const double c = std::clamp(exact, 0.0, 255.0);
    const double below = std::floor(c);
    const double frac = c - below;
    const int expected = static_cast<int>(std::nearbyint(c));  // default mode: halves to even
    if (actual == expected)
        return ::testing::AssertionSuccess();
    if (std::fabs(frac - 0.5) < 1e-3 && (actual == below || actual == below + 1))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << exact << " rounded (" << expected << ")";
}

}  // namespace kptest
