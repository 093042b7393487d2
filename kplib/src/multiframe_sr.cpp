#include "kplib/src/multiframe_sr.h"

#include <algorithm>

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
    void sharpen(Set* frames, int count, float gain) const
    {
        UnsharpPlanes<u8> work;
        const float gains[3] = {gain, 1.0f, 1.0f};
        for (int i = 0; i < count; ++i)
            unsharpMask_8u_P3(work, frames[i], gains, 0);
    }
    const u8* luma(const Set& s) const { return s.plane[0]; }
    void spatial(int q, const Set& out, const Set& centre, u8 cw, u8 lw, int m, int x1, int y1, int x2, int y2,
                 Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        if (spatialSigma)
            fuseShiftedPairGauss_8u_P3(out, centre, cw, lw, m, m, spatialSigma[q], x1, y1, x2, y2, e, o, e2, t);
        else
            fuseShiftedPairBox_8u_P3(out, centre, cw, lw, m, m, x1, y1, x2, y2, e, o, e2, t);
    }
    void temporal(int q, const Set& out, const Set& a, const Set& b, u8 cw, u8 lw, int m, int xa, int ya, int xb,
                  int yb, Plane<u8>& e, Set& o, Plane<u8>& e2, Plane<u8>& t) const
    {
        if (temporalSigma)
            fusePairGauss_8u_P3(out, a, b, cw, lw, m, m, temporalSigma[q], xa, ya, xb, yb, e, o, e2, t);
        else
            fusePairBox_8u_P3(out, a, b, cw, lw, m, m, xa, ya, xb, yb, e, o, e2, t);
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
    if (!window || n < 0 || n > kMaxCentre || !slots || slots[0] < 1 || slots[1] < 1 || slots[0] + slots[1] > 12)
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
        if (window && n >= 0 && n <= kMaxCentre)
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

}  // namespace kp
