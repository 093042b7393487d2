/*
 * Scores a candidate pair against a reference on luma alone and averages the pair over all planes.
 * The functions turn the offsets dx, dy into block positions around (x, y), and Q's size sets the
 * block for every step. Two row loops serve five of the six functions, one for the summed error
 * and one for the mean error with the pair's spread; the accumulating function has its own loop
 * because it also reads the old Q. Where there is an O, it is filled last and independently of the
 * errors.
 */
#include "kplib/src/pair_errors.h"

#include "kplib/src/block_ops.h"

namespace kp {

using namespace blk;
using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

// Q = |B - R| + |A - R| (saturating) with R, A, B luma blocks.
void sumOfErrors(In<U8> r, In<U8> a, In<U8> b, Out<U8> q, int w, int h)
{
    // Differences of 200 and 100 are stored as 255, so very bad matches can no longer be told
    // apart.
    for (int y = 0; y < h; ++y) {
        const U8 *rr = r.row(y), *ra = a.row(y), *rb = b.row(y);
        U8* rq = q.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            rq[x] = addSat(absDiff(rb[x], rr[x]), absDiff(ra[x], rr[x]));
    }
}

// T = avg(|A - R|, |B - R|); Q = |B - A|, with separate reference and pair lumas.
void meanErrorAndSpread(In<U8> r, In<U8> la, In<U8> lb, In<U8> a, In<U8> b, Out<U8> q, Out<U8> t, int w, int h)
{
    // With every luma taken from the same sets and R = 100, A = 90, B = 120, T is avg(10, 20) = 15
    // and Q is 30. Q never looks at R, so two candidates that agree on a wrong value give Q = 0
    // and only T shows it.
    for (int y = 0; y < h; ++y) {
        const U8 *rr = r.row(y), *rla = la.row(y), *rlb = lb.row(y), *ra = a.row(y), *rb = b.row(y);
        U8* rq = q.row(y);
        U8* rt = t.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            rt[x] = avg2(absDiff(rla[x], rr[x]), absDiff(rlb[x], rr[x]));
            rq[x] = absDiff(rb[x], ra[x]);
        }
    }
}

}  // namespace

void pairErrorSum_8u_P3(const Set8& R, const Set8& A, const Set8& B, int x, int y, int dxA, int dyA, int dxB,
                        int dyB, Plane<U8>& Q, Set8& O)
{
    const int w = Q.width, h = Q.height;
    sumOfErrors(in(R, 0, x, y), in(A, 0, x + dxA, y + dyA), in(B, 0, x + dxB, y + dyB), out(Q), w, h);
    meanSets(B, x + dxB, y + dyB, A, x + dxA, y + dyA, O, w, h);
}

// A column of sums 10, 20, 40 ends as 15, 30, 40: the last row has nothing below it and keeps its
// sum. Running the rows bottom up would feed already averaged rows into the ones above.
void pairErrorSumVertical_8u_P3(const Set8& R, const Set8& A, const Set8& B, int x, int y, int dxA, int dyA,
                                int dxB, int dyB, Plane<U8>& Q, Plane<U8>& /*T*/)
{
    const int w = Q.width, h = Q.height;
    sumOfErrors(in(R, 0, x, y), in(A, 0, x + dxA, y + dyA), in(B, 0, x + dxB, y + dyB), out(Q), w, h);
    // Top down in place: row r + 1 still holds its own sum when row r reads it.
    for (int r = 0; r + 1 < h; ++r)
        avgBlock(in(Q, 0, r), in(Q, 0, r + 1), out(Q, 0, r), w, 1);
}

void pairErrorAccumulate_8u_P3(const Set8& R, const Set8& A, const Set8& B, int x, int y, int dxA, int dyA, int dxB,
                               int dyB, Plane<U8>& Q, const Plane<U8>& N, Set8& O)
{
    const int w = Q.width, h = Q.height;
    const In<U8> r = in(R, 0, x, y), a = in(A, 0, x + dxA, y + dyA), b = in(B, 0, x + dxB, y + dyB), n = in(N);
    // Q is read before it is written, so it must hold valid values on entry. With Q = 10, R = 100,
    // A = 80, B = 130 and N = 5, err is 25 - 5 = 20 and the new Q is avg(30, 50) = 40. An N above
    // the mean error makes err 0, yet Q is still averaged with the spread.
    for (int j = 0; j < h; ++j) {
        const U8 *rr = r.row(j), *ra = a.row(j), *rb = b.row(j), *rn = n.row(j);
        U8* rq = Q.row(j);
#pragma omp simd
        for (int i = 0; i < w; ++i) {
            const U8 err = subSat(avg2(absDiff(ra[i], rr[i]), absDiff(rb[i], rr[i])), rn[i]);
            rq[i] = avg2(addSat(rq[i], err), absDiff(rb[i], ra[i]));
        }
    }
    meanSets(B, x + dxB, y + dyB, A, x + dxA, y + dyA, O, w, h);
}

void pairErrorMean_8u_P3(const Set8& R, const Set8& A, const Set8& B, int x, int y, int dxA, int dyA, int dxB,
                         int dyB, Plane<U8>& Q, Plane<U8>& T, Set8& O)
{
    const int w = Q.width, h = Q.height;
    const In<U8> a = in(A, 0, x + dxA, y + dyA), b = in(B, 0, x + dxB, y + dyB);
    // The same two blocks serve as reference lumas and as the pair, so T and Q describe the same
    // samples.
    meanErrorAndSpread(in(R, 0, x, y), a, b, a, b, out(Q), out(T), w, h);
    meanSets(B, x + dxB, y + dyB, A, x + dxA, y + dyA, O, w, h);
}

void pairErrorMeanSeparateLuma_8u_P3(const Set8& A, const Set8& B, const Plane<U8>& LR, const Plane<U8>& LA,
                                     const Plane<U8>& LB, int x, int y, int dxA, int dyA, int dxB, int dyB,
                                     Plane<U8>& Q, Plane<U8>& T, Set8& O)
{
    const int w = Q.width, h = Q.height;
    meanErrorAndSpread(in(LR, x, y), in(LA, x + dxA, y + dyA), in(LB, x + dxB, y + dyB),
                       in(A, 0, x + dxA, y + dyA), in(B, 0, x + dxB, y + dyB), out(Q), out(T), w, h);
    meanSets(B, x + dxB, y + dyB, A, x + dxA, y + dyA, O, w, h);
}

void pairErrorMeanOffsetLuma_8u_P3(const Set8& A, const Set8& B, const Set8& R, const Plane<U8>& LA,
                                   const Plane<U8>& LB, int x, int y, int dxA, int dyA, int dxB, int dyB, int dxA2,
                                   int dyA2, int dxB2, int dyB2, Plane<U8>& Q, Plane<U8>& T, Set8& O)
{
    const int w = Q.width, h = Q.height;
    // Only LA and LB use the second offsets; the spread in Q and the mean in O stay on the first
    // ones and so keep describing the same pair.
    meanErrorAndSpread(in(R, 0, x, y), in(LA, x + dxA2, y + dyA2), in(LB, x + dxB2, y + dyB2),
                       in(A, 0, x + dxA, y + dyA), in(B, 0, x + dxB, y + dyB), out(Q), out(T), w, h);
    meanSets(B, x + dxB, y + dyB, A, x + dxA, y + dyA, O, w, h);
}

}  // namespace kp
