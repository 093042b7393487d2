#pragma once
// The 8-bit Gaussian weight of a matching cost, shared by the weight tables
// of the ranked fusions and the direct deinterlacers.
#include <cmath>

namespace kp {

// trunc(255 exp(-(cost / sigma)^2)) in double precision. Even in sigma, so
// a negative sigma weighs as its magnitude. A sigma of 0, or one that is not
// a number, takes the limit as sigma falls to 0: 255 for a cost of 0 and
// nothing for any other cost (the formula would divide 0 by 0 there and
// convert NaN to int).
inline int gaussCostWeight255(int cost, double sigma)
{
    sigma = std::fabs(sigma);
    if (!(sigma > 0.0))
        return cost == 0 ? 255 : 0;
    const double r = cost / sigma;
    return static_cast<int>(255.0 * std::exp(-r * r));
}

}  // namespace kp
