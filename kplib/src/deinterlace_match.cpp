/*
 * Scores one candidate for a missing line by filling two error maps and the candidate's pixels
 * over a block. Most entry points only forward to shared helpers in the unnamed namespace, which
 * differ in how they smooth (integer Gaussian, fixed float taps or box mean) and in sample type;
 * the two single-map entries carry their own bodies. The helpers share a strict order: raw luma
 * mismatch, smoothing, then the terms that must stay unsmoothed, then weights, and finally the
 * candidate values. Intermediate results live in the caller's planes, which several steps
 * overwrite in turn, so moving a step changes what a later one reads.
 */
#include "kplib/src/deinterlace_match.h"

#include <cmath>

#include "kplib/src/block_ops.h"
#include "kplib/src/gauss_filters.h"

namespace kp {

using namespace blk;
using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

// Chroma term of two three-plane blocks: avg(|Cb(p) - Cb(q)|, |Cr(p) - Cr(q)|),
// weighed by cw unless it is 64, added to e (nothing when cw <= 8).
void addChromaOfPair(const Set8& P, int xp, int yp, const Set8& Q, int xq, int yq, int cw, Out<U8> e, int w, int h)
{
    // Returning here leaves e exactly as the luma step wrote it, so callers can call this without
    // testing cw themselves.
    if (cw <= 8)
        return;
    const In<U8> pcb = in(P, 1, xp, yp), pcr = in(P, 2, xp, yp), qcb = in(Q, 1, xq, yq), qcr = in(Q, 2, xq, yq);
    for (int y = 0; y < h; ++y) {
        const U8 *a = pcb.row(y), *b = qcb.row(y), *c = pcr.row(y), *d = qcr.row(y);
        U8* re = e.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            const U8 t = avg2(absDiff(a[x], b[x]), absDiff(c[x], d[x]));
            // With cw = 32 and chroma differences 10 and 21, the average 15.5 goes to the even 16
            // and is weighed to 8 before being added to e.
            re[x] = addSat(re[x], cw == 64 ? t : weigh64(t, cw));
        }
    }
}

// Separable float Gaussian of E1 in place through t: t's rows rv .. h - rv - 1
// get the vertical taps, then E1's pixels in those rows and columns
// rh .. w - rh - 1 the horizontal taps of t; nearest, saturated.
void separableInset(Plane<U8>& e1, Plane<U8>& t, int w, int h, const float* kv, int rv, const float* kh, int rh)
{
    // Rows closer than rv to the top or bottom are skipped because their taps would leave the
    // block. All columns are filtered, since the horizontal pass reads rh columns to either side
    // of the ones it writes.
    for (int y = rv; y < h - rv; ++y) {
        U8* rt = t.row(y);
        for (int x = 0; x < w; ++x) {
            float s = 0.0f;
            for (int j = -rv; j <= rv; ++j)
                s += kv[j + rv] * float(e1.row(y + j)[x]);
            rt[x] = clampSample<U8>(int(zvp::nearestEvenSmall(s)));
        }
    }
    // This has to be a second loop: writing e1 while the vertical pass runs would feed already
    // smoothed rows to the taps of the rows below. It reads just the rows of t filled above.
    for (int y = rv; y < h - rv; ++y) {
        const U8* rt = t.row(y);
        U8* re = e1.row(y);
        // Pixels outside the inset keep their unsmoothed value in e1. With rh = 4, a block 9 wide
        // has column 4 alone smoothed, and a narrower one is left unchanged.
        for (int x = rh; x < w - rh; ++x) {
            float s = 0.0f;
            for (int i = -rh; i <= rh; ++i)
                s += kh[i + rh] * float(rt[x + i]);
            re[x] = clampSample<U8>(int(zvp::nearestEvenSmall(s)));
        }
    }
}

// Both tap sets sum to 1, so a flat area of the error map keeps its level and stays comparable
// with the unsmoothed border.
constexpr float kGauss3Sigma1[3] = {0.27407f, 0.45186f, 0.27407f};
constexpr float kGauss5Sigma2[5] = {0.15247f, 0.22184f, 0.25138f, 0.22184f, 0.15247f};

