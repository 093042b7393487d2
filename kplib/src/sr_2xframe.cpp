#include "kplib/src/sr_2xframe.h"

#include <cmath>
#include <vector>

#include "kplib/src/block_motion.h"
#include "kplib/src/block_ops.h"
#include "kplib/src/candidate_ranking.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/pair_errors.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_blend.h"
#include "platform/zvp_round.h"

namespace kp {

using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

constexpr int kOriginX = 22, kOriginY = 18;
constexpr int kMaxSlots = 8;
// The refinement reads frames centre - 3 .. centre + 3.
constexpr int kMinCentre = 3;

// Velocity rows of a half-pixel axis: check distance j, value distance m,
// check offsets (before, after), value offsets (before, after). The value
// offsets are symmetric about the half position; the offsets come on top of
// the global motion.
struct VelocityRow {
    int j, m, checkBefore, checkAfter, valueBefore, valueAfter;
};
constexpr VelocityRow kRows[8] = {
    {2, 1, 3, -3, 2, -1},  {2, 1, 1, -1, 1, 0},  {2, 1, -1, 1, 0, 1},  {2, 1, -3, 3, -1, 2},
    {3, 2, 2, -2, 2, -1},  {3, 2, 1, -1, 1, 0},  {3, 2, -1, 1, 0, 1},  {3, 2, -2, 2, -1, 2},
};

bool refines(float strength) { return static_cast<double>(strength) > 0.51; }

// Work data of one call, all of the inner size.
struct Work {
    int w, h;
    Set8 candidate;
    Plane<U8> error, smoothError, cost, scratch, diagnostic;
    std::vector<Plane<U8>> keys;
    std::vector<Set8> values;
    Work(int w_, int h_) : w(w_), h(h_), candidate(w_, h_), error(w_, h_), smoothError(w_, h_), cost(w_, h_),
                           scratch(w_, h_), diagnostic(w_, h_)
    {
        setPlane_8u(0, diagnostic);  // stays 0 unless phase 11 is refined
    }
    void allocSlots(int n)
    {
        keys.resize(n);
        values.resize(n);
        const U8 grey[3] = {0, 0, 0};
        for (int s = 0; s < n; ++s) {
            keys[s].alloc(w, h);
            values[s].alloc(w, h);
            setPlaneSet3_8u(grey, values[s]);
        }
    }
    void emptySlots()
    {
        for (Plane<U8>& k : keys)
            setPlane_8u(255, k);
    }
    // Ranks the cost of the candidate just formed into the slots.
    void offer()
    {
        medianSeparable3_8u(cost, scratch);
        insertBestCandidate_8u_P3(cost, keys.data(), candidate, values.data(), int(keys.size()), scratch);
    }
};

// Error map of a half-pixel phase: how far its interpolated luma O departs
// from its nearest known neighbours, less the allowance t; then its 9-tap
// Gaussian of sigma 2.5.
void phaseErrorMap(int phase, const Set8& centre, const Set8& interp, const Set8& interp11, int t, Work& work)
{
    using namespace blk;
    for (int j = 0; j < work.h; ++j) {
        const int y = kOriginY + j;
        const U8* o = interp.row(0, y) + kOriginX;
        const U8* c0 = centre.row(0, y) + kOriginX;
        const U8* c1 = centre.row(0, y + 1) + kOriginX;
        const U8* q0 = interp11.row(0, y) + kOriginX;
        const U8* qUp = interp11.row(0, y - 1) + kOriginX;
        U8* e = work.error.row(j);
        for (int i = 0; i < work.w; ++i) {
            int e1, e2;
            if (phase == 1) {  // 10
                e1 = absDiff(c0[i], o[i]) + absDiff(c0[i + 1], o[i]);
                e2 = absDiff(q0[i], o[i]) + absDiff(qUp[i], o[i]);
            } else if (phase == 2) {  // 01
                e1 = absDiff(c0[i], o[i]) + absDiff(c1[i], o[i]);
                e2 = absDiff(q0[i], o[i]) + absDiff(q0[i - 1], o[i]);
            } else {  // 11
                e1 = absDiff(c0[i], o[i]) + absDiff(c0[i + 1], o[i]);
                e2 = absDiff(c1[i], o[i]) + absDiff(c1[i + 1], o[i]);
            }
            const U8 err = avg2(clampSample<U8>(e1), clampSample<U8>(e2));
            e[i] = clampSample<U8>(int(err) - t);
        }
    }
    copyPlane_8u(work.error, work.smoothError);
    guass9Filter(work.smoothError, work.scratch, 2.5f, 2.5f);
}

// cost = max(0, cost - allowance), per pixel.
void lowerByAllowance(Plane<U8>& cost, const Plane<U8>& allowance)
{
    for (int j = 0; j < cost.height; ++j) {
        U8* c = cost.row(j);
        const U8* a = allowance.row(j);
#pragma omp simd
        for (int i = 0; i < cost.width; ++i)
            c[i] = blk::subSat(c[i], a[i]);
    }
}

// One half-pixel candidate: the check pair (frames c -+ j) at the check
// offsets, lowered by the smoothed error map, then the value pair (frames
// c -+ m) accumulated with the error map as allowance.
void halfPixelCandidate(const Set8* frames, int c, const Set8& reference, int j, int m, int cax, int cay, int cbx,
                        int cby, int uax, int uay, int ubx, int uby, Work& work)
{
    pairErrorSumVertical_8u_P3(frames[c], frames[c - j], frames[c + j], kOriginX, kOriginY, cax, cay, cbx, cby,
                               work.cost, work.scratch);
    lowerByAllowance(work.cost, work.smoothError);
    pairErrorAccumulate_8u_P3(reference, frames[c - m], frames[c + m], kOriginX, kOriginY, uax, uay, ubx, uby,
                              work.cost, work.error, work.candidate);
    work.offer();
}

}  // namespace

