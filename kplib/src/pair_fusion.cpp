/*
 * Measures per sample how badly two candidate blocks match a centre block, and blends the
 * candidates into O. Most exported functions just pack their positions and call a shared body.
 * fusePairSets and fusePairPlanes run through cleanError, which asks a lambda for each raw error
 * row, removes outliers with a median and leaves the result in E, smoothed by a box mean there or
 * by a Gauss step afterwards. fusePairSumSets has no median and also returns the candidates'
 * difference in T. fusePairGaussLate_8u_P3 has its own body and applies the luma weight after
 * smoothing.
 */
#include "kplib/src/pair_fusion.h"

#include <algorithm>

#include "kplib/src/block_ops.h"
#include "platform/zvp_median_network.h"

namespace kp {

using namespace blk;
using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

// Positions of the centre and of the two candidates.
struct PairAt {
    // Absolute plane positions, not offsets from the centre. The callers fill this by brace order,
    // so reordering the fields would silently swap coordinates.
    int xc, yc, xa, ya, xb, yb;
};

// E = avg(avg(|C - A|, |C - B|), |A - B|) per sample.
template <class T>
void pairMeanError(In<T> c, In<T> a, In<T> b, Out<T> e, int w, int h)
{
    // For C = 100, A = 90, B = 130 this is avg(avg(10, 30), 40) = 30. The candidates' own
    // disagreement has as much weight as both centre differences together.
    for (int y = 0; y < h; ++y) {
        const T* rc = c.row(y);
        const T* ra = a.row(y);
        const T* rb = b.row(y);
        T* re = e.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            re[x] = avg2(avg2(absDiff(rc[x], ra[x]), absDiff(rc[x], rb[x])), absDiff(ra[x], rb[x]));
    }
}

// The chroma term added to E when cw > 8. Per chroma plane the reference's
// differences to the two candidates are combined by `pair` (avg or saturated
// sum), the two planes' results averaged, scaled by cw / 64 unless cw is 64.
template <class T, class PairOp>
void addChromaTerm(const PlaneSet3<T>& r, int xr, int yr, const PlaneSet3<T>& a, int xa, int ya,
                   const PlaneSet3<T>& b, int xb, int yb, int cw, Out<T> e, int w, int h, PairOp pair)
{
    // Weights up to 8 count as no chroma at all, and E keeps its luma error.
    if (cw <= 8)
        return;
    const In<T> rcb = in(r, 1, xr, yr), rcr = in(r, 2, xr, yr);
    const In<T> acb = in(a, 1, xa, ya), acr = in(a, 2, xa, ya);
    const In<T> bcb = in(b, 1, xb, yb), bcr = in(b, 2, xb, yb);
    for (int y = 0; y < h; ++y) {
        const T *p = rcb.row(y), *q = rcr.row(y), *pa = acb.row(y), *qa = acr.row(y), *pb = bcb.row(y),
                *qb = bcr.row(y);
        T* re = e.row(y);
        // A weight of 64 means a factor of 1, so this branch saves the scaling. With cw = 32,
        // plane results of 20 and 40 average to 30 and add 15 to the error.
        if (cw == 64) {
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                const T cb = pair(absDiff(p[x], pa[x]), absDiff(p[x], pb[x]));
                const T cr = pair(absDiff(q[x], qa[x]), absDiff(q[x], qb[x]));
                re[x] = addSat(re[x], avg2(cb, cr));
            }
        } else {
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                const T cb = pair(absDiff(p[x], pa[x]), absDiff(p[x], pb[x]));
                const T cr = pair(absDiff(q[x], qa[x]), absDiff(q[x], qb[x]));
                re[x] = addSat(re[x], weigh64(avg2(cb, cr), cw));
            }
        }
    }
}

// Generic lambdas, so one pair of operations serves both 8-bit and 16-bit samples. For 8-bit
// differences of 200 and 100 the first gives 150, the second saturates at 255.
const auto kAvgPair = [](auto u, auto v) { return avg2(u, v); };
const auto kSumPair = [](auto u, auto v) { return addSat(u, v); };