// The 9 taps of a Gaussian of sigma 4, normalised to sum 1.
struct Gauss9Sigma4 {
    float taps[9];
    Gauss9Sigma4()
    {
        // The sum is taken in double over the unscaled taps and divided out before narrowing to
        // float. The divisor 32 is 2 * sigma * sigma for sigma 4, so the outermost tap starts as
        // exp(-0.5), about 0.607 of the centre one.
        double t[9], sum = 0.0;
        for (int i = 0; i < 9; ++i)
            sum += t[i] = std::exp(-double((i - 4) * (i - 4)) / 32.0);
        for (int i = 0; i < 9; ++i)
            taps[i] = float(t[i] / sum);
    }
};

void sep3x5(Plane<U8>& e1, Plane<U8>& t, int w, int h) { separableInset(e1, t, w, h, kGauss3Sigma1, 1, kGauss5Sigma2, 2); }

void sep5x9(Plane<U8>& e1, Plane<U8>& t, int w, int h)
{
    // Built on the first call and constant afterwards. The language makes this initialisation
    // thread-safe, so tiles running concurrently may arrive here together.
    static const Gauss9Sigma4 k9;
    separableInset(e1, t, w, h, kGauss5Sigma2, 2, k9.taps, 4);
}

// Chooses the smoothing step of the three-plane helpers. Sigma matters for Gauss alone; Separable
// has fixed taps, and its callers pass 0.
enum class Smooth { Gauss, Separable };

// --- pair against the centre -----------------------------------------------------

// E1 = avg(|Lr - Lc(p1)|, |Lr - Lc(p2)|).
template <class T>
void centreMismatch(In<T> lr, In<T> l1, In<T> l2, Out<T> e1, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const T *r = lr.row(y), *a = l1.row(y), *b = l2.row(y);
        T* re = e1.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            re[x] = avg2(absDiff(r[x], a[x]), absDiff(r[x], b[x]));
    }
}

// E = |S(p1) - S(p2)|; E1 += E (saturating).
template <class T>
void addPairDifference(In<T> s1, In<T> s2, Out<T> e1, Out<T> e, int w, int h)
{
    // E is overwritten while E1 is accumulated into, so E1 must already hold its smoothed mismatch
    // and anything still needed from E must have been read before this runs.
    for (int y = 0; y < h; ++y) {
        const T *a = s1.row(y), *b = s2.row(y);
        T* r1 = e1.row(y);
        T* re = e.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            const T d = absDiff(a[x], b[x]);
            re[x] = d;
            r1[x] = addSat(r1[x], d);
        }
    }
}

// Weight (unless 64) and bias of both maps.
template <class T>
void weighAndBias(Out<T> e1, Out<T> e, int w, int h, int lw, int k)
{
    // Weighing comes before the bias so that k is added at full size: an error of 20 with lw = 32
    // and k = 4 becomes 10, then 14. In the other order it would be 12.
    if (lw != 64) {
        weighBlock(e, w, h, lw);
        weighBlock(e1, w, h, lw);
    }
    biasBlock(e, w, h, k);
    biasBlock(e1, w, h, k);
}

// E1 is built in place with T as the smoother's scratch. E is first written by the pair
// difference, so its earlier content does not matter.
void pairAgainstCentreSets(const Set8& S, const Plane<U8>& Lc, const Plane<U8>& Lr, const Size* block, int cw,
                           int lw, Smooth smooth, float sigma, int k, int xr, int yr, int x1, int y1, int x2, int y2,
                           Plane<U8>& E1, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    const int w = block->width, h = block->height;
    centreMismatch(in(Lr, xr, yr), in(Lc, x1, y1), in(Lc, x2, y2), out(E1), w, h);
    if (smooth == Smooth::Gauss)
        gaussIfWide(E1, T, sigma);
    else
        sep3x5(E1, T, w, h);
    // Added after the smoothing so that the difference between the two candidate rows stays sharp
    // in E1 and is not spread over neighbouring pixels.
    addPairDifference(in(S, 0, x1, y1), in(S, 0, x2, y2), out(E1), out(E), w, h);
    // The chroma term goes into E alone, so the ranking map E1 depends on luma only. It has to
    // precede the weighing, which then scales luma and chroma together.
    addChromaOfPair(S, x1, y1, S, x2, y2, cw, out(E), w, h);
    weighAndBias(out(E1), out(E), w, h, lw, k);
    meanSets(S, x1, y1, S, x2, y2, O, w, h);
}

