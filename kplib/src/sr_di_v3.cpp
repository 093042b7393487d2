/*
 * Rebuilds the missing lines of an interlaced field (L) and blends its own rows (E) from
 * motion-compensated pairs of the fields around it. One global motion vector is found first; each
 * stage then tries seven horizontal velocities around it with a table of vertical ones, writes a
 * pair's cost and value into `Slots` and ranks it there. The kept slots are blended once a stage
 * has offered its last pair. Both stages share one `Slots`, so each must start with empty().
 */
#include "kplib/src/sr_di_v3.h"

#include <algorithm>
#include <vector>

#include "kplib/src/block_motion.h"
#include "kplib/src/block_ops.h"
#include "kplib/src/candidate_ranking.h"
#include "kplib/src/direct_motion.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/pair_errors.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_blend.h"

namespace kp {

using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

// The farthest pair lies 4 * (|mx| + 3) columns away, so a motion of up to 4 columns just fits the
// margin of 28. Tables or a search of longer reach need a wider margin.
constexpr int kX = 28, kY = 18;

// The `slots` ranked candidates of one stage and the planes that form them.
struct Slots {
    int w, h;
    std::vector<Plane<U8>> cost;
    std::vector<Set8> value;
    Plane<U8> K, scratch;
    Set8 candidate;
    Slots(int w_, int h_, int n) : w(w_), h(h_), cost(n), value(n), K(w_, h_), scratch(w_, h_), candidate(w_, h_)
    {
        const U8 grey[3] = {0, 128, 128};
        for (int s = 0; s < n; ++s) {
            cost[s].alloc(w, h);
            value[s].alloc(w, h);
            setPlaneSet3_8u(grey, value[s]);
        }
    }
    // Resets the costs only. Old values stay in the slots, but at 255, the highest cost a byte
    // holds.
    void empty()
    {
        for (Plane<U8>& c : cost)
            setPlane_8u(255, c);
    }
    // Expects K and `candidate` to be filled for the same pair. The 3 x 3 median takes
    // single-pixel outliers out of the cost before it is ranked.
    void rank()
    {
        medianByType_8u(K, kMedianSquare3, scratch);
        insertBestCandidate_8u_P3(K, cost.data(), candidate, value.data(), int(cost.size()), scratch);
    }
};

// A window field by its signed time distance (-4 .. 4).
struct Window {
    const Set8* f[9];
    const Set8& at(int t) const { return *f[t + 4]; }
};

double sadLuma(const Set8& a, int xa, int ya, const Set8& b, int xb, int yb, int w, int h)
{
    return blockSad(a.row(0, ya) + xa, a.step, b.row(0, yb) + xb, b.step, w, h);
}

}  // namespace

