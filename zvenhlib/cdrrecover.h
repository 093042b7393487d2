#pragma once
// Dynamic-range recovery: a fixed piecewise-linear tone curve, scaled by one
// strength, on a 16-bit plane. An input of 0 goes to -2 x strength; the curve
// spreads the low positive range far below zero, flattens towards slope 1 and
// is the identity from 2.5 x strength up; negative inputs are compressed
// linearly into the remaining negative range.
#include "zvutils/zvimg.h"

class CDRRecover {
public:
    static constexpr int kKnots = 48;
    static constexpr int kMaxStrength = 10922;  // keeps 2.5 x strength below 32768

    // Applies the curve to img's region in place; amount <= 0 does nothing;
    // amounts above 10922 act as 10922. Returns 0.
    int proc(IMG<short, 1>* img, int amount);

    // The curve's knots for an amount (clamped as in proc; amount >= 1). Any
    // other int gives knots by the same formulas, each saturated to the int
    // range.
    static void knots(int amount, int levels[kKnots], int values[kKnots]);
};