// The cleaning shared by the Gauss and Box members, streamed row by row so
// that every row is still in cache when the next step reads it. rawRow(y)
// writes row y of the raw error into Tw. Then, per row: the luma weight
// (lw > 64); Tw keeps that error; E2 gets it with every sample but the outer
// ring of one replaced by the median of its five-sample cross; E gets E2's
// row. With `box`, E's samples two or more in from every edge become the
// 5 x 5 mean of E2 afterwards, so E's outer ring holds the raw error and its
// second ring the median-cleaned one.
template <class T, class RawRow>
void cleanError(int w, int h, int lw, bool box, RawRow rawRow, Plane<T>& E, Plane<T>& E2, Plane<T>& Tw)
{
    // A 5 x 5 mean needs at least one sample two away from every edge. Smaller blocks skip it, and
    // E then simply receives the median-cleaned rows.
    const bool boxInside = box && w > 4 && h > 4;
    // Cleaning trails the raw rows by one, hence the extra turn at y = h, which produces no raw
    // row and only finishes row h - 1. For h = 3, the turns y = 1, 2, 3 clean rows 0, 1, 2. The
    // weight is applied as soon as a row is written, so the median always compares rows on the
    // same scale.
    for (int y = 0; y <= h; ++y) {
        if (y < h) {
            rawRow(y);
            if (lw > 64)
                weighBlock(out(Tw, 0, y), w, 1, lw);
        }
        const int r = y - 1;  // the median of row r needs rows r - 1 .. r + 1
        if (r < 0)
            continue;
        const T* t = Tw.row(r);
        T* m = E2.row(r);
        // The first and last rows lack a neighbour above or below, and a width under 3 has no
        // inner sample, so these rows are copied as they are.
        if (r == 0 || r == h - 1 || w < 3) {
            std::copy_n(t, w, m);
        } else {
            // A lone spike disappears: a centre of 200 with neighbours 10, 11, 12 and 13 becomes
            // 12. Reading from Tw and writing to E2 keeps cleaned samples out of the medians that
            // follow.
            const T* up = Tw.row(r - 1);
            const T* down = Tw.row(r + 1);
            m[0] = t[0];
            m[w - 1] = t[w - 1];
#pragma omp simd
            for (int x = 1; x < w - 1; ++x)
                m[x] = zvp::median5(up[x], t[x - 1], t[x + 1], down[x], t[x]);
        }
        T* e = E.row(r);
        if (!boxInside || r < 2 || r >= h - 2) {
            std::copy_n(m, w, e);
        } else {  // the box mean fills the rest
            // Only the two samples at each end are written here. boxInside guarantees w of at
            // least 5, so the two pairs never overlap.
            e[0] = m[0];
            e[1] = m[1];
            e[w - 2] = m[w - 2];
            e[w - 1] = m[w - 1];
        }
    }
    // Runs after the loop because the mean of row r needs E2 up to row r + 2. The source is E2 and
    // the target E, so no mean is computed from other means.
    if (boxInside)
        boxMeanInset2(in(E2), out(E), w, h, 5);
}

// kGauss chooses the smoothing at compile time: either cleanError applies the box mean, or the
// Gauss step runs once it returns. The box callers pass a sigma of 0, which is not read.
template <bool kGauss, class S>
void fusePairSets(const PlaneSet3<S>& C, const PlaneSet3<S>& A, const PlaneSet3<S>& B, int cw, int lw, float sigma,
                  PairAt at, Plane<S>& E, PlaneSet3<S>& O, Plane<S>& E2, Plane<S>& T)
{
    const int w = E.width, h = E.height;
    cleanError(
        w, h, lw, !kGauss,
        [&](int y) {
            // Per row, the luma error must be written before the chroma term is added to it. The
            // luma weight comes later in cleanError, so it scales both parts. O is averaged in the
            // same turn because the rows of A and B have just been read.
            const int yc = at.yc + y, ya = at.ya + y, yb = at.yb + y;
            pairMeanError(in(C, 0, at.xc, yc), in(A, 0, at.xa, ya), in(B, 0, at.xb, yb), out(T, 0, y), w, 1);
            addChromaTerm(C, at.xc, yc, A, at.xa, ya, B, at.xb, yb, cw, out(T, 0, y), w, 1, kAvgPair);
            for (int k = 0; k < 3; ++k)
                avgBlock(in(A, k, at.xa, ya), in(B, k, at.xb, yb), out(O, k, 0, y), w, 1);
        },
        E, E2, T);
    // T holds the raw error that the medians read, so it may be handed over only after cleanError
    // has finished.
    if (kGauss)
        gaussIfWide(E, T, sigma);
}

// The single-plane counterpart of fusePairSets: there is no chroma term, and the smoothing is
// always the box mean.
template <class T>
void fusePairPlanes(const Plane<T>& C, const Plane<T>& A, const Plane<T>& B, int lw, PairAt at, Plane<T>& E,
                    Plane<T>& O, Plane<T>& E2, Plane<T>& T_)
{
    const int w = E.width, h = E.height;
    cleanError(
        w, h, lw, true,
        [&](int y) {
            const In<T> a = in(A, at.xa, at.ya + y), b = in(B, at.xb, at.yb + y);
            pairMeanError(in(C, at.xc, at.yc + y), a, b, out(T_, 0, y), w, 1);
            avgBlock(a, b, out(O, 0, y), w, 1);
        },
        E, E2, T_);
}

