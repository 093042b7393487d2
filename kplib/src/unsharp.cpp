/*
 * Sharpens planes in place by scaling each sample's difference from a blurred copy and adding it
 * back to the blur. The mask entry points size the caller's scratch planes, then run the planes
 * one after another through the same scratch, each with its own gain, so a work object serves one
 * call at a time. A separate routine uses a local low-pass copy and gives large differences more
 * gain than small ones.
 */
#include "kplib/src/unsharp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "kplib/src/small_filters.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// The size of blur stands for all three planes, since they are allocated together here; resizing
// one elsewhere would defeat the test.
template <class T>
void ensureSize(UnsharpPlanes<T>& work, int w, int h)
{
    if (work.blur.width == w && work.blur.height == h && work.blur.data)
        return;
    work.blur.alloc(w, h);
    work.lift.alloc(w, h);
    work.drop.alloc(w, h);
}

// The multiplier of a gain above 1.05: trunc(32 min(gain, 8)), in single precision.
int gainMultiplier(float gain)
{
    // The cap bounds the multiplier at 256, so a 16-bit difference times it stays within int.
    const float g = gain < 8.0f ? gain : 8.0f;
    return zvp::truncSaturate<int>(32.0f * g);
}

// Top and bottom rows are copied whole, the rows between only at their two ends.
template <class T>
void copyRing(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int ring)
{
    for (int y = 0; y < h; ++y) {
        const T* s = rowAt(src, srcStep, y);
        T* d = rowAt(dst, dstStep, y);
        if (y < ring || y >= h - ring) {
            std::memcpy(d, s, std::size_t(w) * sizeof(T));
        } else {
            for (int x = 0; x < ring; ++x) {
                d[x] = s[x];
                d[w - 1 - x] = s[w - 1 - x];
            }
        }
    }
}

// blur = the fixed Gaussian of the plane, with the plane's own ring.
template <class T>
void blurPlane(const T* p, int step, Plane<T>& blur, int w, int h, int use5x5)
{
    const int n = use5x5 ? 5 : 3;
    fixedGaussInset(p, step, blur.data, blur.step, w, h, n);
    // n / 2 is the kernel's reach: 2 for 5x5, 1 for 3x3. In the ring blur equals the source, so
    // the difference is 0 and border samples come through unchanged.
    copyRing(p, step, blur.data, blur.step, w, h, n / 2);
}

void sharpen8u(UnsharpPlanes<std::uint8_t>& work, std::uint8_t* p, int step, int w, int h, int use5x5, float gain)
{
    // Written as a negation so that a NaN gain also leaves the plane alone.
    if (!(static_cast<double>(gain) > 1.05))
        return;
    const int m = gainMultiplier(gain);
    // The blur must be complete before the loop, which overwrites the samples it is computed from.
    blurPlane(p, step, work.blur, w, h, use5x5);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = rowAt(p, step, y);
        const std::uint8_t* b = work.blur.row(y);
        std::uint8_t* lift = work.lift.row(y);
        std::uint8_t* drop = work.drop.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // Unsigned bytes hold no negative difference, so it is split in two, at least one part
            // being 0. With gain 2 (m = 64), 110 over a blur of 100 gives lift 20 and result 120;
            // 90 gives drop 20 and result 80.
            const int up = row[x] > b[x] ? row[x] - b[x] : 0;
            const int down = b[x] > row[x] ? b[x] - row[x] : 0;
            lift[x] = zvp::scaledResult32<std::uint8_t>(up * m, 5);
            drop[x] = zvp::scaledResult32<std::uint8_t>(down * m, 5);
            const int raised = b[x] + lift[x] > 255 ? 255 : b[x] + lift[x];
            row[x] = static_cast<std::uint8_t>(raised > drop[x] ? raised - drop[x] : 0);
        }
    }
}