int sr_DI9YFieldYCbCr(const Set8& F0, const Set8& Fm1, const Set8& Fm2, const Set8& Fm3, const Set8& Fm4,
                      const Set8& Fp1, float fieldSigma, float lineSigma, float selfWeight, float spatialWeight,
                      const Set8& Fp2, const Set8& Fp3, const Set8& Fp4, Set8& E, Set8& L, int diagnostic, int slots)
{
    const int w = F0.width, h = F0.height, iw = w - 2 * kX, ih = h - 2 * kY;
    if (iw < 2 || ih < 2 || slots > 8 || slots < 1) {
        copyPlaneSet3_8u(F0, E);
        copyPlaneSet3_8u(F0, L);
        return 0;
    }
    const float tL = std::max(0.00001f, spatialWeight * 255.0f);
    const float tE = std::max(0.00001f, selfWeight * 255.0f);
    interpolatePhase2X_8u_P3(F0, L, 0, 1);
    if (static_cast<double>(fieldSigma) < 0.51 && static_cast<double>(lineSigma) < 0.51) {
        copyPlaneSet3_8u(F0, E);
        return 1;
    }
    const Window win{{&Fm4, &Fm3, &Fm2, &Fm1, &F0, &Fp1, &Fp2, &Fp3, &Fp4}};
    Slots st(iw, ih, slots);
    Plane<U8> A(iw, ih), S(iw, ih), diag(iw, ih);

    const int bw = w - 40, bh = h - 24;
    // A field at distance t is shifted by t * (x, y), so x = 1 moves F-4 from column 20 to 16 and
    // F+4 to 24. Even fields are compared with F0 and odd ones with each other, so rows of
    // different parity are not matched. The inset of 20 columns and 12 rows allows |x| up to 5 and
    // |y| up to 3.
    const FieldMotion m = searchDirectFieldMotion([&](int x, int y) {
        return sadLuma(F0, 20, 12, Fm2, 20 - 2 * x, 12 - 2 * y, bw, bh) +
               sadLuma(F0, 20, 12, Fp2, 20 + 2 * x, 12 + 2 * y, bw, bh) +
               sadLuma(F0, 20, 12, Fm4, 20 - 4 * x, 12 - 4 * y, bw, bh) +
               sadLuma(F0, 20, 12, Fp4, 20 + 4 * x, 12 + 4 * y, bw, bh) +
               sadLuma(Fm1, 20 - x, 12 - y, Fp1, 20 + x, 12 + y, bw, bh) +
               sadLuma(Fm1, 20 - x, 12 - y, Fp3, 20 + 3 * x, 12 + 3 * y, bw, bh) +
               sadLuma(Fm3, 20 - 3 * x, 12 - 3 * y, Fp1, 20 + x, 12 + y, bw, bh);
    });
    const int mx = m.x, my = m.y;

    // Activity: how far the interpolated line lies from the rows above and
    // below, averaged with the horizontal detail; S its smoothed copy.
    for (int j = 0; j < ih; ++j) {
        const U8* f0 = F0.row(0, kY + j) + kX;
        const U8* f1 = F0.row(0, kY + j + 1) + kX;
        const U8* l = L.row(0, kY + j) + kX;
        U8* a = A.row(j);
        for (int i = 0; i < iw; ++i) {
            const U8 a1 = blk::addSat(blk::absDiff(f0[i], l[i]), blk::absDiff(f1[i], l[i]));
            const U8 hd = blk::avg2(blk::absDiff(f0[i], f0[i + 1]), blk::absDiff(f0[i], f0[i - 1]));
            a[i] = blk::avg2(a1, hd);
        }
    }
    // The filter works in place and stage 1 needs the raw A as well as S, hence the copy.
    copyPlane_8u(A, S);
    guass9Filter(S, st.scratch, 1.25f, 1.25f);

    // Stage 1, the missing lines: cost pair (against F0) and candidate pair
    // per column c = -3 .. 4: distances and vertical offsets (in units of my
    // plus a constant) of each.
    struct LineCandidate {
        int costDist, costA, costAk, costB, costBk;  // dyA = costA * my + costAk ...
        int candDist, candA, candAk, candB, candBk;
    };
    // Both pairs of an entry follow one velocity. In the second, rows 2 and -1 at distance 2 lie
    // 1.5 rows either side of the missing line, 0.75 rows per field, which over 4 fields gives the
    // 3 and -3 of the cost pair. Cost pairs use distances 2 and 4 because those fields share F0's
    // parity.
    const LineCandidate lines[8] = {
        {2, -2, 2, 2, -2, 1, -1, 1, 1, -1},  {4, -4, 3, 4, -3, 2, -2, 2, 2, -1}, {4, -4, 1, 4, -1, 2, -2, 1, 2, 0},
        {2, -2, 0, 2, 0, 1, -1, 0, 1, 0},    {4, -4, -1, 4, 1, 2, -2, 0, 2, 1},  {4, -4, -3, 4, 3, 2, -2, -1, 2, 2},
        {2, -2, -2, 2, 2, 1, -1, -1, 1, 1},  {4, -4, 0, 4, 0, 3, -3, 0, 3, 0},
    };
    st.empty();
    for (int a = -3; a <= 3; ++a)
        for (const LineCandidate& c : lines) {
            const int U = mx + a;
            const int kc = c.costDist, kv = c.candDist;
            pairErrorSumVertical_8u_P3(F0, win.at(-kc), win.at(kc), kX, kY, -kc * U, c.costA * my + c.costAk, kc * U,
                                       c.costB * my + c.costBk, st.K, st.scratch);
            // Errors up to the local activity are forgiven: 30 against 20 leaves 10, 12 against 20
            // leaves 0.
            for (int j = 0; j < ih; ++j) {
                U8* k = st.K.row(j);
                const U8* s = S.row(j);
#pragma omp simd
                for (int i = 0; i < iw; ++i)
                    k[i] = blk::subSat(k[i], s[i]);
            }
            pairErrorAccumulate_8u_P3(L, win.at(-kv), win.at(kv), kX, kY, -kv * U, c.candA * my + c.candAk, kv * U,
                                      c.candB * my + c.candBk, st.K, A, st.candidate);
            st.rank();
        }
    // L is an input to every candidate above, so it may be overwritten only once the loop is done.
    blendRankedSlots_8u_P3(L, kX, kY, st.cost.data(), st.value.data(), slots, gaussianCostTable(lineSigma), tL,
                           diagnostic ? &diag : nullptr);

    // Stage 2, the current rows.
    if (fieldSigma >= 0.51f) {
        struct RowCandidate {
            int dist, dyA, dyAk, dyB, dyBk;
        };
        // An odd field's row y lies half a row below F0's row y, so rows 0 and -1 at distance 1
        // are centred on the current row.
        const RowCandidate rows[5] = {
            {2, -2, 1, 2, -1}, {1, -1, 0, 1, -1}, {2, -2, 0, 2, 0}, {1, -1, -1, 1, 0}, {2, -2, -1, 2, 1},
        };
        // Without this the missing-line candidates of stage 1 would be blended into the current
        // rows.
        st.empty();
        for (int a = -3; a <= 3; ++a)
            for (const RowCandidate& c : rows) {
                const int U = mx + a;
                pairErrorSum_8u_P3(F0, win.at(-c.dist), win.at(c.dist), kX, kY, -c.dist * U, c.dyA * my + c.dyAk,
                                   c.dist * U, c.dyB * my + c.dyBk, st.K, st.candidate);
                st.rank();
            }
        for (int k = 0; k < 3; ++k)
            blk::copyBlock(blk::in(F0, k, kX, kY), blk::out(E, k, kX, kY), iw, ih);
        blendRankedSlots_8u_P3(E, kX, kY, st.cost.data(), st.value.data(), slots, gaussianCostTable(fieldSigma), tE,
                               nullptr);
    } else {
        copyPlaneSet3_8u(F0, E);
    }
    if (diagnostic) {
        blk::copyBlock(blk::in(diag), blk::out(E, 2, kX, kY), iw, ih);
        blk::copyBlock(blk::in(diag), blk::out(L, 2, kX, kY), iw, ih);
    }
    return 1;
}

}  // namespace kp