// E = |A - B1| + |A - B2| (saturating) plus its chroma term, weighed, smoothed;
// T = |B1 - B2| with the bias on both; O = avg(S1, S2).
void fusePairSumSets(const Set8& A, const Set8& B1, const Set8& B2, const Set8& S1, const Set8& S2, int cw, int lw,
                     int bias, float sigma, PairAt at, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    // A takes the centre position here, B1 and B2 the candidate ones. For A = 100, B1 = 90 and B2
    // = 120 the raw E is 10 + 20 = 30, a sum where the other bodies take averages.
    const int w = E.width, h = E.height;
    const In<U8> a = in(A, 0, at.xc, at.yc), b1 = in(B1, 0, at.xa, at.ya), b2 = in(B2, 0, at.xb, at.yb);
    for (int y = 0; y < h; ++y) {
        const U8 *ra = a.row(y), *r1 = b1.row(y), *r2 = b2.row(y);
        U8* re = E.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            re[x] = addSat(absDiff(ra[x], r1[x]), absDiff(ra[x], r2[x]));
    }
    addChromaTerm(A, at.xc, at.yc, B1, at.xa, at.ya, B2, at.xb, at.yb, cw, out(E), w, h, kSumPair);
    if (lw > 64)
        weighBlock(out(E), w, h, lw);
    // T goes to the Gauss step first and receives |B1 - B2| only afterwards; the other order would
    // put that result at risk. The bias comes last, so it is neither weighed nor smoothed.
    gaussIfWide(E, T, sigma);
    absDiffBlock(b1, b2, out(T), w, h);
    biasBlock(out(E), w, h, bias);
    biasBlock(out(T), w, h, bias);
    // The mean comes from S1 and S2 at the candidates' positions, so the errors can be measured on
    // one pair of sets and the picture taken from another.
    meanSets(S1, at.xa, at.ya, S2, at.xb, at.yb, O, w, h);
}

}  // namespace

// Both candidates come from the one set P, at two different positions; the other functions with
// Shifted in their names repeat a set in the same way.
void fuseShiftedPairGauss_8u_P3(const Set8& C, const Set8& P, U8 cw, U8 lw, int x, int y, float sigma, int x1,
                                int y1, int x2, int y2, Plane<U8>& E, Set8& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairSets<true>(C, P, P, cw, lw, sigma, {x, y, x1, y1, x2, y2}, E, O, E2, T);
}

void fusePairGauss_8u_P3(const Set8& C, const Set8& A, const Set8& B, U8 cw, U8 lw, int x, int y, float sigma,
                         int xA, int yA, int xB, int yB, Plane<U8>& E, Set8& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairSets<true>(C, A, B, cw, lw, sigma, {x, y, xA, yA, xB, yB}, E, O, E2, T);
}

void fuseShiftedPairBox_8u_P3(const Set8& C, const Set8& P, U8 cw, U8 lw, int x, int y, int x1, int y1, int x2,
                              int y2, Plane<U8>& E, Set8& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairSets<false>(C, P, P, cw, lw, 0.0f, {x, y, x1, y1, x2, y2}, E, O, E2, T);
}

void fusePairBox_8u_P3(const Set8& C, const Set8& A, const Set8& B, U8 cw, U8 lw, int x, int y, int xA, int yA,
                       int xB, int yB, Plane<U8>& E, Set8& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairSets<false>(C, A, B, cw, lw, 0.0f, {x, y, xA, yA, xB, yB}, E, O, E2, T);
}

// Runs the same template body as the 8-bit version; only the sample type and the type of lw
// differ.
void fuseShiftedPairGauss_16s_P3(const PlaneSet3<short>& C, const PlaneSet3<short>& P, U8 cw, short lw, int x, int y,
                                 float sigma, int x1, int y1, int x2, int y2, Plane<short>& E, PlaneSet3<short>& O,
                                 Plane<short>& E2, Plane<short>& T)
{
    fusePairSets<true>(C, P, P, cw, lw, sigma, {x, y, x1, y1, x2, y2}, E, O, E2, T);
}

