/*
 * Holds the pair-offset tables and the numeric steps that rankZoom2X draws on. The phase balances
 * come first; then the texture of the centre frame is measured once, after sharpening. Each fused
 * phase but the first turns that texture into an allowance, which the fusion takes as its
 * reference.
 */
#include "kplib/src/rank_zoom_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {

// clang-format off
const SpatialOffsets kZoomSpatial[4] = {
    {16, {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, -3}, {2, -1}, {2, 1}, {2, 3},
          {3, -2}, {3, -1}, {3, 1}, {3, 2}}},
    {15, {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, -3}, {2, -1}, {2, 1}, {2, 3}, {3, -1},
          {3, 1}, {4, -1}, {4, 1}}},
    {15, {{0, 0}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -1}, {2, 0}, {2, 1},
          {2, 2}, {3, 0}, {3, 1}}},
    {18, {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -2}, {2, 0}, {2, 1}, {2, 3},
          {3, -1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}}},
};

// Each list mirrors itself, whole offsets about 0 and half offsets about 1/2, because the kernel
// joins offset o in frame n - k with p - o in frame n + k: at a half phase, -2 pairs with 3. There
// are four distances, so n must not exceed 4. A count of 0 yields no candidates.
const TemporalOffsets kZoomTemporal[3][4][2] = {
    // still
    {{{5, {-2, -1, 0, 1, 2}}, {6, {-2, -1, 0, 1, 2, 3}}},
     {{4, {-3, -1, 1, 3}},    {4, {-2, 0, 1, 3}}},
     {{4, {-2, -1, 1, 2}},    {4, {-1, 0, 1, 2}}},
     {{2, {-1, 1}},           {2, {0, 1}}}},
    // small motion
    {{{5, {-2, -1, 0, 1, 2}}, {6, {-2, -1, 0, 1, 2, 3}}},
     {{4, {-3, -1, 1, 3}},    {4, {-2, 0, 1, 3}}},
     {{2, {-1, 1}},           {2, {0, 1}}},
     {{2, {-1, 1}},           {2, {0, 1}}}},
    // large motion
    {{{5, {-2, -1, 0, 1, 2}}, {6, {-2, -1, 0, 1, 2, 3}}},
     {{4, {-3, -1, 1, 3}},    {4, {-2, 0, 1, 3}}},
     {{2, {-1, 1}},           {2, {0, 1}}},
     {{0, {}},                {0, {}}}},
};
// clang-format on

PhaseBalance phaseBalance(float b)
{
    PhaseBalance p;
    // A balance of 0.75 gives spatial weight 96 and temporal 64; 0.25 gives 64 and 96.
    p.spatialWeight = b > 0.5f ? zvp::truncSaturate<int>(128.0f * b) : 64;
    p.temporalWeight = b <= 0.5f ? zvp::truncSaturate<int>(128.0f * (1.0f - b)) : 64;
    // The double comparison matters at the ends: 0.95f lies just below 0.95 and 0.05f just above
    // 0.05, so both families stay on there.
    p.spatialOn = static_cast<double>(b) < 0.95;
    p.temporalOn = static_cast<double>(b) > 0.05;
    return p;
}

namespace {

// Reads one column to the right of the region and one row below it, so the luma plane must extend
// that far.
template <class T>
void texture(const T* luma, int step, int m, Plane<T>& out, Plane<T>& work)
{
    for (int y = 0; y < out.height; ++y) {
        const T* r = rowAt(luma, step, m + y) + m;
        const T* below = rowAt(luma, step, m + y + 1) + m;
        T* t = out.row(y);
        T* d2 = work.row(y);
#pragma omp simd
        for (int x = 0; x < out.width; ++x) {
            // Two shorts can differ by 65535, hence 32-bit differences, capped before they are
            // narrowed.
            const std::int32_t a = std::abs(std::int32_t(r[x + 1]) - std::int32_t(r[x]));
            const std::int32_t b = std::abs(std::int32_t(below[x]) - std::int32_t(r[x]));
            d2[x] = T(std::min<std::int32_t>(b, std::numeric_limits<T>::max()));
            t[x] = T(std::min<std::int32_t>(zvp::scaleRound32(a + b, 1), std::numeric_limits<T>::max()));
        }
    }
    guass9Filter(out, work, 1.2f, 1.2f);
}

template <class T>
void allowance(const Plane<T>& tex, float strength, Plane<T>& out)
{
    const float s = std::min(std::max(strength, 0.0f), 1.0e6f);
    // Strength 3.7 gives a = 3 and b = 7: texture 20 yields 17 / 4, rounded to 4, while texture 50
    // yields 12, capped to 7.
    const std::int32_t a = lowBits<T>(zvp::truncSaturate<int>(s));
    const std::int32_t b = lowBits<T>(zvp::truncSaturate<int>(2.0f * s));
    for (int y = 0; y < tex.height; ++y) {
        const T* t = tex.row(y);
        T* o = out.row(y);
#pragma omp simd
        for (int x = 0; x < tex.width; ++x) {
            const std::int32_t r = zvp::scaleRound32(std::max(std::int32_t(t[x]) - a, 0), 2);
            o[x] = T(std::min(r, b));
        }
    }
}

}  // namespace

void regionTexture(const std::uint8_t* luma, int step, int m, Plane<std::uint8_t>& out, Plane<std::uint8_t>& work)
{
    texture(luma, step, m, out, work);
}
void regionTexture(const short* luma, int step, int m, Plane<short>& out, Plane<short>& work)
{
    texture(luma, step, m, out, work);
}
void textureAllowance(const Plane<std::uint8_t>& tex, float strength, Plane<std::uint8_t>& out)
{
    allowance(tex, strength, out);
}
void textureAllowance(const Plane<short>& tex, float strength, Plane<short>& out)
{
    allowance(tex, strength, out);
}

}  // namespace kp
