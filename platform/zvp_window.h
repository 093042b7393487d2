#pragma once
// Window functions applied in place to a float signal.

namespace zvp {

// Multiplies v[0..n-1] by the Blackman window with parameter alpha:
//   w(k) = (alpha + 1) / 2 - 0.5 cos(2 pi k / (n - 1)) - (alpha / 2) cos(4 pi k / (n - 1)),
// evaluated in double precision; the window is 0 at both ends. The classic
// Blackman window is alpha = -0.16. Returns false (v untouched) for n < 3.
bool windowBlackman32fI(float* v, int n, float alpha);

}  // namespace zvp
