/*
 * Doubles a picture from a single frame, either as four half-sample phase pictures refined by
 * weighted sample pairs, or as one plane filled in with rounded means. The sr_ entry points pass
 * their outputs, indexed by q = px + 2 py, to zoomOneFrame, which runs interpolation, refinePass
 * and clampPhase phase by phase. Phase 00 must be finished first, because the other three are
 * clamped against it. The sample type picks the overloads and the weight functor, so both depths
 * share the same templates. The work planes are allocated once per call and reused by every pass.
 */
#include "kplib/src/single_frame_zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "kplib/src/median_filters.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/rank_zoom_kernel.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

using u8 = std::uint8_t;

// Border that refinement leaves as interpolated. It is also the whole allowance for pair offsets:
// refinePass has no bounds check, so tx and px - tx, and likewise ty and py - ty, must stay within
// -6..6.
constexpr int kMargin = 6;
constexpr int kNodes = 13;
// Abscissas in units of sigma, one fewer than the ordinates: the thirteenth node is kFarNode,
// which is not scaled. The first twelve ordinates agree with exp(-x^2), for instance 0.36788 at 1.
const float kNodeX[kNodes - 1] = {0, 0.15f, 0.25f, 0.5f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3, 5};
const float kNodeY[kNodes] = {1.0f,      0.97775f,  0.93941f,   0.7788f,     0.36788f,    0.20961f, 0.1054f,
                              0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-30f};
constexpr float kFarNode = 1e30f;

void interpolate(const PlaneSet3<u8>& f, PlaneSet3<u8>& o, int px, int py) { interpolatePhase2X_8u_P3(f, o, px, py); }
void interpolate(const PlaneSet3<short>& f, PlaneSet3<short>& o, int px, int py)
{
    interpolatePhase2X_16s_P3(f, o, px, py);
}
void median5x5(Plane<u8>& p, Plane<u8>& scratch) { medianByType_8u(p, 3, scratch); }
void median5x5(Plane<short>& p, Plane<short>& scratch) { medianByType_16s(p, 3, scratch); }

// Weight of a mismatch: the 8-bit table or the 16-bit piecewise-linear curve.
struct Weight8 {
    u8 table[256];
    // Brings b[q] to the scale of the table, whose peak is 254; Weight16 peaks at 1 and so needs
    // no scaling.
    float alphaScale = 255.0f;
    void setWidth(float sigma) { refineWeightTable(sigma, table); }
    float operator()(int m) const { return table[m]; }
};
struct Weight16 {
    float sigma = 1.0f;
    float alphaScale = 1.0f;
    void setWidth(float s) { sigma = s; }
    float operator()(int m) const { return refineWeight16(static_cast<float>(m), sigma); }
};

