#include "kplib/src/multiframe_sr.h"

#include <algorithm>
#include <cmath>

#include "kplib/src/block_motion.h"
#include "kplib/src/pair_fusion.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/rank_zoom_kernel.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/unsharp.h"

namespace kp {

namespace {

using u8 = std::uint8_t;
using Set = PlaneSet3<u8>;

constexpr int kMargin = 22;
constexpr int kMaxCentre = 4;
// The 1x kernels' search ranges: the origin n r + 8 keeps every displaced
// read (n r, plus offsets up to 3 and the cost filters) inside the frames
// whatever the ranges, and the sum bounds the search's r_x r_y + 4 costs.
constexpr int kMaxRangeSum = 12;

// a, b >= lo and a + b <= sum, without forming a sum that leaves the int
// range (two counts near INT_MAX wrapped below the bound).
bool pairWithin(int a, int b, int lo, int sum) { return a >= lo && b >= lo && a <= sum - lo && b <= sum - a; }

struct SetOps {
    using Sample = u8;
    using Work = SRWork;
    using Values = Set;
    static constexpr int kOrigin = kMargin;
    const float* spatialSigma = nullptr;
    const float* temporalSigma = nullptr;

    void copy(const Set& src, Set& dst) const { copyPlaneSet3_8u(src, dst); }
    void interpolate(const Set& src, Set& dst, int px, int py) const { interpolatePhase2X_8u_P3(src, dst, px, py); }
    void search(const Set* frames, int n, int m, const Size& block, int* dx, int* dy) const
    {
        searchWindowMotion_8u_P3(frames, n, m, m, &block, 4, 4, dx, dy);
    }
    void search(const Set* frames, int n, int x, int y, const Size& block, int rx, int ry, int* dx, int* dy) const
    {
        searchWindowMotion_8u_P3(frames, n, x, y, &block, rx, ry, dx, dy);
    }
    void sharpen(Set* frames, int count, float gain) const
    {
        UnsharpPlanes<u8> work;
        const float gains[3] = {gain, 1.0f, 1.0f};
        for (int i = 0; i < count; ++i)
            unsharpMask_8u_P3(work, frames[i], gains, 0);
    }
    const u8* luma(const Set& s) const { return s.plane[0]; }
    void spatialAt(int q, const Set& out, const Set& centre, u8 cw, u8 lw, int x, int y, int x1, int y1, int x2,
                   int y2, Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        if (spatialSigma)
            fuseShiftedPairGauss_8u_P3(out, centre, cw, lw, x, y, spatialSigma[q], x1, y1, x2, y2, e, o, e2, t);
        else
            fuseShiftedPairBox_8u_P3(out, centre, cw, lw, x, y, x1, y1, x2, y2, e, o, e2, t);
    }
    void temporalAt(int q, const Set& out, const Set& a, const Set& b, u8 cw, u8 lw, int x, int y, int xa, int ya,
                    int xb, int yb, Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        if (temporalSigma)
            fusePairGauss_8u_P3(out, a, b, cw, lw, x, y, temporalSigma[q], xa, ya, xb, yb, e, o, e2, t);
        else
            fusePairBox_8u_P3(out, a, b, cw, lw, x, y, xa, ya, xb, yb, e, o, e2, t);
    }
    // The 2x kernel's region lies at (m, m).
    void spatial(int q, const Set& out, const Set& centre, u8 cw, u8 lw, int m, int x1, int y1, int x2, int y2,
                 Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        spatialAt(q, out, centre, cw, lw, m, m, x1, y1, x2, y2, e, o, e2, t);
    }
    void temporal(int q, const Set& out, const Set& a, const Set& b, u8 cw, u8 lw, int m, int xa, int ya, int xb,
                  int yb, Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        temporalAt(q, out, a, b, cw, lw, m, m, xa, ya, xb, yb, e, o, e2, t);
    }
    void insert(Work& work, const Plane<u8>& e, const Set& o, const Plane<u8>& e2, int first, int last) const
    {
        insertRanked_8u_P3(work, e, o, e2, first, last);
    }
    void fuse(Work& work, Set& out, const Plane<u8>* ref, float sigma, float centre) const
    {
        fuseRanked_8u_P3(work, out, ref, 0, 9999, sigma, centre);
    }
    // The mean slot weight into the third plane of a fused phase.
    void diagnose(const Work& work, Set& out, int) const
    {
        for (int y = 0; y < work.height; ++y)
            std::copy_n(work.diagnostic.row(y), work.width, out.row(2, kMargin + y) + kMargin);
    }
    // The edge map into the second plane of every output, 11 first.
    void finish(const Plane<u8>& edges, Set* const out[4]) const
    {
        for (int q = 3; q >= 0; --q)
            for (int y = 0; y < edges.height; ++y)
                std::copy_n(edges.row(y), edges.width, out[q]->row(1, kMargin + y) + kMargin);
    }
};

bool acceptable(const Set* window, int n, Set* const out[4], const int slots[2])
{
    if (!window || n < 0 || n > kMaxCentre || !slots || !pairWithin(slots[0], slots[1], 1, 12))
        return false;
    const Set& c = window[n];
    if (!c.plane[0] || c.width - 2 * kMargin < 2 || c.height - 2 * kMargin < 2)
        return false;
    for (int i = 0; i <= 2 * n; ++i)
        if (!window[i].plane[0] || window[i].width != c.width || window[i].height != c.height)
            return false;
    for (int q = 0; q < 4; ++q)
        if (!out[q]->plane[0] || out[q]->width < c.width || out[q]->height < c.height)
            return false;
    return true;
}

int zoom(const SetOps& ops, Set* window, int n, Set& out00, Set& out10, Set& out01, Set& out11,
         const RankZoomSettings& s)
{
    Set* const out[4] = {&out00, &out10, &out01, &out11};
    if (!acceptable(window, n, out, s.slots)) {
        // The window holds 2n + 1 frames by its caller's count, so frame n
        // exists even when n itself is refused.
        if (window && n >= 0)
            for (Set* o : out)
                copyPlaneSet3_8u(window[n], *o);
        return 0;
    }
    return rankZoom2X(ops, window, n, out, s);
}

}  // namespace

int sr_2XRank_NFrameYCbCr(Set* window, int n, Set& out00, Set& out10, Set& out01, Set& out11, float sharpen,
                          const float strength[4], const float baseWeight[4], const float chromaWeight[4],
                          const int slots[2], const float balance[4], int diagnostic)
{
    RankZoomSettings s;
    s.sharpen = sharpen;
    s.strength = strength;
    s.baseWeight = baseWeight;
    s.chromaWeight = chromaWeight;
    s.slots = slots;
    s.balance = balance;
    s.diagnostic = diagnostic;
    return zoom(SetOps{}, window, n, out00, out10, out01, out11, s);
}

int sr_2XRankSmooth_NFrameYCbCr(Set* window, int n, Set& out00, Set& out10, Set& out01, Set& out11, float sharpen,
                                const float strength[4], const float baseWeight[4], const float chromaWeight[4],
                                const int slots[2], const float balance[4], const float spatialSigma[4],
                                const float temporalSigma[4], int diagnostic)
{
    RankZoomSettings s;
    s.sharpen = sharpen;
    s.strength = strength;
    s.baseWeight = baseWeight;
    s.chromaWeight = chromaWeight;
    s.slots = slots;
    s.balance = balance;
    s.diagnostic = diagnostic;
    SetOps ops;
    ops.spatialSigma = spatialSigma;
    ops.temporalSigma = temporalSigma;
    return zoom(ops, window, n, out00, out10, out01, out11, s);
}

namespace {

// Temporal offsets of the 1x kernels per set and distance, both axes.
const TemporalOffsets kEnhanceTemporal[3][4] = {
    {{7, {-3, -2, -1, 0, 1, 2, 3}}, {5, {-2, -1, 0, 1, 2}}, {5, {-2, -1, 0, 1, 2}}, {3, {-1, 0, 1}}},
    {{7, {-3, -2, -1, 0, 1, 2, 3}}, {5, {-2, -1, 0, 1, 2}}, {3, {-1, 0, 1}}, {3, {-1, 0, 1}}},
    {{7, {-3, -2, -1, 0, 1, 2, 3}}, {5, {-2, -1, 0, 1, 2}}, {3, {-1, 0, 1}}, {0, {}}},
};

// The 16-bit operations of the 1x kernel: the same steps as SetOps on
// samples 0..32767, costs always Gaussian-smoothed (the only 16-bit member
// is the smoothing one).
struct SetOps16 {
    using Sample = short;
    using Work = SRWork16;
    using Set = PlaneSet3<short>;
    const float* spatialSigma = nullptr;
    const float* temporalSigma = nullptr;