template <class T>
void pairAgainstCentreBox(const Plane<T>& S, const Plane<T>& Lc, const Plane<T>& Lr, const Size* block, int lw, int k,
                          int xr, int yr, int x1, int y1, int x2, int y2, Plane<T>& E1, Plane<T>& E, Plane<T>& O)
{
    // No work plane is needed here: E carries the unsmoothed mean mismatch until the box filter
    // has read it, and only then receives its real content.
    const int w = block->width, h = block->height;
    // E = the mean mismatch, E1 = the second one alone (its ring of two keeps it).
    const In<T> lr = in(Lr, xr, yr), l1 = in(Lc, x1, y1), l2 = in(Lc, x2, y2);
    for (int y = 0; y < h; ++y) {
        const T *r = lr.row(y), *a = l1.row(y), *b = l2.row(y);
        T* re = E.row(y);
        T* r1 = E1.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // E1 is filled across the whole block because the box filter leaves the outer ring of
            // two untouched, and those pixels would otherwise hold stale data. For differences 4
            // and 10, E gets 7 and E1 gets 10.
            const T d2 = absDiff(r[x], b[x]);
            r1[x] = d2;
            re[x] = avg2(absDiff(r[x], a[x]), d2);
        }
    }
    // Must run before the pair difference, which replaces the mean mismatch in E that this step
    // averages.
    boxMeanInset2(in(E), out(E1), w, h, 3);
    addPairDifference(in(S, x1, y1), in(S, x2, y2), out(E1), out(E), w, h);
    weighAndBias(out(E1), out(E), w, h, lw, k);
    avgBlock(in(S, x1, y1), in(S, x2, y2), out(O), w, h);
}

// --- two centres -------------------------------------------------------------------

// E = avg(vpair(|Lc(c) - La(a)|), |Lp(p) - Lq(q)|), computed row by row from
// the inputs: row r pairs the difference of rows r and r + 1 (the last row
// has no partner and keeps its own).
// A weight other than 64 scales the result on the way out.
template <class T>
void trajectoryConsistency(In<T> lc, In<T> la, In<T> lp, In<T> lq, Out<T> e, int w, int h, int lw = 64)
{
    // Rows r and r + 1 are both differenced directly from the inputs, which saves an intermediate
    // plane at the price of computing most luma differences twice.
    for (int y = 0; y < h; ++y) {
        const T *c0 = lc.row(y), *a0 = la.row(y), *p = lp.row(y), *q = lq.row(y);
        T* re = e.row(y);
        // The last row has no row below to pair with and keeps its own.
        const T* c1 = y + 1 < h ? lc.row(y + 1) : c0;
        // On the last row both pointers repeat the row itself, so the inner average returns that
        // row's own difference and nothing below the block is read.
        const T* a1 = y + 1 < h ? la.row(y + 1) : a0;
        // Each average rounds on its own: differences 3 and 6 give 4 (4.5 to even), and with |p -
        // q| = 7 the result is 6 (5.5 to even). Averaging in another grouping would give different
        // maps.
        if (lw == 64) {
#pragma omp simd
            for (int x = 0; x < w; ++x)
                re[x] = avg2(avg2(absDiff(c0[x], a0[x]), absDiff(c1[x], a1[x])), absDiff(p[x], q[x]));
        } else {
#pragma omp simd
            for (int x = 0; x < w; ++x)
                re[x] = weigh64(avg2(avg2(absDiff(c0[x], a0[x]), absDiff(c1[x], a1[x])), absDiff(p[x], q[x])), lw);
        }
    }
}

// out = |Lc2(c) - Lp(p)| + |Lc(c) - La(a)| (saturating); the first term alone
// into `first` when given.
template <class T>
void trajectoryMismatch(In<T> lc2, In<T> lp, In<T> lc, In<T> la, Out<T> sum, T* firstRow0, int firstStep, int w,
                        int h)
{
    for (int y = 0; y < h; ++y) {
        const T *c2 = lc2.row(y), *p = lp.row(y), *c = lc.row(y), *a = la.row(y);
        T* rs = sum.row(y);
        // A null firstRow0 means the caller wants the sum alone, and firstStep is then not read.
        // Otherwise the first term is stored before the second is added, so it is kept unsaturated
        // by the sum.
        if (firstRow0) {
            T* rf = rowAt(firstRow0, firstStep, y);
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                const T d = absDiff(c2[x], p[x]);
                rf[x] = d;
                rs[x] = addSat(d, absDiff(c[x], a[x]));
            }
        } else {
#pragma omp simd
            for (int x = 0; x < w; ++x)
                rs[x] = addSat(absDiff(c2[x], p[x]), absDiff(c[x], a[x]));
        }
    }
}