// One refinement pass of phase (px, py) on E from F over the region.
template <class T, class W>
void refinePass(const PlaneSet3<T>& f, PlaneSet3<T>& e, int q, const W& weight, float alpha, Plane<T>& mismatch,
                Plane<T>& scratch, PlaneSet3<float>& acc, Plane<float>& weightSum)
{
    const int px = q & 1, py = q >> 1;
    const int rw = mismatch.width, rh = mismatch.height;
    constexpr std::int32_t kMax = std::numeric_limits<T>::max();
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < rh; ++y) {
            const T* src = e.row(c, kMargin + y) + kMargin;
            float* a = acc.row(c, y);
            for (int x = 0; x < rw; ++x)
                a[x] = alpha * static_cast<float>(src[x]);
        }
    for (int y = 0; y < rh; ++y)
        std::fill_n(weightSum.row(y), rw, alpha);
    const SpatialOffsets& table = kZoomSpatial[q];
    for (int i = 0; i < table.count; ++i) {
        // The offsets of a pair add up to (px, py), so its midpoint is the output position: for q
        // = 1 and offset (0, 0) the samples are x and x + 1, around x + 0.5.
        const int tx = table.offset[i][0], ty = table.offset[i][1];
        for (int y = 0; y < rh; ++y) {
            const T* fa = f.row(0, kMargin + y + ty) + kMargin + tx;
            const T* fb = f.row(0, kMargin + y + py - ty) + kMargin + px - tx;
            // The estimate is written only after the last pair, so the whole table is judged
            // against the same values.
            const T* est = e.row(0, kMargin + y) + kMargin;
            T* m = mismatch.row(y);
            for (int x = 0; x < rw; ++x) {
                const std::int32_t d1 = std::abs(std::int32_t(fa[x]) - est[x]);
                const std::int32_t d2 = std::abs(std::int32_t(fb[x]) - est[x]);
                const std::int32_t d3 = std::abs(std::int32_t(fa[x]) - fb[x]);
                // Capping both parts at kMax keeps the halved sum inside T. Samples 100 and 110
                // against an estimate of 104 give d1 + d2 = 10 and d3 = 10, so s = 20 and m = 10.
                const std::int32_t s = std::min(std::min(d1 + d2, kMax) + std::min(d3, kMax), 2 * kMax);
                m[x] = T(zvp::scaleRound32(s, 1));
            }
        }
        // The median needs the whole mismatch plane, which is why mismatches are stored first and
        // weighed in a second sweep.
        if (q != 0)
            median5x5(mismatch, scratch);
        for (int y = 0; y < rh; ++y) {
            const T* m = mismatch.row(y);
            float* ws = weightSum.row(y);
            float wrow[4096];
            for (int x0 = 0; x0 < rw; x0 += 4096) {
                const int n = std::min(4096, rw - x0);
                for (int x = 0; x < n; ++x) {
                    wrow[x] = weight(m[x0 + x]);
                    ws[x0 + x] += wrow[x];
                }
                for (int c = 0; c < 3; ++c) {
                    const T* fa = f.row(c, kMargin + y + ty) + kMargin + tx + x0;
                    const T* fb = f.row(c, kMargin + y + py - ty) + kMargin + px - tx + x0;
                    float* a = acc.row(c, y) + x0;
                    for (int x = 0; x < n; ++x)
                        a[x] += wrow[x] * static_cast<float>(zvp::scaleRound32(std::int32_t(fa[x]) + fb[x], 1));
                }
            }
        }
    }
    for (int y = 0; y < rh; ++y) {
        const float* ws = weightSum.row(y);
        for (int x = 0; x < rw; ++x) {
            // Possible when alpha is 0 and the pair weights all truncate to 0; the negated test
            // also catches a NaN sum.
            if (!(ws[x] > 0.0f))
                continue;  // nothing weighs: keep the estimate
            const float r = 1.0f / ws[x];
            for (int c = 0; c < 3; ++c)
                e.row(c, kMargin + y)[kMargin + x] = zvp::roundSaturate<T>(acc.row(c, y)[x] * r);
        }
    }
}

// Replaces the pixel's three planes by R's at (x, y) when the luma leaves
// the range of its phase-00 neighbours.
template <class T>
void clampPhase(PlaneSet3<T>& e, const PlaneSet3<T>& r, int q, int rw, int rh)
{
    // r must be another plane set than e and already final. The last refined column reads x + 1 =
    // w - 6 in r, outside the refined region but inside the frame; the last row does the same
    // downwards.
    for (int j = 0; j < rh; ++j) {
        const int y = kMargin + j;
        for (int i = 0; i < rw; ++i) {
            const int x = kMargin + i;
            int nx[4], ny[4], count;
            if (q == 1) {
                nx[0] = x, ny[0] = y, nx[1] = x + 1, ny[1] = y, count = 2;
            } else if (q == 2) {
                nx[0] = x, ny[0] = y, nx[1] = x, ny[1] = y + 1, count = 2;
            } else {
                nx[0] = x, ny[0] = y, nx[1] = x + 1, ny[1] = y, nx[2] = x, ny[2] = y + 1, nx[3] = x + 1,
                ny[3] = y + 1, count = 4;
            }
            const T v = e.row(0, y)[x];
            int pick = -1;
            if (count == 2) {
                // Strict comparisons keep a luma equal to either neighbour. With a = 100 and b =
                // 110, v = 120 takes b and v = 90 takes a, the nearer end. The choice on a tie
                // still matters, because the chroma of the two may differ.
                const T a = r.row(0, ny[0])[nx[0]], b = r.row(0, ny[1])[nx[1]];
                if (v > a && v > b)
                    pick = a > b ? 0 : 1;  // equal: the right (lower) one
                else if (v < a && v < b)
                    pick = b < a ? 1 : 0;  // equal: the first one
            } else {
                int lo = 0, hi = 0;
                for (int k = 1; k < 4; ++k) {
                    const T s = r.row(0, ny[k])[nx[k]];
                    if (s < r.row(0, ny[lo])[nx[lo]])
                        lo = k;
                    if (s > r.row(0, ny[hi])[nx[hi]])
                        hi = k;
                }
                if (v > r.row(0, ny[hi])[nx[hi]])
                    pick = hi;
                else if (v < r.row(0, ny[lo])[nx[lo]])
                    pick = lo;
            }
            if (pick >= 0)
                for (int c = 0; c < 3; ++c)
                    e.row(c, y)[x] = r.row(c, ny[pick])[nx[pick]];
        }
    }
}

