/*
 * Resamples images with a four-tap cubic kernel, one axis at a time. The taps for every
 * destination column and row are tabulated first; a horizontal pass then turns each source row
 * into floats at the destination width, and a vertical pass blends four of those rows into each
 * output row. One template serves all the public functions, which differ in sample type, channel
 * count and how pixel positions map to the source. All buffers are allocated before dst is
 * written.
 */
#include "platform/zvp_resize_cubic.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/zvp_round.h"

namespace zvp {
namespace {

// Four taps around one destination position along an axis.
struct Taps {
    // Already clamped to the source axis, so the passes need no border checks; entries repeat near
    // an edge.
    int index[4];
    float weight[4];
};

// Gives the weight of a sample at distance t: 1 at 0, falling to 0 at 1, negative between 1 and 2,
// and 0 from there on. The negative part lets results overshoot the input range.
float cubicWeight(float t)
{
    constexpr float a = -0.5f;
    t = std::fabs(t);
    if (t <= 1.0f) return ((a + 2.0f) * t - (a + 3.0f)) * t * t + 1.0f;
    if (t < 2.0f) return ((a * t - 5.0f * a) * t + 8.0f * a) * t - 4.0f * a;
    return 0.0f;
}

std::vector<Taps> axisTaps(int dstLength, int srcLength, double factor, bool centres)
{
    std::vector<Taps> taps(static_cast<std::size_t>(dstLength));
    for (int d = 0; d < dstLength; ++d) {
        // With factor 2, destination 3 maps to 1.5 on the shared-origin grid and to 1.25 with
        // centres aligned.
        const double pos = centres ? (d + 0.5) / factor - 0.5 : d / factor;
        const double base = std::floor(pos);
        const float frac = static_cast<float>(pos - base);
        Taps& t = taps[static_cast<std::size_t>(d)];
        for (int k = 0; k < 4; ++k) {
            // The index stays a double until it is clamped, because a tiny factor can put it
            // beyond int: destination 3 at factor 1e-9 lies near 3e9.
            const double i = base - 1 + k;
            t.index[k] = static_cast<int>(i < 0 ? 0 : (i > srcLength - 1 ? srcLength - 1 : i));
            // Tap k sits k - 1 samples from base. For position 1.5 the distances are 1.5, 0.5,
            // -0.5, -1.5 and the weights -0.0625, 0.5625, 0.5625, -0.0625, which add up to 1.
            t.weight[k] = cubicWeight(frac - static_cast<float>(k - 1));
        }
    }
    return taps;
}

// The unnamed second argument only selects the overload by sample type, so the template can finish
// both kinds with the same call.
inline std::uint8_t toSample(float v, std::uint8_t) { return cvt32f8u(v); }
inline float toSample(float v, float) { return v; }

// Channels interleaved samples a pixel; each channel is resampled on its own.
template <class T, int Channels = 1>
bool resizeCubic(const T* src, int srcStep, Size srcSize, T* dst, int dstStep, Size dstSize, double xFactor,
                 double yFactor, bool centres = false)
{
    if (srcSize.width <= 0 || srcSize.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0) return false;
    // Written as a negated test so that NaN is refused too: every comparison with NaN is false.
    if (!(xFactor > 0 && std::isfinite(xFactor) && yFactor > 0 && std::isfinite(yFactor))) return false;

    const std::vector<Taps> columns = axisTaps(dstSize.width, srcSize.width, xFactor, centres);
    const std::vector<Taps> rows = axisTaps(dstSize.height, srcSize.height, yFactor, centres);

    // Horizontal pass over every source row, kept in float; w counts
    // samples, so the vertical pass below is the same for any channel count.
    const std::size_t w = static_cast<std::size_t>(dstSize.width) * Channels;
    // Holds dstSize.width * Channels floats for each source row, so memory grows with the source
    // height, not the destination height. Keeping floats means 8-bit output is rounded once, at
    // the end.
    std::vector<float> horizontal(w * static_cast<std::size_t>(srcSize.height));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < srcSize.height; ++y) {
        const T* s = reinterpret_cast<const T*>(reinterpret_cast<const char*>(src) + static_cast<std::ptrdiff_t>(y) * srcStep);
        float* h = &horizontal[w * static_cast<std::size_t>(y)];
        // Sample positions are formed in 64 bits: a pixel index times three
        // channels passes INT_MAX on rows of more than INT_MAX / 3 pixels.
        for (int x = 0; x < dstSize.width; ++x) {
            const Taps& t = columns[static_cast<std::size_t>(x)];
            // Indices count pixels, so they are scaled by Channels: in a three-channel row, pixel
            // 5 starts at sample 15.
            const T* s0 = s + static_cast<std::ptrdiff_t>(t.index[0]) * Channels;
            const T* s1 = s + static_cast<std::ptrdiff_t>(t.index[1]) * Channels;
            const T* s2 = s + static_cast<std::ptrdiff_t>(t.index[2]) * Channels;
            const T* s3 = s + static_cast<std::ptrdiff_t>(t.index[3]) * Channels;
            float* o = h + static_cast<std::ptrdiff_t>(x) * Channels;
            for (int c = 0; c < Channels; ++c)
                o[c] = t.weight[0] * s0[c] + t.weight[1] * s1[c] + t.weight[2] * s2[c] + t.weight[3] * s3[c];
        }
    }

#pragma omp parallel for schedule(static)
    for (int y = 0; y < dstSize.height; ++y) {
        const Taps& t = rows[static_cast<std::size_t>(y)];
        const float* r[4];
        // Any four source rows may be needed here, so the horizontal pass has to be complete
        // first.
        for (int k = 0; k < 4; ++k) r[k] = &horizontal[w * static_cast<std::size_t>(t.index[k])];
        T* d = reinterpret_cast<T*>(reinterpret_cast<char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStep);
        for (std::size_t x = 0; x < w; ++x)
            d[x] = toSample(t.weight[0] * r[0][x] + t.weight[1] * r[1][x] + t.weight[2] * r[2][x] +
                                t.weight[3] * r[3][x],
                            T{});
    }
    return true;
}

}  // namespace

bool resizeCubic_8u(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                    Size dstSize, double xFactor, double yFactor)
{
    return resizeCubic(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor);
}

bool resizeCubic_8u_C3(const std::uint8_t* src, int srcStep, Size srcSize, std::uint8_t* dst, int dstStep,
                       Size dstSize, double xFactor, double yFactor)
{
    return resizeCubic<std::uint8_t, 3>(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor);
}

bool resizeCubic_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                     double xFactor, double yFactor)
{
    return resizeCubic(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor);
}

bool resizeCubicCentred_32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                            double xFactor, double yFactor)
{
    // The final true selects the centre-aligned mapping; the other wrappers keep the default,
    // where pixel 0 of both images coincides.
    return resizeCubic(src, srcStep, srcSize, dst, dstStep, dstSize, xFactor, yFactor, true);
}

}  // namespace zvp
