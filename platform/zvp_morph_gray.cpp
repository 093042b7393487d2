#include "platform/zvp_morph_gray.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {

bool morphGrayNonFlat8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size,
                        const int* kernel, int n, int anchorX, int anchorY, bool maximum)
{
    const int w = size.width, h = size.height;
    if (w <= 0 || h <= 0 || n <= 0 || !kernel || anchorX < 0 || anchorY < 0 || anchorX >= n || anchorY >= n)
        return false;
    // A copy with the replicated border, in 16 bits so that the weighted sums
    // need no saturation until the end.
    // A window past the int range once added to the image leaves no padded
    // copy an int can index: unusable like a negative one.
    if (std::int64_t{w} + n - 1 > INT_MAX || std::int64_t{h} + n - 1 > INT_MAX)
        return false;
    const int pw = w + n - 1, ph = h + n - 1;
    std::vector<std::int16_t> pad;
    try {
        pad.resize(static_cast<std::size_t>(pw) * ph);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int py = 0; py < ph; ++py) {
        const std::uint8_t* s = rowAt(src, srcStep, std::clamp(py - anchorY, 0, h - 1));
        std::int16_t* d = pad.data() + static_cast<std::size_t>(py) * pw;
        for (int px = 0; px < pw; ++px)
            d[px] = s[std::clamp(px - anchorX, 0, w - 1)];
    }
    std::vector<int> kern(kernel, kernel + static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int& k : kern)
        k = std::clamp(k, -1024, 1024);  // beyond that no 8-bit result can change
    // One accumulator row per thread, made before the parallel loop.
    std::vector<std::int16_t> accRows;
    try {
        accRows.resize(static_cast<std::size_t>(w) * omp_get_max_threads());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::int16_t* base = pad.data();
    forEachRow(size, [&](int y) {
        std::int16_t* a = accRows.data() + static_cast<std::size_t>(w) * omp_get_thread_num();
        std::fill(a, a + w, static_cast<std::int16_t>(maximum ? -32768 : 32767));
        for (int j = 0; j < n; ++j) {
            const std::int16_t* row = base + static_cast<std::size_t>(y + j) * pw;
            for (int i = 0; i < n; ++i) {
                const std::int16_t k = static_cast<std::int16_t>(kern[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)]);
                const std::int16_t* s = row + i;
                if (maximum) {
#pragma omp simd
                    for (int x = 0; x < w; ++x)
                        a[x] = std::max<std::int16_t>(a[x], static_cast<std::int16_t>(s[x] + k));
                } else {
#pragma omp simd
                    for (int x = 0; x < w; ++x)
                        a[x] = std::min<std::int16_t>(a[x], static_cast<std::int16_t>(s[x] + k));
                }
            }
        }
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<std::uint8_t>(std::clamp<int>(a[x], 0, 255));
    });
    return true;
}

}  // namespace zvp