template <class T, class W>
int zoomOneFrame(const PlaneSet3<T>& f, PlaneSet3<T>* const out[4], const float* a, const float* b, int secondClamp)
{
    for (int q = 0; q < 4; ++q)
        if (!out[q]->plane[0] || out[q]->width < f.width || out[q]->height < f.height)
            return 0;
    const int rw = f.width - 2 * kMargin, rh = f.height - 2 * kMargin;
    interpolate(f, *out[0], 0, 0);
    // A frame of 12 or fewer samples in either direction has no interior to refine, so the phases
    // stay plain interpolations.
    if (rw <= 0 || rh <= 0) {
        for (int q = 1; q < 4; ++q)
            interpolate(f, *out[q], q & 1, q >> 1);
        return 1;
    }
    Plane<T> mismatch(rw, rh), scratch(rw, rh);
    PlaneSet3<float> acc(rw, rh);
    Plane<float> weightSum(rw, rh);
    W weight;
    for (int q = 0; q < 4; ++q) {
        if (q > 0)
            interpolate(f, *out[q], q & 1, q >> 1);
        // The negated test also skips a NaN width. A skipped phase is not clamped either.
        if (!(a[q] > 0.1f))
            continue;
        const float alpha = weight.alphaScale * b[q];
        weight.setWidth(a[q]);
        refinePass(f, *out[q], q, weight, alpha, mismatch, scratch, acc, weightSum);
        if (q > 0)
            clampPhase(*out[q], *out[0], q, rw, rh);
        // With a[q] = 4 in 8-bit, a mismatch of 4 weighs 93 in the first pass and 43 here, where
        // the width is 3. Alpha is unchanged, so the estimate, now the first pass's result, counts
        // for relatively more.
        weight.setWidth(0.75f * a[q]);
        refinePass(f, *out[q], q, weight, alpha, mismatch, scratch, acc, weightSum);
        if (q > 0 && secondClamp)
            clampPhase(*out[q], *out[0], q, rw, rh);
    }
    return 1;
}