void fusePairGauss_16s_P3(const PlaneSet3<short>& C, const PlaneSet3<short>& A, const PlaneSet3<short>& B, U8 cw,
                          short lw, int x, int y, float sigma, int xA, int yA, int xB, int yB, Plane<short>& E,
                          PlaneSet3<short>& O, Plane<short>& E2, Plane<short>& T)
{
    fusePairSets<true>(C, A, B, cw, lw, sigma, {x, y, xA, yA, xB, yB}, E, O, E2, T);
}

void fuseShiftedPairBox_8u_C1(const Plane<U8>& C, const Plane<U8>& P, U8 lw, int x, int y, int x1, int y1, int x2,
                              int y2, Plane<U8>& E, Plane<U8>& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairPlanes(C, P, P, lw, {x, y, x1, y1, x2, y2}, E, O, E2, T);
}

void fusePairBox_8u_C1(const Plane<U8>& C, const Plane<U8>& A, const Plane<U8>& B, U8 lw, int x, int y, int xA,
                       int yA, int xB, int yB, Plane<U8>& E, Plane<U8>& O, Plane<U8>& E2, Plane<U8>& T)
{
    fusePairPlanes(C, A, B, lw, {x, y, xA, yA, xB, yB}, E, O, E2, T);
}

void fuseShiftedPairBox_16s_C1(const Plane<short>& C, const Plane<short>& P, short lw, int x, int y, int x1, int y1,
                               int x2, int y2, Plane<short>& E, Plane<short>& O, Plane<short>& E2, Plane<short>& T)
{
    fusePairPlanes(C, P, P, lw, {x, y, x1, y1, x2, y2}, E, O, E2, T);
}

void fusePairBox_16s_C1(const Plane<short>& C, const Plane<short>& A, const Plane<short>& B, short lw, int x, int y,
                        int xA, int yA, int xB, int yB, Plane<short>& E, Plane<short>& O, Plane<short>& E2,
                        Plane<short>& T)
{
    fusePairPlanes(C, A, B, lw, {x, y, xA, yA, xB, yB}, E, O, E2, T);
}

void fusePairGaussLate_8u_P3(const Set8& C, const Size* block, U8 cw, U8 lw, int x, int y, float sigma,
                             const Set8& A, int xA, int yA, const Set8& B, int xB, int yB, Plane<U8>& E, Set8& O,
                             Plane<U8>& T)
{
    // The block size comes from the caller, so block must not be null, and E, T and O must hold at
    // least that many samples.
    const int w = block->width, h = block->height;
    const In<U8> c = in(C, 0, x, y), a = in(A, 0, xA, yA), b = in(B, 0, xB, yB);
    // Unlike pairMeanError, this leaves out |A - B|: C = 100, A = 90, B = 130 gives 20 here and 30
    // there.
    for (int r = 0; r < h; ++r) {
        const U8 *rc = c.row(r), *ra = a.row(r), *rb = b.row(r);
        U8* re = E.row(r);
#pragma omp simd
        for (int i = 0; i < w; ++i)
            re[i] = avg2(absDiff(rc[i], rb[i]), absDiff(rc[i], ra[i]));
    }
    addChromaTerm(C, x, y, A, xA, yA, B, xB, yB, cw, out(E), w, h, kAvgPair);
    medianCross5(out(E), out(T), w, h);
    gaussIfWide(E, T, sigma);
    // Weighing after the median and the Gauss step means that any clipping by a large weight
    // affects the smoothed error and not its input.
    if (lw > 64)
        weighBlock(out(E), w, h, lw);
    meanSets(A, xA, yA, B, xB, yB, O, w, h);
}

void fuseShiftedPairSum_8u_P3(const Set8& A, const Set8& B, const Set8& S, U8 cw, U8 lw, U8 bias, float sigma,
                              int xA, int yA, int xB1, int yB1, int xB2, int yB2, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    fusePairSumSets(A, B, B, S, S, cw, lw, bias, sigma, {xA, yA, xB1, yB1, xB2, yB2}, E, O, T);
}

// sigma precedes lw here, while fuseShiftedPairSum_8u_P3 takes it after lw and bias. Numeric
// arguments convert implicitly, so a swapped pair still compiles. The bias is fixed at 0, which
// leaves E and T without an offset.
void fusePairSum_8u_P3(const Set8& A, const Set8& B1, const Set8& B2, const Set8& S1, const Set8& S2, U8 cw,
                       float sigma, U8 lw, int xA, int yA, int xB1, int yB1, int xB2, int yB2, Plane<U8>& E, Set8& O,
                       Plane<U8>& T)
{
    fusePairSumSets(A, B1, B2, S1, S2, cw, lw, 0, sigma, {xA, yA, xB1, yB1, xB2, yB2}, E, O, T);
}

}  // namespace kp
