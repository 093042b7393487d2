/*
 * Denoises the centre frame of a window of 2c + 1 frames by averaging its detail with matching
 * detail from the neighbour frames. One template does the work for both entry points, and Depth8
 * or Depth16 supplies the sample type, helpers, weight curve and rebuild step. Frames are aligned
 * and split into smooth and detail, shifted neighbours compete for a few slots per pixel, and the
 * slots are then averaged by cost and added to the centre's smooth image. The slot lists are
 * shared by all neighbours, so they are set up once before the search.
 */
#include "kplib/src/temporal_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kplib/src/block_motion.h"
#include "kplib/src/candidate_ranking.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/window_detail.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

using u8 = std::uint8_t;

// Border on each side of the filtered region. Shifted windows reach into it, and in the output it
// keeps the plain centre copy.
constexpr int kMargin = 8;
constexpr int kMaxCentre = 3;

// What differs between the sample depths.
struct Depth8 {
    using T = u8;
    static constexpr float kCopyBelow = 0.50001f;
    static constexpr float kFullScale = 255.0f;
    static void copy(const PlaneSet3<T>& s, PlaneSet3<T>& d) { copyPlaneSet3_8u(s, d); }
    static void shifts(const PlaneSet3<T>* f, int c, const Size& b, int* dx, int* dy)
    {
        searchFrameShifts_8u_P3(f, c, kMargin, kMargin, &b, 4, 4, dx, dy);
    }
    static void split(PlaneSet3<T>* f, int c, PlaneSet3<T>& smooth) { splitWindowDetail_8u_P3(f, c, smooth, 5.0f); }
    static void activity(const PlaneSet3<T>& d, Plane<T>& a, Plane<T>& t1, Plane<T>& t2)
    {
        localActivity_8u(d, kMargin, kMargin, a, t1, t2);
    }
    static void insert(const Plane<T>& e, Plane<T>* costs, const PlaneSet3<T>& cand, PlaneSet3<T>* vals, int n,
                       Plane<u8>& mask)
    {
        insertBestCandidate_8u_P3(e, costs, cand, vals, n, mask);
    }
    struct Weight {
        float table[256];
        explicit Weight(float strength)
        {
            // Strength is at least kCopyBelow here, so width is not zero. Strength 10 gives width
            // 5: cost 5 weighs 93, and from cost 12 up the weight truncates to 0.
            const double width = 0.5 * strength;
            for (int j = 0; j < 256; ++j) {
                const double r = j / width;
                table[j] = static_cast<float>(static_cast<u8>(std::trunc(255.0 * std::exp(-(r * r)))));
            }
        }
        float operator()(int cost) const { return table[cost]; }
    };
    // Mean detail back to a sample: 2 (mean - 127) + smooth.
    static T rebuild(float acc, float weightSum, T smooth)
    {
        // Detail 127 is neutral and gives smooth back; a mean of 130 over smooth 100 gives 106.
        return zvp::roundSaturate<T>(acc * (2.0f / weightSum) + static_cast<float>(smooth) - 254.0f);
    }
};

struct Depth16 {
    using T = short;
    static constexpr float kCopyBelow = 64.00128f;
    static constexpr float kFullScale = 32767.0f;
    static void copy(const PlaneSet3<T>& s, PlaneSet3<T>& d) { copyPlaneSet3_16s(s, d); }
    static void shifts(const PlaneSet3<T>* f, int c, const Size& b, int* dx, int* dy)
    {
        searchFrameShifts_16s_P3(f, c, kMargin, kMargin, &b, 4, 4, dx, dy);
    }
    static void split(PlaneSet3<T>* f, int c, PlaneSet3<T>& smooth) { splitWindowDetail_16s_P3(f, c, smooth, 5.0f); }
    static void activity(const PlaneSet3<T>& d, Plane<T>& a, Plane<T>&, Plane<T>&)
    {
        localActivity_16s(d, kMargin, kMargin, a);
    }
    static void insert(const Plane<T>& e, Plane<T>* costs, const PlaneSet3<T>& cand, PlaneSet3<T>* vals, int n,
                       Plane<u8>& mask)
    {
        insertBestCandidate_16s_P3(e, costs, cand, vals, n, mask);
    }
    struct Weight {
        float level[13];
        explicit Weight(float strength)
        {
            static const float u[12] = {0, 0.15f, 0.25f, 0.5f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3, 5};
            // Knots of a piecewise linear curve, placed at multiples of the strength and capped at
            // the largest sample value.
            for (int k = 0; k < 12; ++k)
                level[k] = std::trunc(std::min(32767.0f, u[k] * std::max(strength, 0.0f)));
            level[12] = 32767.0f;
        }
        float operator()(int cost) const
        {
            static const float v[13] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1533, 600, 207, 4, 0, 0};
            const float d = static_cast<float>(cost);
            // For a finite strength the first level above d gives level[k] <= d < level[k + 1], so
            // the divisor is positive even where truncation makes levels equal. At strength 100,
            // cost 75 lies between 50 and 100 and weighs 18786.5.
            for (int k = 0; k < 12; ++k)
                if (d < level[k + 1])
                    return v[k] + (d - level[k]) * (v[k + 1] - v[k]) / (level[k + 1] - level[k]);
            return 0.0f;
        }
    };
    static T rebuild(float acc, float weightSum, T smooth)
    {
        // Here detail is signed around 0, so no offset is removed.
        return zvp::roundSaturate<T>(acc * (1.0f / weightSum) + static_cast<float>(smooth));
    }
};

