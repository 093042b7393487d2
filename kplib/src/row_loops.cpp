#include "kplib/src/row_loops.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kplib/src/row_access.h"

namespace kp {
namespace {

bool empty(const Size* s) { return s == nullptr || s->width <= 0 || s->height <= 0; }

// Calls fn(k, factorRow, y0, y1) style walks for the four strips of a taper;
// factor(k) gives the multiplier of the k-th line outward.
// The strips are [0, top) and [bottom, H) of the rows, [0, left) and
// [right, W) of the columns, with the rectangle's edges in 64 bits (x +
// width near the ends of the int range wrapped). An edge beyond the plane on
// its own side (a top below the last row, a right edge before the first
// column, ...) would put its strip outside the plane: nothing is tapered.
template <class T, class Factor>
void taperStrips(T* plane, int step, const Size& size, const Rect& in, Factor factor, void (*scale)(T&, float))
{
    const int W = size.width, H = size.height;
    const std::int64_t top = in.y, bottom = std::int64_t{in.y} + in.height;
    const std::int64_t left = in.x, right = std::int64_t{in.x} + in.width;
    if (top > H || bottom < 0 || left > W || right < 0)
        return;
    auto scaleRow = [&](int y, float f) {
        T* r = rowAt(plane, step, y);
        for (int x = 0; x < W; ++x)
            scale(r[x], f);
    };
    // k counts from the rectangle's edge outward, so it stays below the
    // plane's size; the strips' ends fit an int once the edges passed.
    for (int k = 0; k < top; ++k)
        scaleRow(static_cast<int>(top) - 1 - k, factor(k));
    for (int k = 0; k < H - bottom; ++k)
        scaleRow(static_cast<int>(bottom) + k, factor(k));
    for (int y = 0; y < H; ++y) {
        T* r = rowAt(plane, step, y);
        for (int k = 0; k < left; ++k)
            scale(r[left - 1 - k], factor(k));
    }
    for (int y = 0; y < H; ++y) {
        T* r = rowAt(plane, step, y);
        for (int k = 0; k < W - right; ++k)
            scale(r[right + k], factor(k));
    }
}

}  // namespace

const float kTaperTable[16] = {0.9961f, 0.9844f, 0.9648f, 0.9375f, 0.9023f, 0.8594f, 0.8086f, 0.75f,
                               0.6836f, 0.6094f, 0.5273f, 0.4375f, 0.3398f, 0.2344f, 0.1211f, 0.0f};

void realToComplex_32f(const float* real, int realStep, Complex32f* cplx, int cplxStep, const Size* size)
{
    if (empty(size))
        return;
    for (int y = 0; y < size->height; ++y) {
        const float* s = rowAt(real, realStep, y);
        Complex32f* d = rowAt(cplx, cplxStep, y);
        for (int x = 0; x < size->width; ++x) {
            std::memcpy(&d[x].re, &s[x], sizeof(float));
            d[x].im = 0.0f;
        }
    }
}

void mulComplexByReal_32f_IR(const float* real, int realStep, Complex32f* cplx, int cplxStep, const Size* size)
{
    mulComplexByReal_32f(real, realStep, cplx, cplxStep, cplx, cplxStep, size);
}

void mulComplexByReal_32f(const float* real, int realStep, const Complex32f* src, int srcStep, Complex32f* dst,
                          int dstStep, const Size* size)
{
    if (empty(size))
        return;
    for (int y = 0; y < size->height; ++y) {
        const float* r = rowAt(real, realStep, y);
        const Complex32f* s = rowAt(src, srcStep, y);
        Complex32f* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < size->width; ++x)
            d[x] = Complex32f{s[x].re * r[x], s[x].im * r[x]};
    }
}

void complexRealPart_32f(const Complex32f* cplx, int cplxStep, float* real, int realStep, const Size* size)
{
    if (empty(size))
        return;
    for (int y = 0; y < size->height; ++y) {
        const Complex32f* s = rowAt(cplx, cplxStep, y);
        float* d = rowAt(real, realStep, y);
        for (int x = 0; x < size->width; ++x)
            d[x] = s[x].re;
    }
}

void complexImagPart_32f(const Complex32f* cplx, int cplxStep, float* real, int realStep, const Size* size)
{
    if (empty(size))
        return;
    for (int y = 0; y < size->height; ++y) {
        const Complex32f* s = rowAt(cplx, cplxStep, y);
        float* d = rowAt(real, realStep, y);
        for (int x = 0; x < size->width; ++x)
            d[x] = s[x].im;
    }
}

void mapLUT_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, const Size* size,
                   const std::uint8_t table[256])
{
    if (empty(size))
        return;
    const int w = size->width, h = size->height;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = rowAt(src, srcStep, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < w; ++x)
            d[x] = table[s[x]];
    }
}

void scaleToHistogram_32f8u(float* plane, int step, const Size* size, int histogram[256], std::uint8_t* bytes,
                            int byteStep, float scale)
{
    if (empty(size))
        return;
    for (int y = 0; y < size->height; ++y) {
        float* p = rowAt(plane, step, y);
        std::uint8_t* b = rowAt(bytes, byteStep, y);
        for (int x = 0; x < size->width; ++x) {
            p[x] *= scale;
            const float v = p[x];
            // Truncation toward zero with saturation; NaN counts as 0.
            const std::uint8_t t = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : static_cast<std::uint8_t>(v));
            b[x] = t;
            ++histogram[t];
        }
    }
}

void taperBorder_32f(float* plane, int step, const Size* size, const Rect* inner, int length)
{
    if (empty(size) || inner == nullptr)
        return;
    const int n = std::clamp(length, 0, 16);
    taperStrips<float>(
        plane, step, *size, *inner, [n](int k) { return k < n ? kTaperTable[k] : 0.0f; },
        [](float& v, float f) { v *= f; });
}

void taperBorderLinear_32fc(Complex32f* plane, int step, const Size* size, const Rect* inner, float decrement)
{
    if (empty(size) || inner == nullptr)
        return;
    // The running value is formed by repeated subtraction, as documented,
    // so the factors are tabulated once in that order.
    const int longest = std::max(size->width, size->height);
    std::vector<float> factors(static_cast<std::size_t>(longest) + 1);
    float v = 1.0f - decrement;
    for (float& f : factors) {
        f = std::max(0.0f, v);
        v -= decrement;
    }
    taperStrips<Complex32f>(
        plane, step, *size, *inner, [&factors](int k) { return factors[static_cast<std::size_t>(k)]; },
        [](Complex32f& c, float f) {
            c.re *= f;
            c.im *= f;
        });
}

int ceilLog2(int n)
{
    int i = 0;
    while (i < 31 && (std::int64_t{1} << i) < n)
        ++i;
    return i;
}

int ceilPow2(int n)
{
    if (n <= 1)
        return 1;
    // Callers pass n <= 2^30; beyond that the power no longer fits an int.
    const std::int64_t p = std::int64_t{1} << ceilLog2(n);
    return static_cast<int>(std::min<std::int64_t>(p, std::numeric_limits<int>::max()));
}

}  // namespace kp
