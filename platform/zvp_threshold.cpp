#include "platform/zvp_threshold.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

template <bool Greater>
inline std::uint16_t clampTo(std::uint16_t v, std::uint16_t level)
{
    return Greater ? std::min(v, level) : std::max(v, level);
}

// levels[c] is the level of treated channel c.
template <bool Greater>
void threshold(std::uint16_t* first, int step, int pitch, Size size, int channels, const std::uint16_t* levels)
{
    if (channels <= 0)
        return;
    const bool oneLevel = std::all_of(levels, levels + channels, [&](std::uint16_t l) { return l == levels[0]; });
    forEachRow(size, [&](int y) {
        std::uint16_t* row = rowAt(first, step, y);
        if (pitch == channels && oneLevel) {
            // Contiguous samples under one level: one straight loop.
            const std::uint16_t level = levels[0];
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(size.width) * channels;
#pragma omp simd
            for (std::ptrdiff_t i = 0; i < n; ++i)
                row[i] = clampTo<Greater>(row[i], level);
            return;
        }
        for (int x = 0; x < size.width; ++x) {
            std::uint16_t* p = row + static_cast<std::ptrdiff_t>(x) * pitch;
            for (int c = 0; c < channels; ++c)
                p[c] = clampTo<Greater>(p[c], levels[c]);
        }
    });
}

// The same level for every channel.
template <bool Greater>
void threshold(std::uint16_t* first, int step, int pitch, Size size, int channels, std::uint16_t level)
{
    if (channels <= 0)
        return;
    const std::vector<std::uint16_t> levels(static_cast<std::size_t>(channels), level);
    threshold<Greater>(first, step, pitch, size, channels, levels.data());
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

void thresholdGT_16u_C3IR(std::uint16_t* srcDst, int step, Size size, const std::uint16_t threshold[3])
{
    zvp::threshold<true>(srcDst, step, 3, size, 3, threshold);
}

}  // namespace zvp
