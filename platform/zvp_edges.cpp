#include "platform/zvp_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {

bool sobel8u16s(const std::uint8_t* src, int srcStep, std::int16_t* dx, int dxStep, std::int16_t* dy, int dyStep,
                Size size, int maskSize)
{
    if (maskSize != 3 && maskSize != 5)
        return false;
    const int w = size.width, h = size.height;
    if (w <= 0 || h <= 0)
        return true;
    static const int kDeriv3[3] = {-1, 0, 1}, kSmooth3[3] = {1, 2, 1};
    static const int kDeriv5[5] = {-1, -2, 0, 2, 1}, kSmooth5[5] = {1, 4, 6, 4, 1};
    const int* deriv = maskSize == 3 ? kDeriv3 : kDeriv5;
    const int* smooth = maskSize == 3 ? kSmooth3 : kSmooth5;
    const int r = maskSize / 2;
    // The work rows hold r replicated columns either side, indexed with int.
    if (w > std::numeric_limits<int>::max() - 2 * r)
        return false;
    bool ok = true;
#pragma omp parallel if (isLargeWork(size))
    {
        // Per row: the column sums (derivative and smoothing across rows) of
        // every column, with r replicated columns on each side.
        std::vector<int> colDeriv, colSmooth;
        bool mine = true;
        try {
            colDeriv.resize(w + 2 * r);
            colSmooth.resize(w + 2 * r);
        } catch (const std::bad_alloc&) {
            mine = false;
        }
        if (!mine) {
#pragma omp atomic write
            ok = false;
        }
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y) {
            if (!mine)
                continue;
            const std::uint8_t* rows[5];
            // Clamped in 64 bits: y + j passes INT_MAX on the last rows of an
            // image INT_MAX rows high.
            for (int j = -r; j <= r; ++j)
                rows[j + r] =
                    rowAt(src, srcStep, static_cast<int>(std::clamp<std::int64_t>(std::int64_t{y} + j, 0, h - 1)));
            for (int px = 0; px < w + 2 * r; ++px) {
                const int x = std::clamp(px - r, 0, w - 1);
                int d = 0, s = 0;
                for (int j = 0; j < maskSize; ++j) {
                    d += deriv[j] * rows[j][x];
                    s += smooth[j] * rows[j][x];
                }
                colDeriv[px] = d;
                colSmooth[px] = s;
            }
            std::int16_t* ox = rowAt(dx, dxStep, y);
            std::int16_t* oy = rowAt(dy, dyStep, y);
            for (int x = 0; x < w; ++x) {
                int gx = 0, gy = 0;
                for (int i = 0; i < maskSize; ++i) {
                    gx += deriv[i] * colSmooth[x + i];
                    gy += smooth[i] * colDeriv[x + i];
                }
                ox[x] = static_cast<std::int16_t>(gx);
                oy[x] = static_cast<std::int16_t>(gy);
            }
        }
    }
    return ok;
}

bool canny16s8u(const std::int16_t* dx, int dxStep, const std::int16_t* dy, int dyStep, std::uint8_t* dst,
                int dstStep, Size size, float low, float high)
{
    const int w = size.width, h = size.height;
    if (w <= 0 || h <= 0)
        return true;
    // Pixels are numbered with int, and the magnitudes keep a ring of zeros
    // around the image: larger images have no work buffers here.
    constexpr int kIntMax = std::numeric_limits<int>::max();
    if (w > kIntMax - 2 || h > kIntMax - 2 || static_cast<std::int64_t>(w) * h > kIntMax)
        return false;
    std::vector<float> mag;
    std::vector<std::uint8_t> state;  // 0 no, 1 candidate, 2 edge
    std::vector<int> stack;
    try {
        mag.resize(static_cast<std::size_t>(w + 2) * (h + 2), 0.0f);
        state.resize(static_cast<std::size_t>(w) * h, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The neighbours above and below sit mw away: x + mw + 1 passes INT_MAX
    // for rows longer than INT_MAX / 2, so offsets are formed in 64 bits.
    const std::ptrdiff_t mw = std::ptrdiff_t{w} + 2;
    forEachRow(size, [&](int y) {
        const std::int16_t* gx = rowAt(dx, dxStep, y);
        const std::int16_t* gy = rowAt(dy, dyStep, y);
        float* m = mag.data() + (y + 1) * mw + 1;
        // dx^2 + dy^2 reaches 2^31 at -32768 on both: summed in 64 bits.
        for (int x = 0; x < w; ++x)
            m[x] = std::sqrt(static_cast<float>(std::int64_t{gx[x] * gx[x]} + gy[x] * gy[x]));
    });
    // tan(22.5 deg) and tan(67.5 deg) in 15-bit fixed point split the sectors.
    constexpr int kTan22 = 13573;  // 0.41421356 * 32768
    constexpr int kTan67 = 79109;  // 2.41421356 * 32768
    forEachRow(size, [&](int y) {
        const std::int16_t* gx = rowAt(dx, dxStep, y);
        const std::int16_t* gy = rowAt(dy, dyStep, y);
        const float* m = mag.data() + (y + 1) * mw + 1;
        std::uint8_t* st = state.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const float v = m[x];
            if (!(v > low))
                continue;
            const long ax = std::abs(static_cast<long>(gx[x])), ay = std::abs(static_cast<long>(gy[x]));
            float a, b;  // the neighbours along the gradient
            if (ay * 32768 < ax * kTan22) {  // near horizontal gradient: compare left and right
                a = m[x - 1];
                b = m[x + 1];
            } else if (ay * 32768 > ax * kTan67) {  // near vertical
                a = m[x - mw];
                b = m[x + mw];
            } else if ((gx[x] < 0) == (gy[x] < 0)) {  // down-right diagonal (y grows downwards)
                a = m[x - mw - 1];
                b = m[x + mw + 1];
            } else {
                a = m[x - mw + 1];
                b = m[x + mw - 1];
            }
            if (v > a && v >= b)
                st[x] = v > high ? 2 : 1;
        }
    });
    // Hysteresis: grow the edges through 8-connected candidates. Every pixel
    // enters the stack at most once, so reserving one slot per edge or
    // candidate pixel keeps the loop free of allocations.
    std::vector<std::uint8_t>& s = state;
    std::size_t marked = 0;
    for (int i = 0; i < w * h; ++i)
        marked += s[i] != 0;
    try {
        stack.reserve(marked);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < w * h; ++i)
        if (s[i] == 2)
            stack.push_back(i);
    while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % w, y = p / w;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const int qx = x + i, qy = y + j;
                if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                    continue;
                const int q = qy * w + qx;
                if (s[q] == 1) {
                    s[q] = 2;
                    stack.push_back(q);
                }
            }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = rowAt(dst, dstStep, y);
        const std::uint8_t* st = s.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = st[x] == 2 ? 255 : 0;
    }
    return true;
}

}  // namespace zvp
