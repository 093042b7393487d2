#include "platform/zvp_threshold.h"

#include <algorithm>
#include <cstddef>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

template <bool Greater>
inline std::uint16_t clampTo(std::uint16_t v, std::uint16_t level)
{
    return Greater ? std::min(v, level) : std::max(v, level);
}

template <bool Greater>
void threshold(std::uint16_t* first, int step, int pitch, Size size, int channels, std::uint16_t level)
{
    if (channels <= 0)
        return;
    forEachRow(size, [&](int y) {
        std::uint16_t* row = rowAt(first, step, y);
        if (pitch == channels) {
            // Contiguous samples: one straight loop.
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(size.width) * channels;
#pragma omp simd
            for (std::ptrdiff_t i = 0; i < n; ++i)
                row[i] = clampTo<Greater>(row[i], level);
            return;
        }
        for (int x = 0; x < size.width; ++x) {
            std::uint16_t* p = row + static_cast<std::ptrdiff_t>(x) * pitch;
            for (int c = 0; c < channels; ++c)
                p[c] = clampTo<Greater>(p[c], level);
        }
    });
}

}  // namespace

void thresholdGreater16u(std::uint16_t* first, int step, int pitch, Size size, int channels,
                         std::uint16_t level)
{
    threshold<true>(first, step, pitch, size, channels, level);
}

void thresholdLess16u(std::uint16_t* first, int step, int pitch, Size size, int channels, std::uint16_t level)
{
    threshold<false>(first, step, pitch, size, channels, level);
}

}  // namespace zvp
