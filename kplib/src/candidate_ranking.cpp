/*
 * Keeps a running list of the n lowest errors and their three-channel candidates, separately for
 * every pixel. Both entry points forward to insertBest, which is written once for bytes and
 * shorts, and neither touches the mask argument. The lists are updated in place, so calling once
 * per candidate builds up the ranking, and the arrays must already hold n initialised entries.
 */
#include "kplib/src/candidate_ranking.h"

#include "kplib/src/block_ops.h"

namespace kp {

namespace {

// Row by row, entries from the worst to the best: where the candidate beats
// entry i, entry i moves to i + 1 and the candidate takes its place. Visiting
// i downwards makes that a sorted insertion per pixel.
template <class T>
void insertBest(const Plane<T>& err, Plane<T>* errs, const PlaneSet3<T>& cand, PlaneSet3<T>* sets, int n)
{
    const int w = err.width, h = err.height;
    for (int y = 0; y < h; ++y) {
        const T* e = err.row(y);
        const T* c[3] = {cand.row(0, y), cand.row(1, y), cand.row(2, y)};
        // With n = 3, kept errors 2, 5, 9 and a new error 4: i = 2 gives 2, 5, 4, then i = 1 gives
        // 2, 4, 5, and i = 0 changes nothing because 4 is not below 2.
        for (int i = n - 1; i >= 0; --i) {
            T* ei = errs[i].row(y);
            T* si[3] = {sets[i].row(0, y), sets[i].row(1, y), sets[i].row(2, y)};
            if (i + 1 < n) {
                T* en = errs[i + 1].row(y);
                T* sn[3] = {sets[i + 1].row(0, y), sets[i + 1].row(1, y), sets[i + 1].row(2, y)};
#pragma omp simd
                for (int x = 0; x < w; ++x) {
                    // Entry i is copied to i + 1 before it is overwritten; the other order would
                    // lose it. Where m is false, each select stores the old value back, so the
                    // loop has no branches.
                    const bool m = e[x] < ei[x];
                    en[x] = m ? ei[x] : en[x];
                    sn[0][x] = m ? si[0][x] : sn[0][x];
                    sn[1][x] = m ? si[1][x] : sn[1][x];
                    sn[2][x] = m ? si[2][x] : sn[2][x];
                    si[0][x] = m ? c[0][x] : si[0][x];
                    si[1][x] = m ? c[1][x] : si[1][x];
                    si[2][x] = m ? c[2][x] : si[2][x];
                    ei[x] = m ? e[x] : ei[x];
                }
            } else {
#pragma omp simd
                for (int x = 0; x < w; ++x) {
                    // The last entry has no successor, so the value it held is simply overwritten.
                    const bool m = e[x] < ei[x];
                    si[0][x] = m ? c[0][x] : si[0][x];
                    si[1][x] = m ? c[1][x] : si[1][x];
                    si[2][x] = m ? c[2][x] : si[2][x];
                    ei[x] = m ? e[x] : ei[x];
                }
            }
        }
    }
}

}  // namespace

void insertBestCandidate_8u_P3(const Plane<std::uint8_t>& err, Plane<std::uint8_t>* errs,
                               const PlaneSet3<std::uint8_t>& cand, PlaneSet3<std::uint8_t>* sets, int n,
                               Plane<std::uint8_t>& /*mask*/)
{
    insertBest(err, errs, cand, sets, n);
}

void insertBestCandidate_16s_P3(const Plane<short>& err, Plane<short>* errs, const PlaneSet3<short>& cand,
                                PlaneSet3<short>* sets, int n, Plane<std::uint8_t>& /*mask*/)
{
    insertBest(err, errs, cand, sets, n);
}

}  // namespace kp
