/*
 * Converts 16-bit samples between signed and unsigned order in place, both directions sharing one
 * loop because flipping the top bit twice restores the value.
 */
#include "zvutils/zvretype16.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr long long kParallelPixels = 1 << 15;

int flipTopBits(void* data, int step, const zvp::Size* size)
{
    const int width = size->width;
    const int height = size->height;
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height >= kParallelPixels)
    for (int y = 0; y < height; ++y) {
        // The step is in bytes, hence the char pointer; the widened product avoids int overflow on
        // large images.
        std::uint16_t* row =
            reinterpret_cast<std::uint16_t*>(static_cast<char*>(data) + static_cast<std::ptrdiff_t>(y) * step);
#pragma omp simd
        // For example, -1 (0xFFFF) becomes 0x7FFF = 32767.
        for (int x = 0; x < width; ++x)
            row[x] ^= 0x8000u;
    }
    return 1;
}

}  // namespace

int zvIppi16sTo16u(void* data, int step, const zvp::Size* size)
{
    return flipTopBits(data, step, size);
}

int zvIppi16uTo16s(void* data, int step, const zvp::Size* size)
{
    return flipTopBits(data, step, size);
}