void twoCentreSets(const Set8& C3, const Plane<U8>& Lc, const Plane<U8>& Lc2, int x, int y, const Size* block,
                   Smooth smooth, float sigma, int cw, int lw, const Set8& S, const Plane<U8>& Lp, int xp, int yp,
                   const Set8& A3, const Plane<U8>& La, int xa, int ya, const Plane<U8>& Lq, int xq, int yq,
                   Plane<U8>& E1, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    const int w = block->width, h = block->height;
    // The sum goes straight into E1, where it is smoothed in place, so no separate copy of the
    // first term is requested.
    trajectoryMismatch(in(Lc2, x, y), in(Lp, xp, yp), in(Lc, x, y), in(La, xa, ya), out(E1), static_cast<U8*>(nullptr),
                       0, w, h);
    if (smooth == Smooth::Gauss)
        gaussIfWide(E1, T, sigma);
    else
        sep5x9(E1, T, w, h);
    // Called with the default weight of 64 because the chroma term still has to be added; the
    // weighing below then covers both parts at once.
    trajectoryConsistency(in(Lc, x, y), in(La, xa, ya), in(Lp, xp, yp), in(Lq, xq, yq), out(E), w, h);
    addChromaOfPair(C3, x, y, A3, xa, ya, cw, out(E), w, h);
    // Weights below 64 have no effect here, unlike in the pair helpers: an error of 20 becomes 30
    // with lw = 96 but stays 20 with lw = 32. No bias is applied either.
    if (lw > 64) {
        weighBlock(out(E), w, h, lw);
        weighBlock(out(E1), w, h, lw);
    }
    // The candidate is a single sample, so its three planes are copied as they are and not
    // averaged with a partner.
    for (int k = 0; k < 3; ++k)
        copyBlock(in(S, k, xp, yp), out(O, k), w, h);
}

template <class T>
void twoCentreBox(const Plane<T>& Lc, const Plane<T>& Lc2, int x, int y, const Size* block, int lw, const Plane<T>& S,
                  const Plane<T>& Lp, int xp, int yp, const Plane<T>& La, int xa, int ya, const Plane<T>& Lq, int xq,
                  int yq, Plane<T>& E1, Plane<T>& E, Plane<T>& O)
{
    const int w = block->width, h = block->height;
    // E temporarily holds the summed mismatch as input for the box filter, while E1 takes the
    // first term so that its outer ring of two is defined.
    trajectoryMismatch(in(Lc2, x, y), in(Lp, xp, yp), in(Lc, x, y), in(La, xa, ya), out(E), E1.data, E1.step, w, h);
    boxMeanInset2(in(E), out(E1), w, h, 5);
    // Covers the whole block, so the ring that the box filter skipped is scaled along with the
    // smoothed inside.
    if (lw != 64)
        weighBlock(out(E1), w, h, lw);
    // Overwrites the sum in E, so it must follow the box filter. With no chroma term to wait for,
    // the weight is applied in the same pass.
    trajectoryConsistency(in(Lc, x, y), in(La, xa, ya), in(Lp, xp, yp), in(Lq, xq, yq), out(E), w, h, lw);
    copyBlock(in(S, xp, yp), out(O), w, h);
}

}  // namespace

void pairAgainstCentreGauss_8u_P3(const Set8& S, const Plane<U8>& Lc, const Plane<U8>& Lr, const Size* block, U8 cw,
                                  U8 lw, float sigma, U8 k, int xr, int yr, int x1, int y1, int x2, int y2,
                                  Plane<U8>& E1, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    pairAgainstCentreSets(S, Lc, Lr, block, cw, lw, Smooth::Gauss, sigma, k, xr, yr, x1, y1, x2, y2, E1, E, O, T);
}

