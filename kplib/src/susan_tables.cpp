/*
 * Turns thresholds and sigmas into the integer lookup data of the SUSAN filters, so a filter loop
 * can read whole-number weights instead of calling exp. The radius comes first: the index of a
 * mask entry depends on it, so builder and reader must use the same value.
 */
#include "kplib/src/susan_tables.h"

#include <algorithm>
#include <cmath>

namespace kp {

SusanBrightnessTable::SusanBrightnessTable(int threshold, int form)
{
    const float t = static_cast<float>(threshold);
    for (int d = -kCentre; d <= kCentre; ++d) {
        const float q = static_cast<float>(d) / t;
        float e = q * q;
        // With t = 10 and d = 5, e is 0.25 and the entry 77; cubed, e is about 0.0156 and the
        // entry 98, a flatter top.
        if (form == 6)
            e = e * e * e;
        const float v = static_cast<float>(100.0 * std::exp(-static_cast<double>(e)));
        entries_[kCentre + d] = v == v ? static_cast<std::uint8_t>(v) : 0;  // 0/0 when t is 0
    }
}

std::vector<int> susanSpatialMask(float sigma, int radius)
{
    // The mask is indexed in int: (2R + 1)^2 entries must stay countable, and
    // a negative radius has no window at all.
    constexpr int kLargestRadius = 23169;  // 46339^2 < INT_MAX < 46341^2
    if (radius < 0 || radius > kLargestRadius)
        return {};
    const int side = 2 * radius + 1;
    std::vector<int> mask(static_cast<std::size_t>(side) * side);
    const float denominator = -sigma * sigma;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const float e = static_cast<float>(dx * dx + dy * dy) / denominator;
            const double v = 100.0 * std::exp(static_cast<double>(e));
            mask[(dy + radius) * side + dx + radius] = v == v ? static_cast<int>(v) : 0;  // 0/0 when sigma is 0
        }
    return mask;
}

int susan_mask_radius(float sigma)
{
    const double v = 1.5 * static_cast<double>(sigma);
    // A negative or NaN sigma fails this test. The cap below precedes the cast because a huge v
    // would not fit an int.
    if (!(v >= 0.0))
        return 1;
    if (v >= kSusanMaxRadius)
        return kSusanMaxRadius;
    return std::max(1, static_cast<int>(v) + 1);
}

int susan_max_mask_radius(const float* sigmas, int n)
{
    int r = 0;
    for (int i = 0; i < n; ++i)
        r = std::max(r, susan_mask_radius(sigmas[i]));
    return r;
}

int susan_mask_radius_n(const float* sigmas, int n) { return susan_max_mask_radius(sigmas, n); }

}  // namespace kp
