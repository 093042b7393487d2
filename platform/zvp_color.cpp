/*
 * Applies colour arithmetic to float images pixel by pixel, with no state carried between rows, so
 * forEachRow can run them in parallel. The twist works directly on three planes, while both HLS
 * conversions pass a per-pixel lambda to forEachPixelC3. Each lambda loads its three inputs before
 * storing any result, which is what lets a buffer be converted in place. Results are not clamped.
 */
#include "platform/zvp_color.h"

#include <algorithm>
#include <cstddef>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// One component of HLS -> RGB: hue h in turns, m1 <= m2 the extremes.
inline float hueComponent(float m1, float m2, float h)
{
    // One wrap is enough for a hue in 0..1, since the callers shift it by at most a third of a
    // turn.
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    // Over one turn the curve climbs from m1 to m2 in the first sixth, holds until a half, falls
    // until two thirds, then rests at m1.
    if (h < 1.0f / 6.0f)
        return m1 + (m2 - m1) * h * 6.0f;
    if (h < 0.5f)
        return m2;
    if (h < 2.0f / 3.0f)
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

// Calls fn(source pixel, destination pixel) for every interleaved
// three-channel pixel, rows in parallel.
template <class PixelFn>
void forEachPixelC3(const float* src, int srcStep, float* dst, int dstStep, Size size, PixelFn&& fn)
{
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) {
            const std::ptrdiff_t at = 3 * static_cast<std::ptrdiff_t>(x);  // 3 x passes INT_MAX on very wide rows
            fn(s + at, d + at);
        }
    });
}

}  // namespace

void colorTwist32fP3I(float* const planes[3], const int steps[3], Size size, const float twist[3][4])
{
    const float t00 = twist[0][0], t01 = twist[0][1], t02 = twist[0][2], t03 = twist[0][3];
    const float t10 = twist[1][0], t11 = twist[1][1], t12 = twist[1][2], t13 = twist[1][3];
    const float t20 = twist[2][0], t21 = twist[2][1], t22 = twist[2][2], t23 = twist[2][3];
    forEachRow(size, [&](int y) {
        float* __restrict p0 = rowAt(planes[0], steps[0], y);
        float* __restrict p1 = rowAt(planes[1], steps[1], y);
        float* __restrict p2 = rowAt(planes[2], steps[2], y);
#pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            // Saved before the stores because every output needs the original pixel, not an
            // already twisted plane.
            const float a = p0[x], b = p1[x], c = p2[x];
            p0[x] = t00 * a + t01 * b + t02 * c + t03;
            p1[x] = t10 * a + t11 * b + t12 * c + t13;
            p2[x] = t20 * a + t21 * b + t22 * c + t23;
        }
    });
}

void rgbToHls32fC3(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    forEachPixelC3(src, srcStep, dst, dstStep, size, [](const float* s, float* d) {
        const float r = s[0], g = s[1], b = s[2];
        const float mx = std::max(std::max(r, g), b);
        const float mn = std::min(std::min(r, g), b);
        const float l = (mx + mn) * 0.5f;
        float h = 0.0f;
        float sat = 0.0f;
        if (mx != mn) {
            const float range = mx - mn;
            sat = l <= 0.5f ? range / (mx + mn) : range / (2.0f - mx - mn);
            // Distances of each component from the maximum, in units of the range.
            const float cr = (mx - r) / range, cg = (mx - g) / range, cb = (mx - b) / range;
            // The largest component picks the base angle in sixths of a turn: (0.2, 0.4, 0.6) has
            // cr 1 and cg 0.5, so h = 4 + 0.5 - 1 = 3.5, or 0.583 after the division.
            if (r == mx)
                h = cb - cg;
            else if (g == mx)
                h = 2.0f + cr - cb;
            else
                h = 4.0f + cg - cr;
            h /= 6.0f;
            // A red maximum with more blue than green lands just below zero and wraps to the top
            // of the range.
            if (h < 0.0f)
                h += 1.0f;
        }
        d[0] = h;
        d[1] = l;
        d[2] = sat;
    });
}

void hlsToRgb32fC3(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    forEachPixelC3(src, srcStep, dst, dstStep, size, [](const float* s, float* d) {
        const float h = s[0], l = s[1], sat = s[2];
        float r = l, g = l, b = l;
        if (sat != 0.0f) {
            const float m2 = l <= 0.5f ? l * (1.0f + sat) : l + sat - l * sat;
            // Keeps l midway between the extremes: l 0.4 with sat 0.5 gives m2 0.6 and m1 0.2.
            const float m1 = 2.0f * l - m2;
            r = hueComponent(m1, m2, h + 1.0f / 3.0f);
            g = hueComponent(m1, m2, h);
            b = hueComponent(m1, m2, h - 1.0f / 3.0f);
        }
        d[0] = r;
        d[1] = g;
        d[2] = b;
    });
}

}  // namespace zvp
