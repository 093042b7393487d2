#include "platform/zvp_median_line.h"

#include <algorithm>
#include <cstring>

namespace zvp {

// The window is kept sorted: each step removes the sample that leaves (found by
// binary search) and inserts the one that enters, a memmove of at most the
// window's length -- cheap for the radii used on image rows and columns.
void medianLine16s(const std::int16_t* src, std::int16_t* dst, int length, int radius, std::int16_t* scratch)
{
    if (length <= 0)
        return;
    radius = medianLineRadius(radius, length);
    if (radius == 0) {
        std::memcpy(dst, src, static_cast<std::size_t>(length) * sizeof(std::int16_t));
        return;
    }
    // Window positions are formed in 64 bits: a radius as long as a line of
    // more than INT_MAX / 2 samples gives a window past the int range.
    const std::ptrdiff_t n = 2 * std::ptrdiff_t{radius} + 1;
    auto at = [&](std::ptrdiff_t i) { return src[i < 0 ? 0 : (i >= length ? length - 1 : i)]; };
    std::int16_t* w = scratch;
    for (std::ptrdiff_t j = 0; j < n; ++j)
        w[j] = at(j - radius);
    std::sort(w, w + n);
    dst[0] = w[radius];
    for (int i = 1; i < length; ++i) {
        const std::int16_t out = at(std::ptrdiff_t{i} - radius - 1);
        const std::int16_t in = at(std::ptrdiff_t{i} + radius);
        if (out != in) {
            const std::ptrdiff_t pos = std::lower_bound(w, w + n, out) - w;
            // Close the gap, then open one where the new sample belongs.
            std::memmove(w + pos, w + pos + 1, static_cast<std::size_t>(n - 1 - pos) * sizeof(std::int16_t));
            const std::ptrdiff_t ins = std::upper_bound(w, w + n - 1, in) - w;
            std::memmove(w + ins + 1, w + ins, static_cast<std::size_t>(n - 1 - ins) * sizeof(std::int16_t));
            w[ins] = in;
        }
        dst[i] = w[radius];
    }
}

}  // namespace zvp