template <class T>
int zoomLinear(const Plane<T>& src, int w, int h, int mx, int my, Plane<T>& dst, int mode)
{
    if (mode != 1 && mode != 2)
        return 0;
    // The picture needs one sample of margin past it: width - mx > w, asked
    // without w + 1 (which overflows at INT_MAX). Past that check w and h
    // lie below the sides of a plane of two or more rows and columns, so
    // their doubles are ints.
    if (w <= 0 || h <= 0 || mx < 0 || my < 0 || !src.data || src.width - mx <= w || src.height - my <= h ||
        !dst.data || dst.width < mode * w || dst.height < 2 * h)
        return 0;
    auto mean = [](std::int32_t p, std::int32_t q) { return zvp::scaleRound32(p + q, 1); };
    for (int y = 0; y < h; ++y) {
        const T* s0 = src.row(my + y) + mx;
        const T* s1 = src.row(my + y + 1) + mx;
        T* d0 = dst.row(2 * y);
        T* d1 = dst.row(2 * y + 1);
        for (int x = 0; x < w; ++x) {
            if (mode == 1) {
                d0[x] = s0[x];
                d1[x] = T(mean(s0[x], s1[x]));
            } else {
                d0[2 * x] = s0[x];
                d0[2 * x + 1] = T(mean(s0[x], s0[x + 1]));
                d1[2 * x] = T(mean(s0[x], s1[x]));
                // Rounding twice can differ from rounding the four-sample mean once: 0, 1 above 1,
                // 1 gives row means 0 and 1 and then 0, while 3/4 would round to 1.
                d1[2 * x + 1] = T(mean(mean(s0[x], s0[x + 1]), mean(s1[x], s1[x + 1])));
            }
        }
    }
    return 1;
}

}  // namespace

void refineWeightTable(float sigma, u8 table[256])
{
    const double s = sigma;
    for (int i = 0; i < 256; ++i) {
        // A width that is zero, negative or NaN leaves weight only to an exact match.
        if (!(s > 0.0)) {
            table[i] = i == 0 ? 254 : 0;
            continue;
        }
        const double r = i / s;
        // Truncation makes the peak 254. For sigma = 4, entry 4 is 254.999 * exp(-1) = 93.8,
        // stored as 93.
        table[i] = static_cast<u8>(std::trunc(std::exp(-(r * r)) * 254.999));
    }
}

float refineWeight16(float d, float sigma)
{
    if (!(sigma > 0.0f))
        return d <= 0.0f ? 1.0f : 0.0f;
    if (d <= 0.0f)
        return kNodeY[0];
    // Takes the first segment whose right end lies beyond d. With sigma = 10 and d = 7.5 that is
    // 5..10, giving 0.7788 + 2.5 * (0.36788 - 0.7788) / 5 = 0.573.
    for (int k = 0; k + 1 < kNodes; ++k) {
        const float x0 = kNodeX[k] * sigma;
        // kNodeX has no entry for the last node, so indexing it there would read past the array.
        const float x1 = k + 1 == kNodes - 1 ? kFarNode : kNodeX[k + 1] * sigma;
        if (d < x1)
            return kNodeY[k] + (d - x0) * (kNodeY[k + 1] - kNodeY[k]) / (x1 - x0);
    }
    return kNodeY[kNodes - 1];
}

int sr_2X_1FrameYCbCr(const PlaneSet3<u8>& frame, PlaneSet3<u8>& out00, PlaneSet3<u8>& out10, PlaneSet3<u8>& out01,
                      PlaneSet3<u8>& out11, const float a[4], const float b[4], int secondClamp, int)
{
    // The order must match q, bit 0 horizontal and bit 1 vertical, since the index also selects
    // the interpolation phase and the pair table.
    PlaneSet3<u8>* const out[4] = {&out00, &out10, &out01, &out11};
    return zoomOneFrame<u8, Weight8>(frame, out, a, b, secondClamp);
}

int sr_2X_1FrameYCbCr_16s(const PlaneSet3<short>& frame, PlaneSet3<short>& out00, PlaneSet3<short>& out10,
                          PlaneSet3<short>& out01, PlaneSet3<short>& out11, const float a[4], const float b[4],
                          int secondClamp, int)
{
    PlaneSet3<short>* const out[4] = {&out00, &out10, &out01, &out11};
    return zoomOneFrame<short, Weight16>(frame, out, a, b, secondClamp);
}

int zoomLinear2X_8u_C1(const Plane<u8>& src, int w, int h, int mx, int my, Plane<u8>& dst, int mode)
{
    return zoomLinear(src, w, h, mx, my, dst, mode);
}
int zoomLinear2X_16s_C1(const Plane<short>& src, int w, int h, int mx, int my, Plane<short>& dst, int mode)
{
    return zoomLinear(src, w, h, mx, my, dst, mode);
}

}  // namespace kp