template <class D>
int temporalFilter(const PlaneSet3<typename D::T>* frames, int c, PlaneSet3<typename D::T>& out, int slots,
                   int diagnostic, float strength, float baseWeight)
{
    using T = typename D::T;
    // Marks a slot without a match, and is also the ceiling for errors.
    constexpr T kEmpty = std::numeric_limits<T>::max();
    if (!frames || c < 0 || !frames[c].plane[0])
        return 0;
    const PlaneSet3<T>& centre = frames[c];
    const int w = centre.width - 2 * kMargin, h = centre.height - 2 * kMargin;
    // The limit on c protects the shift arrays and, through the short circuit below, stops the
    // loop from reading frames of an oversized window.
    bool ok = c <= kMaxCentre && w >= 2 && h >= 2 && slots >= 1 && slots <= 12;
    for (int i = 0; ok && i <= 2 * c; ++i)
        ok = frames[i].plane[0] && frames[i].width == centre.width && frames[i].height == centre.height;
    // Copying before the refusal leaves the centre frame in out even when 0 is returned. It also
    // means out must not be one of the neighbour frames, which are read later.
    D::copy(centre, out);
    if (!ok)
        return 0;
    // Written so that a strength that is not a number copies too.
    if (!(strength >= D::kCopyBelow))
        return 1;

    const Size block{w, h};
    int dx[2 * kMaxCentre + 1], dy[2 * kMaxCentre + 1];
    D::shifts(frames, c, block, dx, dy);
    // Detail images of copies: the caller's frames stay as they are.
    std::vector<PlaneSet3<T>> detail(2 * c + 1);
    for (int i = 0; i <= 2 * c; ++i)
        D::copy(frames[i], detail[i]);
    PlaneSet3<T> smooth;
    D::split(detail.data(), c, smooth);
    const PlaneSet3<T>& dc = detail[c];

    Plane<T> activity(w, h), t1(w, h), t2(w, h);
    D::activity(dc, activity, t1, t2);
    for (int y = 0; y < h; ++y) {
        T* a = activity.row(y);
        // Widened first, since a 16-bit sample times 48 overflows its type. The result is the
        // difference tolerated at this pixel.
        for (int x = 0; x < w; ++x)
            a[x] = zvp::scaledResult32<T>(std::int32_t(a[x]) * 48, 6);
    }

    std::vector<Plane<T>> costs(slots);
    std::vector<PlaneSet3<T>> values(slots);
    for (int s = 0; s < slots; ++s) {
        costs[s].alloc(w, h);
        for (int y = 0; y < h; ++y)
            std::fill_n(costs[s].row(y), w, kEmpty);
        values[s].alloc(w, h);
        // Runs through all three planes from plane 0, relying on them lying one after another with
        // the same row step.
        for (int y = 0; y < 3 * h; ++y)
            std::fill_n(values[s].row(0, y), w, T(0));
    }
    Plane<T> error(w, h), gaussWork(w, h);
    Plane<u8> mask(w, h);
    PlaneSet3<T> candidate(w, h);
    for (int k = 0; k <= 2 * c; ++k) {
        if (k == c)
            continue;
        const PlaneSet3<T>& f = detail[k];
        for (int a = -2; a <= 2; ++a)
            for (int b = -2; b <= 2; ++b) {
                // The window stays inside the frame only while each shift is within -6..6: 8 - 6 -
                // 2 = 0 on one side, 8 + 6 + 2 = 16 on the other.
                const int px = kMargin + dx[k] + b, py = kMargin + dy[k] + a;
                for (int y = 0; y < h; ++y) {
                    const T* fy = f.row(0, py + y) + px;
                    const T* fb = f.row(1, py + y) + px;
                    const T* fr = f.row(2, py + y) + px;
                    const T* cy = dc.row(0, kMargin + y) + kMargin;
                    const T* cb = dc.row(1, kMargin + y) + kMargin;
                    const T* cr = dc.row(2, kMargin + y) + kMargin;
                    const T* act = activity.row(y);
                    T* e = error.row(y);
                    for (int x = 0; x < w; ++x) {
                        const std::int32_t luma = std::abs(std::int32_t(fy[x]) - cy[x]);
                        const std::int32_t chroma = zvp::scaleRound32(
                            std::abs(std::int32_t(fb[x]) - cb[x]) + std::abs(std::int32_t(fr[x]) - cr[x]), 1);
                        // Clamped before the tolerance is taken off, so the result fits T: in 8
                        // bits a sum of 300 with tolerance 15 gives 240, and a sum of 10 gives 0.
                        const std::int32_t sum = std::min<std::int32_t>(luma + chroma, kEmpty);
                        e[x] = T(std::max<std::int32_t>(sum - act[x], 0));
                    }
                    for (int p = 0; p < 3; ++p)
                        std::copy_n(f.row(p, py + y) + px, w, candidate.row(p, y));
                }
                // Blurring the error makes a cost speak for a neighbourhood rather than one pixel,
                // so it must come before the insertion.
                guass9Filter(error, gaussWork, 3.0f, 3.0f);
                D::insert(error, costs.data(), candidate, values.data(), slots, mask);
            }
    }

    const typename D::Weight weight(strength);
    // Weight of the centre's own detail. With baseWeight 0.2 in 8 bits it is 51; centre detail 127
    // and one match of 133 weighing 93 average 130.875, which over smooth 100 rebuilds to 108.
    const float t0 = baseWeight * D::kFullScale;
    std::vector<float> acc(3 * std::size_t(w)), weightSum(w);
    for (int y = 0; y < h; ++y) {
        for (int p = 0; p < 3; ++p) {
            const T* d = dc.row(p, kMargin + y) + kMargin;
            for (int x = 0; x < w; ++x)
                acc[p * w + x] = t0 * static_cast<float>(d[x]);
        }
        std::fill(weightSum.begin(), weightSum.end(), t0);
        for (int s = 0; s < slots; ++s) {
            const T* cost = costs[s].row(y);
            for (int x = 0; x < w; ++x) {
                // Empty slots need the explicit zero: at strength 1000 the 8-bit table still gives
                // cost 255 a weight of 196, which would pull in the slot's zero samples.
                const float wt = cost[x] == kEmpty ? 0.0f : weight(cost[x]);
                weightSum[x] += wt;
                for (int p = 0; p < 3; ++p)
                    acc[p * w + x] += wt * static_cast<float>(values[s].row(p, y)[x]);
            }
        }
        for (int x = 0; x < w; ++x) {
            if (!(weightSum[x] > 0.0f))
                continue;  // nothing weighs: the centre frame stays
            for (int p = 0; p < 3; ++p)
                out.row(p, kMargin + y)[kMargin + x] =
                    D::rebuild(acc[p * w + x], weightSum[x], smooth.row(p, kMargin + y)[kMargin + x]);
            // Overwrites the third plane just rebuilt with a fifth of the weight sum, so a sum of
            // 500 shows as 100.
            if (diagnostic)
                out.row(2, kMargin + y)[kMargin + x] = zvp::roundSaturate<T>(weightSum[x] * 0.2f);
        }
    }
    return 1;
}

}  // namespace

int sr_filt_NFrameYCbCr(const PlaneSet3<u8>* frames, int c, PlaneSet3<u8>& out, int slots, int diagnostic,
                        float strength, float baseWeight)
{
    return temporalFilter<Depth8>(frames, c, out, slots, diagnostic, strength, baseWeight);
}

// Strength is in 16-bit sample units here: below about 64 the centre is just copied, against about
// 0.5 for 8 bits.
int sr_filt_NFrameYCbCr_16s(const PlaneSet3<short>* frames, int c, PlaneSet3<short>& out, int slots, int diagnostic,
                            float strength, float baseWeight)
{
    return temporalFilter<Depth16>(frames, c, out, slots, diagnostic, strength, baseWeight);
}

}  // namespace kp