    void copy(const Set& src, Set& dst) const { copyPlaneSet3_16s(src, dst); }
    void search(const Set* frames, int n, int x, int y, const Size& block, int rx, int ry, int* dx, int* dy) const
    {
        searchWindowMotion_16s_P3(frames, n, x, y, &block, rx, ry, dx, dy);
    }
    void sharpen(Set* frames, int count, float gain) const
    {
        UnsharpPlanes<short> work;
        const float gains[3] = {gain, 1.0f, 1.0f};
        for (int i = 0; i < count; ++i)
            unsharpMask_16s_P3(work, frames[i], gains, 0);
    }
    void spatialAt(int q, const Set& out, const Set& centre, u8 cw, short lw, int x, int y, int x1, int y1, int x2,
                   int y2, Plane<short>& e, Set& o, Plane<short>& e2, Plane<short>& t) const
    {
        fuseShiftedPairGauss_16s_P3(out, centre, cw, lw, x, y, spatialSigma[q], x1, y1, x2, y2, e, o, e2, t);
    }
    void temporalAt(int q, const Set& out, const Set& a, const Set& b, u8 cw, short lw, int x, int y, int xa, int ya,
                    int xb, int yb, Plane<short>& e, Set& o, Plane<short>& e2, Plane<short>& t) const
    {
        fusePairGauss_16s_P3(out, a, b, cw, lw, x, y, temporalSigma[q], xa, ya, xb, yb, e, o, e2, t);
    }
    void insert(Work& work, const Plane<short>& e, const Set& o, const Plane<short>& e2, int first, int last) const
    {
        insertRanked_16s_P3(work, e, o, e2, first, last);
    }
    void fuse(Work& work, Set& out, const Plane<short>* ref, float sigma, float centre) const
    {
        fuseRanked_16s_P3(work, out, ref, 0, 9999, sigma, centre);
    }
};

struct EnhanceSettings {
    const int* slots;
    const int* ranges;
    float strength, sharpen, baseWeight, chromaWeight, balance;
    int diagnostic;
};

// The 1x kernel over either sample type (Ops: SetOps or SetOps16).
template <class Ops>
int rankEnhance1X(const Ops& ops, PlaneSet3<typename Ops::Sample>* window, int n,
                  PlaneSet3<typename Ops::Sample>& out, const EnhanceSettings& s)
{
    using T = typename Ops::Sample;
    using Frame = PlaneSet3<T>;
    const int* slots = s.slots;
    const int* ranges = s.ranges;
    const bool hasCentre = window && n >= 0;  // frame n exists by the caller's count
    // Non-finite settings have no meaning here and would reach float-to-int
    // conversions; they are refused like the rest. Any balance is usable:
    // its switches and weight bytes are defined for every value (beyond 1 it
    // acts as 1, below 0 as 0, not a number turns both families off), and
    // phaseBalance saturates its conversions.
    const bool floatsOk = std::isfinite(s.strength) && std::isfinite(s.sharpen) && std::isfinite(s.baseWeight) &&
                          std::isfinite(s.chromaWeight);
    bool ok = hasCentre && n <= kMaxCentre && floatsOk && slots && ranges && pairWithin(slots[0], slots[1], 1, 12) &&
              pairWithin(ranges[0], ranges[1], 0, kMaxRangeSum);
    const int mx = ok ? n * ranges[0] + 8 : 0, my = ok ? n * ranges[1] + 8 : 0;
    if (ok) {
        const Frame& c = window[n];
        ok = c.plane[0] && c.width - 2 * mx >= 2 && c.height - 2 * my >= 2;
        for (int i = 0; ok && i <= 2 * n; ++i)
            ok = window[i].plane[0] && window[i].width == c.width && window[i].height == c.height;
    }
    if (!ok) {
        if (hasCentre)
            ops.copy(window[n], out);
        return 0;
    }
    Frame& centre = window[n];
    if (s.strength < 0.50001f) {
        ops.copy(centre, out);
        return 1;
    }
    const int w = centre.width - 2 * mx, h = centre.height - 2 * my;
    const PhaseBalance bal = phaseBalance(s.balance);
    int dx = 0, dy = 0;
    if (bal.temporalOn)
        ops.search(window, n, mx, my, Size{w, h}, ranges[0], ranges[1], &dx, &dy);
    ops.sharpen(window, 2 * n + 1, s.sharpen);
    const int set = temporalSetFor(dx, dy, 1);

    typename Ops::Work work(w, h, mx, my, slots[0] + slots[1], true, s.diagnostic != 0);
    Plane<T> cost(w, h), second(w, h), scratch(w, h);
    Frame candidate(w, h);
    ops.copy(centre, out);
    // Clamped into int range before the conversion; only the low byte counts.
    const u8 cw = lowBits<u8>(static_cast<int>(std::clamp(s.chromaWeight * 64.0f, -1.0e9f, 1.0e9f)));
    // The pair operations take one origin for the centre and the region; the
    // candidates are given in frame coordinates.
    if (bal.spatialOn) {
        const T lw = lowBits<T>(bal.spatialWeight);
        const SpatialOffsets& table = kZoomSpatial[0];
        for (int i = 0; i < table.count; ++i) {
            const int tx = table.offset[i][0], ty = table.offset[i][1];
            ops.spatialAt(0, out, centre, cw, lw, mx, my, mx + tx, my + ty, mx - tx, my - ty, cost, candidate, second,
                          scratch);
            ops.insert(work, cost, candidate, second, 0, slots[0] - 1);
        }
    }
    if (bal.temporalOn) {
        const T lw = lowBits<T>(bal.temporalWeight);
        for (int k = 1; k <= n; ++k) {
            const TemporalOffsets& list = kEnhanceTemporal[set][k - 1];
            for (int j = 0; j < list.count; ++j)
                for (int i = 0; i < list.count; ++i) {
                    const int ox = list.offset[i], oy = list.offset[j];
                    ops.temporalAt(0, out, window[n - k], window[n + k], cw, lw, mx, my, mx + ox - k * dx,
                                   my + oy - k * dy, mx - ox + k * dx, my - oy + k * dy, cost, candidate, second,
                                   scratch);
                    ops.insert(work, cost, candidate, second, slots[0], slots[0] + slots[1] - 1);
                }
        }
    }
    ops.fuse(work, out, nullptr, s.strength, s.baseWeight);
    if (s.diagnostic)
        for (int y = 0; y < h; ++y)
            std::copy_n(work.diagnostic.row(y), w, out.row(2, my + y) + mx);
    return 1;
}

}  // namespace

int sr_1XRank_NFrameYCbCr(Set* window, int n, Set& out, const int slots[2], const int ranges[2], int diagnostic,
                          float strength, float sharpen, float baseWeight, float chromaWeight, float balance)
{
    return rankEnhance1X(SetOps{}, window, n, out,
                         {slots, ranges, strength, sharpen, baseWeight, chromaWeight, balance, diagnostic});
}

int sr_1XRankSmooth_NFrameYCbCr(Set* window, int n, Set& out, const int slots[2], const float costSigma[2],
                                const int ranges[2], float strength, float sharpen, float baseWeight,
                                float chromaWeight, float balance, int diagnostic)
{
    // The 1x kernel has one phase: spatial costs take costSigma[0], temporal
    // ones costSigma[1].
    SetOps ops;
    ops.spatialSigma = costSigma;
    ops.temporalSigma = costSigma + 1;
    return rankEnhance1X(ops, window, n, out,
                         {slots, ranges, strength, sharpen, baseWeight, chromaWeight, balance, diagnostic});
}

int sr_1XRankSmooth_NFrameYCbCr_16s(PlaneSet3<short>* window, int n, PlaneSet3<short>& out, const int slots[2],
                                    const float costSigma[2], const int ranges[2], float strength, float sharpen,
                                    float baseWeight, float chromaWeight, float balance, int diagnostic)
{
    if (!costSigma) {  // no Box fallback in 16 bits: refused like any missing setting
        if (window && n >= 0)
            copyPlaneSet3_16s(window[n], out);
        return 0;
    }
    SetOps16 ops;
    ops.spatialSigma = costSigma;
    ops.temporalSigma = costSigma + 1;
    return rankEnhance1X(ops, window, n, out,
                         {slots, ranges, strength, sharpen, baseWeight, chromaWeight, balance, diagnostic});
}

}  // namespace kp