// Takes no sigma, as the taps are fixed; the 0 handed on is not read on this path.
void pairAgainstCentreSeparable_8u_P3(const Set8& S, const Plane<U8>& Lc, const Plane<U8>& Lr, const Size* block,
                                      U8 cw, U8 lw, U8 k, int xr, int yr, int x1, int y1, int x2, int y2,
                                      Plane<U8>& E1, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    pairAgainstCentreSets(S, Lc, Lr, block, cw, lw, Smooth::Separable, 0.0f, k, xr, yr, x1, y1, x2, y2, E1, E, O, T);
}

void pairAgainstCentreBox_8u_C1(const Plane<U8>& S, const Plane<U8>& Lc, const Plane<U8>& Lr, const Size* block,
                                U8 lw, U8 k, int xr, int yr, int x1, int y1, int x2, int y2, Plane<U8>& E1,
                                Plane<U8>& E, Plane<U8>& O)
{
    pairAgainstCentreBox(S, Lc, Lr, block, lw, k, xr, yr, x1, y1, x2, y2, E1, E, O);
}

// Runs the same template as the 8-bit member, so a change to the shared steps affects both sample
// types.
void pairAgainstCentreBox_16s_C1(const Plane<short>& S, const Plane<short>& Lc, const Plane<short>& Lr,
                                 const Size* block, short lw, short k, int xr, int yr, int x1, int y1, int x2, int y2,
                                 Plane<short>& E1, Plane<short>& E, Plane<short>& O)
{
    pairAgainstCentreBox(S, Lc, Lr, block, lw, k, xr, yr, x1, y1, x2, y2, E1, E, O);
}

void pairConsistencyGauss_8u_P3(const Set8& S, const Size* block, U8 cw, U8 lw, int x, int y, float sigma, int x2,
                                int y2, Plane<U8>& E, Plane<U8>& E2, Set8& O, Plane<U8>& T)
{
    const int w = block->width, h = block->height;
    absDiffBlock(in(S, 0, x, y), in(S, 0, x2, y2), out(E), w, h);
    addChromaOfPair(S, x, y, S, x2, y2, cw, out(E), w, h);
    if (lw != 64)
        weighBlock(out(E), w, h, lw);
    // The median comes after the weighing and before the copy, so E2 receives the weighed,
    // median-filtered map without any Gaussian smoothing.
    medianCross5(out(E), out(T), w, h);
    copyBlock(in(E), out(E2), w, h);
    // gaussIfWide cannot stand in for this test: it compares in double, where 0.8f widens to
    // slightly more than 0.8 and would smooth.
    if (sigma > 0.8f)  // a float comparison here: 0.8f itself does not smooth
        guass9Filter(E, T, sigma, sigma);
    meanSets(S, x, y, S, x2, y2, O, w, h);
}

void pairMaxErrorGauss_8u_P3(const Set8& A, const Size* block, U8 cw, U8 lw, const Set8& S, int x, int y,
                             float sigma, const Set8& S2, int xs, int ys, int xa1, int ya1, const Set8& B, int xb,
                             int yb, int xa2, int ya2, const Set8& C, int xc, int yc, Plane<U8>& E, Plane<U8>& E2,
                             Set8& O, Plane<U8>& M)
{
    const int w = block->width, h = block->height;
    absDiffBlock(in(S, 0, x, y), in(S2, 0, xs, ys), out(E), w, h);
    // U = avg(|A(a1) - B(b)|, |A(a2) - C(c)|) in O's Cb plane, then
    // E = max(E, U, U of the row below).
    const In<U8> a1 = in(A, 0, xa1, ya1), b = in(B, 0, xb, yb), a2 = in(A, 0, xa2, ya2), c = in(C, 0, xc, yc);
    // O's Cb plane is only borrowed as scratch. The closing meanSets call writes the candidate
    // values over it, so that call has to stay after the last use of U.
    const Out<U8> u = out(O, 1);
    for (int r = 0; r < h; ++r) {
        const U8 *p = a1.row(r), *q = b.row(r), *s = a2.row(r), *t = c.row(r);
        U8* ru = u.row(r);
#pragma omp simd
        for (int i = 0; i < w; ++i)
            ru[i] = avg2(absDiff(p[i], q[i]), absDiff(s[i], t[i]));
    }
    // A separate loop because row r also needs U of row r + 1, which must be complete by then. The
    // last row falls back on its own U.
    for (int r = 0; r < h; ++r) {
        const U8* u0 = u.row(r);
        const U8* u1 = r + 1 < h ? u.row(r + 1) : u0;
        U8* re = E.row(r);
        U8* rm = M.row(r);
#pragma omp simd
        for (int i = 0; i < w; ++i) {
            rm[i] = u0[i] > re[i] ? 255 : 0;
            // The larger of both U rows and the luma difference wins: with E = 5, U = 9 and U
            // below = 7, E becomes 9.
            U8 v = u0[i] > re[i] ? u0[i] : re[i];
            re[i] = u1[i] > v ? u1[i] : v;
        }
    }
    addChromaOfPair(S, x, y, S2, xs, ys, cw, out(E), w, h);
    // Here a weight below 64 leaves E alone, whereas pairConsistencyGauss_8u_P3 applies every
    // weight other than 64.
    if (lw > 64)
        weighBlock(out(E), w, h, lw);
    medianCross5(out(E), out(M), w, h);
    // Taken before the Gaussian below, so E2 keeps the unsmoothed map whether or not sigma is
    // large enough to smooth E.
    copyBlock(in(E), out(E2), w, h);
    gaussIfWide(E, M, sigma);
    meanSets(S, x, y, S2, xs, ys, O, w, h);
}