void sharpen16s(UnsharpPlanes<short>& work, short* p, int step, int w, int h, int use5x5, float gain)
{
    if (!(static_cast<double>(gain) > 1.05))
        return;
    const int m = gainMultiplier(gain);
    blurPlane(p, step, work.blur, w, h, use5x5);
    for (int y = 0; y < h; ++y) {
        short* row = rowAt(p, step, y);
        const short* b = work.blur.row(y);
        short* lift = work.lift.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // Signed samples need no split: one difference carries both directions, and drop stays
            // unused.
            const short diff = zvp::saturate<short>(std::int32_t(row[x]) - b[x]);
            lift[x] = zvp::scaledResult32<short>(diff * m, 5);
            row[x] = zvp::saturate<short>(std::int32_t(b[x]) + lift[x]);
        }
    }
}

}  // namespace

void unsharpMask_8u_P3(UnsharpPlanes<std::uint8_t>& work, PlaneSet3<std::uint8_t>& set, const float gains[3],
                       int use5x5)
{
    ensureSize(work, set.width, set.height);
    for (int k = 0; k < 3; ++k)
        sharpen8u(work, set.plane[k], set.step, set.width, set.height, use5x5, gains[k]);
}

void unsharpMask_8u_C1(UnsharpPlanes<std::uint8_t>& work, Plane<std::uint8_t>& plane, int use5x5, float gain)
{
    ensureSize(work, plane.width, plane.height);
    sharpen8u(work, plane.data, plane.step, plane.width, plane.height, use5x5, gain);
}

void unsharpMask_16s_P3(UnsharpPlanes<short>& work, PlaneSet3<short>& set, const float gains[3], int use5x5)
{
    ensureSize(work, set.width, set.height);
    for (int k = 0; k < 3; ++k)
        sharpen16s(work, set.plane[k], set.step, set.width, set.height, use5x5, gains[k]);
}

void unsharpMask_16s_C1(UnsharpPlanes<short>& work, Plane<short>& plane, int use5x5, float gain)
{
    ensureSize(work, plane.width, plane.height);
    sharpen16s(work, plane.data, plane.step, plane.width, plane.height, use5x5, gain);
}

// Soft threshold on detail: differences up to threshold get linearGain, and only the excess beyond
// it gets the full gain.
int shrinkDetail_16s_C1(Plane<short>& plane, const float sigmas[2], float gain, float threshold, float linearGain)
{
    const int w = plane.width, h = plane.height;
    Plane<short> low;
    copyPlane_16s(plane, low);
    guass9Filter(low, sigmas[0], sigmas[1]);
    const int q1 = static_cast<short>(zvp::truncSaturate<int>(256.0f * linearGain));
    // When gain does not exceed linearGain, t is 0 and only the linear part remains.
    const float t = gain - linearGain > 0.0f ? gain - linearGain : 0.0f;
    const int q2 = static_cast<short>(zvp::truncSaturate<int>(8.0f * t));
    const double u = static_cast<double>(t * threshold);
    // The thresholds meet 16-bit values in 32-bit sums; past +-65536 every
    // such sum saturates to the same short, so the clamp changes no result
    // and keeps the sums inside int.
    const int k1 = std::clamp(zvp::truncSaturate<int>(u + 0.49), -65536, 65536);
    const int k2 = std::clamp(zvp::truncSaturate<int>(u + 0.5), -65536, 65536);
    for (int y = 0; y < h; ++y) {
        short* p = plane.row(y);
        short* l = low.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // With gain 2, linearGain 0.5 and threshold 10, q1 = 128, q2 = 12 and k1 = k2 = 15.
            // Then d = 20 gives linear 10, e = 30, above 15, so low + 25; d = 6 gives linear 3, e
            // = 9, nothing above, so low + 3.
            const short d = zvp::saturate<short>(std::int32_t(p[x]) - l[x]);
            const short linear = zvp::scaledResult32<short>(d * q1, 8);
            const short base = zvp::saturate<short>(std::int32_t(l[x]) + linear);
            const short e = zvp::scaledResult32<short>(d * q2, 3);
            short above = zvp::saturate<short>(std::int32_t(e) - k1);
            above = above < 0 ? short(0) : above;
            short below = zvp::saturate<short>(std::int32_t(e) + k2);
            below = below > 0 ? short(0) : below;
            const short shrunk = zvp::saturate<short>(std::int32_t(above) + below);
            p[x] = zvp::saturate<short>(std::int32_t(shrunk) + base);
        }
    }
    return 1;
}

}  // namespace kp