int sr_2X_7YFrameYCbCr(const Set8* frames, int centre, Set8& out00, Set8& out10, Set8& out01, Set8& out11,
                       const float strength[4], const float baseWeight[4], int slotCount, int diagnostic)
{
    // A negative centre names no frame to copy; the outputs stay as they were.
    if (centre < 0) return 0;
    const Set8& C = frames[centre];
    const int w = C.width - 44, h = C.height - 36;
    Set8* outs[4] = {&out00, &out10, &out01, &out11};
    // Below 3 the refinement would read frames before the first.
    if (centre < kMinCentre || w < 2 || h < 2 || slotCount < 1 || slotCount > kMaxSlots) {
        for (Set8* o : outs)
            copyPlaneSet3_8u(C, *o);
        return 0;
    }
    float w0[4];
    for (int k = 0; k < 4; ++k)
        w0[k] = std::max(255.0f * baseWeight[k], 0.000001f);
    for (int k = 0; k < 4; ++k)
        interpolatePhase2X_8u_P3(C, *outs[k], k & 1, k >> 1);
    // One precision for both gates: a phase is refined when its strength,
    // widened to double, exceeds 0.51, and with no such phase nothing follows.
    if (!refines(strength[0]) && !refines(strength[1]) && !refines(strength[2]) && !refines(strength[3]))
        return 1;

    Work work(w, h);
    const Size block{w, h};
    int gx = 0, gy = 0;
    searchWindowMotion_8u_P3(frames, centre, kOriginX, kOriginY, &block, 4, 3, &gx, &gy);
    work.allocSlots(slotCount);

    for (int k = 0; k < 4; ++k) {
        if (!refines(strength[k]))
            continue;
        Set8& out = *outs[k];
        work.emptySlots();
        if (k > 0) {
            const int t = static_cast<U8>(zvp::truncSaturate<int>(strength[k] + 0.4f));
            phaseErrorMap(k, C, out, out11, t, work);
        }
        if (k == 0) {
            for (int j = 1; j <= centre - 1; ++j)
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        pairErrorSum_8u_P3(out, frames[centre - j], frames[centre + j], kOriginX, kOriginY,
                                           -j * gx - dx, -j * gy - dy, j * gx + dx, j * gy + dy, work.cost,
                                           work.candidate);
                        work.offer();
                    }
        } else if (k == 1) {  // half axis x, whole axis y
            for (int v = -2; v <= 2; ++v)
                for (const VelocityRow& r : kRows)
                    halfPixelCandidate(frames, centre, out, r.j, r.m, r.checkBefore - r.j * gx, -v * r.j - r.j * gy,
                                       r.checkAfter + r.j * gx, v * r.j + r.j * gy, r.valueBefore - r.m * gx,
                                       -v * r.m - r.m * gy, r.valueAfter + r.m * gx, v * r.m + r.m * gy, work);
        } else if (k == 2) {  // whole axis x, half axis y
            for (int u = -2; u <= 2; ++u)
                for (const VelocityRow& r : kRows)
                    halfPixelCandidate(frames, centre, out, r.j, r.m, -u * r.j - r.j * gx, r.checkBefore - r.j * gy,
                                       u * r.j + r.j * gx, r.checkAfter + r.j * gy, -u * r.m - r.m * gx,
                                       r.valueBefore - r.m * gy, u * r.m + r.m * gx, r.valueAfter + r.m * gy, work);
        } else {  // both axes half: rows 0..3 against 0..3, then 4..7 against 4..7
            for (int group = 0; group < 2; ++group)
                for (int a = 4 * group; a < 4 * group + 4; ++a)
                    for (int b = 4 * group; b < 4 * group + 4; ++b) {
                        const VelocityRow& rx = kRows[a];
                        const VelocityRow& ry = kRows[b];
                        halfPixelCandidate(frames, centre, out, rx.j, rx.m, rx.checkBefore - rx.j * gx,
                                           ry.checkBefore - rx.j * gy, rx.checkAfter + rx.j * gx,
                                           ry.checkAfter + rx.j * gy, rx.valueBefore - rx.m * gx,
                                           ry.valueBefore - rx.m * gy, rx.valueAfter + rx.m * gx,
                                           ry.valueAfter + rx.m * gy, work);
                    }
        }
        blendRankedSlots_8u_P3(out, kOriginX, kOriginY, work.keys.data(), work.values.data(), slotCount,
                            gaussianCostTable(strength[k]), w0[k], k == 3 && diagnostic ? &work.diagnostic : nullptr);
    }
    if (diagnostic)
        for (Set8* o : outs)
            blk::copyBlock(blk::in(work.diagnostic), blk::out(*o, 2, kOriginX, kOriginY), w, h);
    return 1;
}

}  // namespace kp