void twoCentreErrorGauss_8u_P3(const Set8& C3, const Plane<U8>& Lc, const Plane<U8>& Lc2, int x, int y,
                               const Size* block, float sigma, U8 cw, U8 lw, const Set8& S, const Plane<U8>& Lp,
                               int xp, int yp, const Set8& A3, const Plane<U8>& La, int xa, int ya,
                               const Plane<U8>& Lq, int xq, int yq, Plane<U8>& E1, Plane<U8>& E, Set8& O,
                               Plane<U8>& T)
{
    twoCentreSets(C3, Lc, Lc2, x, y, block, Smooth::Gauss, sigma, cw, lw, S, Lp, xp, yp, A3, La, xa, ya, Lq, xq, yq,
                  E1, E, O, T);
}

// Same steps and weighing rule as the Gauss member; only the smoothing of E1 differs, and it does
// not depend on a sigma.
void twoCentreErrorSeparable_8u_P3(const Set8& C3, const Plane<U8>& Lc, const Plane<U8>& Lc2, int x, int y,
                                   const Size* block, U8 cw, U8 lw, const Set8& S, const Plane<U8>& Lp, int xp,
                                   int yp, const Set8& A3, const Plane<U8>& La, int xa, int ya, const Plane<U8>& Lq,
                                   int xq, int yq, Plane<U8>& E1, Plane<U8>& E, Set8& O, Plane<U8>& T)
{
    twoCentreSets(C3, Lc, Lc2, x, y, block, Smooth::Separable, 0.0f, cw, lw, S, Lp, xp, yp, A3, La, xa, ya, Lq, xq,
                  yq, E1, E, O, T);
}

// The work plane stays unnamed because the box path uses E as its scratch; it leaves that plane
// untouched.
void twoCentreErrorBox_8u_C1(const Plane<U8>& Lc, const Plane<U8>& Lc2, int x, int y, const Size* block, U8 lw,
                             const Plane<U8>& S, const Plane<U8>& Lp, int xp, int yp, const Plane<U8>& La, int xa,
                             int ya, const Plane<U8>& Lq, int xq, int yq, Plane<U8>& E1, Plane<U8>& E, Plane<U8>& O,
                             Plane<U8>& /*T*/)
{
    twoCentreBox(Lc, Lc2, x, y, block, lw, S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E, O);
}

// Shares twoCentreBox with the 8-bit member, so the order of steps and the handling of lw are
// identical for 16-bit samples.
void twoCentreErrorBox_16s_C1(const Plane<short>& Lc, const Plane<short>& Lc2, int x, int y, const Size* block,
                              short lw, const Plane<short>& S, const Plane<short>& Lp, int xp, int yp,
                              const Plane<short>& La, int xa, int ya, const Plane<short>& Lq, int xq, int yq,
                              Plane<short>& E1, Plane<short>& E, Plane<short>& O, Plane<short>& /*T*/)
{
    twoCentreBox(Lc, Lc2, x, y, block, lw, S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E, O);
}

}  // namespace kp
