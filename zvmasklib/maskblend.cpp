#include "zvmasklib/maskblend.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/zvp_arith.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_median.h"

namespace {

template <class T>
inline T* rowAt(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// How far a feather ramp reaches into an image of `size` rows or columns.
// The doubled frame is formed in 64 bits: a frame past INT_MAX / 2 reaches
// half the image like any other frame that wide.
inline int rampLength(int frame, int size)
{
    return 2 * static_cast<long long>(frame) < size - 2 ? frame : (size - 2) / 2;
}

// The 5x5 Gaussian of the primitive library, weights summing to 571, rounded
// to nearest (no ties: 571 is odd). Writes dst only `inset` pixels in from
// every edge and reads src from inset - 2 on.
void gauss5x5(const short* src, int srcStep, unsigned char* dst, int dstStep, int width, int height, int inset)
{
    static constexpr int k[5][5] = {{2, 7, 12, 7, 2},
                                    {7, 31, 52, 31, 7},
                                    {12, 52, 127, 52, 12},
                                    {7, 31, 52, 31, 7},
                                    {2, 7, 12, 7, 2}};
#pragma omp parallel for schedule(static)
    for (int y = inset; y < height - inset; ++y) {
        const short* rows[5];
        for (int i = 0; i < 5; ++i) rows[i] = rowAt(src, srcStep, y + i - 2);
        unsigned char* out = rowAt(dst, dstStep, y);
        for (int x = inset; x < width - inset; ++x) {
            int sum = 0;
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) sum += k[i][j] * rows[i][x + j - 2];
            out[x] = static_cast<unsigned char>((sum + 285) / 571);
        }
    }
}

}  // namespace

int featherBlend_8u(const unsigned char* first, int firstStep, unsigned char* second, int secondStep, int width,
                    int height, int frame)
{
    if (width <= 0 || height <= 0) return 1;
    const zvp::Size size{width, height};

    GIMG<unsigned char> ramp(width, height);
    zvp::set<unsigned char>(255, ramp.roi, ramp.step, size);

    // The ramps' products are formed in 64 bits: 255 * (i + 1) and
    // 256 * (j + 1) leave the int range past 8 million rows or columns.
    const int n = rampLength(frame, height);
    for (int i = 0; i < n; ++i) {
        const unsigned char v = static_cast<unsigned char>(255 * (std::int64_t{i} + 1) / (n + 1));
        std::fill_n(ramp.roiRow(i), width, v);
        std::fill_n(ramp.roiRow(height - 1 - i), width, v);
    }
    const int m = rampLength(frame, width);
    for (int y = 0; y < height; ++y) {
        unsigned char* r = ramp.roiRow(y);
        for (int j = 0; j < m; ++j) {
            const int v = (r[j] * static_cast<int>(256 * (std::int64_t{j} + 1) / (m + 1))) >> 8;
            r[j] = r[width - 1 - j] = static_cast<unsigned char>(v);
        }
    }

    GIMG<float> acc(width, height);
    zvp::set(0.0f, acc.roi, acc.step, size);
    zvp::addProduct_8u32f_IR(first, firstStep, ramp.roi, ramp.step, acc.roi, acc.step, size);
    GIMG<unsigned char> inverse(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* r = ramp.roiRow(y);
        unsigned char* inv = inverse.roiRow(y);
        for (int x = 0; x < width; ++x) inv[x] = static_cast<unsigned char>(255 - r[x]);
    }
    zvp::addProduct_8u32f_IR(second, secondStep, inverse.roi, inverse.step, acc.roi, acc.step, size);
    zvp::mulC_32f_IR(0.003921569f, acc.roi, acc.step, size);
    zvp::convert_32f8u(acc.roi, acc.step, second, secondStep, size, zvp::RoundMode::Near);
    return 1;
}

int smoothMask_8u(unsigned char* buffer, int step, int width, int height, int mode)
{
    if (mode != 0 && mode != 1) return 1;
    const int radius = mode == 0 ? 1 : 2;  // median reach; the Gaussian adds 2 more
    const int inset = radius + 2;
    if (width < 2 * inset + 1 || height < 2 * inset + 1) return 1;

    // The median works on 16-bit samples; mask bytes fit exactly.
    GIMG<short> wide(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = rowAt(buffer, step, y);
        short* d = wide.roiRow(y);
        for (int x = 0; x < width; ++x) d[x] = s[x];
    }
    GIMG<short> median(width, height);
    zvp::medianCross16s(wide.roi, wide.step, median.roi, median.step, zvp::Size{width, height}, radius);
    gauss5x5(median.roi, median.step, buffer, step, width, height, inset);
    return 1;
}

void setBorder255_8u(GIMG<unsigned char>* image, int left, int right, int top, int bottom)
{
    const int w = image->roiWidth, h = image->roiHeight;
    const auto fill = [&](int x, int y, int sw, int sh) {
        zvp::set<unsigned char>(255, image->roi + x + static_cast<std::ptrdiff_t>(y) * image->step, image->step,
                                zvp::Size{sw, sh});
    };
    left = std::min(left, w), right = std::min(right, w);
    top = std::min(top, h), bottom = std::min(bottom, h);
    if (left > 0) fill(0, 0, left, h);
    if (right > 0) fill(w - right, 0, right, h);
    if (top > 0) fill(0, 0, w, top);
    if (bottom > 0) fill(0, h - bottom, w, bottom);
}
