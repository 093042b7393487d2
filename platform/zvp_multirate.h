#pragma once
// Two-band filter-bank primitives: FIR filtering with decimation by 2 and
// with zero-inserting interpolation by 2, along a row and across rows.
//
// Rows are plain float arrays; the caller offsets the source pointer so that
// every index a formula names lies inside its buffer (no border handling, no
// allocation, nothing throws). Sums run in single precision; inner loops run
// along contiguous memory and vectorise.
namespace zvp {

// Decimating FIR with zero delay line, phase 0:
//   dst[n] = sum_{k < tapCount} taps[k] * src[2n - k],   n = 0 .. count - 1.
// Reads src[1 - tapCount .. 2 count - 2]. At most 16 taps.
void firDown2_32f(const float* src, float* dst, int count, const float* taps, int tapCount);

// Two decimating filters over the same samples (the low and high filter of a
// pair), same indexing as firDown2_32f.
void firDown2Pair_32f(const float* src, float* dstA, float* dstB, int count, const float* tapsA,
                      const float* tapsB, int tapCount);

// Interpolating FIR: the source up-sampled by inserting a zero after every
// sample, then filtered:
//   dst[X] = sum_{k < tapCount, X - k even} taps[k] * src[(X - k) / 2],   X = 0 .. 2 count - 1,
// so dst[2p] and dst[2p + 1] both read src[p - (tapCount - 1) / 2 .. p].
// With accumulate the result is added to dst instead of stored. At most 16 taps.
void firUp2_32f(const float* src, float* dst, int count, const float* taps, int tapCount, bool accumulate);

// Weighted sum of rows: dst[x] = sum_{i < rowCount} weights[i] * rows[i][x],
// x = 0 .. width - 1, in row order (added to dst with accumulate). A filter
// across rows, decimating or interpolating, is this sum over the rows the
// caller picks.
void weightedRowSum_32f(const float* const* rows, const float* weights, int rowCount, float* dst, int width,
                        bool accumulate);

// Two weighted sums over the same rows (a filter pair across rows).
void weightedRowSumPair_32f(const float* const* rows, const float* weightsA, const float* weightsB,
                            int rowCount, float* dstA, float* dstB, int width);

}  // namespace zvp
