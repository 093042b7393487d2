#pragma once
// Tables shared by the SUSAN filters: the brightness-similarity table, the
// spatial Gaussian mask and the mask radius of a spatial sigma.
//
// Brightness table for a threshold t: entry d (d = -256 .. 256, centre minus
// neighbour) is trunc(100 exp(-q^2)) (form 2) or trunc(100 exp(-q^6)) (form
// 6) with q = (float)d / (float)t in single precision, the exponential and the
// product in double and the product rounded to float before truncation. A
// threshold of 0 gives an all-zero table (0/0 at d = 0 counts as no
// similarity); a negative t gives the table of |t|.
//
// Spatial mask for sigma and radius R: (2R + 1)^2 entries, row by row from
// dy = -R, trunc(100 exp((dx^2 + dy^2) / (-sigma^2))) with the quotient in
// single precision; the centre is 100, and sigma 0 gives an all-zero mask.
#include <array>
#include <cstdint>
#include <vector>

namespace kp {

// Largest window radius of the SUSAN smoothing and of the snSmoothing family.
inline constexpr int kSusanMaxRadius = 6;

class SusanBrightnessTable {
public:
    static constexpr int kCentre = 256;
    SusanBrightnessTable() = default;
    SusanBrightnessTable(int threshold, int form);
    // Similarity of a pair whose difference (centre - neighbour) is d.
    int operator()(int d) const { return entries_[kCentre + d]; }
    const std::uint8_t* centre() const { return entries_.data() + kCentre; }

private:
    std::array<std::uint8_t, 2 * kCentre + 1> entries_{};
};

// (2R + 1)^2 spatial weights, row by row from dy = -R. A negative radius, or
// one whose weights could not be counted in an int (R > 23169), gives none.
std::vector<int> susanSpatialMask(float sigma, int radius);

// trunc(1.5 sigma) + 1 (sigma widened to double), raised to 1 and lowered to 6;
// NaN gives 1.
int susan_mask_radius(float sigma);
// Largest radius over n values; 0 when n < 1.
int susan_max_mask_radius(const float* sigmas, int n);
// The same, for the snSmoothing family: R(sigmas[0]) when n is 1.
int susan_mask_radius_n(const float* sigmas, int n);

}  // namespace kp
