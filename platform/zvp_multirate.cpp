/*
 * Filters a row with short FIR filters while halving or doubling its rate, and forms weighted sums
 * across whole rows. Both row filters split their taps by even and odd index, work through the row
 * in blocks and let one shared routine sum a phase in contiguous sweeps. Decimation first gathers
 * the even and odd samples into stack buffers and adds the two phase sums into one output;
 * interpolation reads the source directly and interleaves the two sums as neighbouring outputs. No
 * state survives a call.
 */
#include "platform/zvp_multirate.h"

#include <algorithm>
#include <cstdint>

namespace zvp {
namespace {

// Outputs per block: the polyphase lines of one block stay in registers' reach
// (L1) and on the stack.
constexpr int kBlock = 256;
constexpr int kMaxHalfTaps = 8;

// Splits taps into their even and odd phases: even[q] = taps[2q], odd[q] = taps[2q + 1].
int splitPhases(const float* taps, int tapCount, float* even, float* odd, int* oddCount)
{
    // Rounding up gives the extra tap of an odd count to the even phase: 5 taps split into 3 even
    // (0, 2, 4) and 2 odd (1, 3).
    const int evenCount = (tapCount + 1) / 2;
    *oddCount = tapCount / 2;
    for (int q = 0; q < evenCount; ++q)
        even[q] = taps[2 * q];
    for (int q = 0; q < *oddCount; ++q)
        odd[q] = taps[2 * q + 1];
    return evenCount;
}

// acc[i] (+)= sum_q w[q] * line[i - q] for i in 0..n-1; line[-q] must be valid.
inline void polyphaseSum(float* __restrict acc, const float* line, const float* w, int wCount, int n, bool add)
{
    // A single tap leaves the odd phase empty: firUp2_32f then needs zeros for its odd outputs,
    // while an adding call must leave acc as it is.
    if (wCount == 0) {
        if (!add)
            std::fill(acc, acc + n, 0.0f);
        return;
    }
    int q = 0;
    // Storing the first product instead of adding it spares a separate clearing pass, so acc may
    // hold anything on entry.
    if (!add) {
        const float w0 = w[0];
#pragma omp simd
        for (int i = 0; i < n; ++i)
            acc[i] = w0 * line[i];
        q = 1;
    }
    for (; q < wCount; ++q) {
        const float wq = w[q];
        const float* __restrict l = line - q;
#pragma omp simd
        for (int i = 0; i < n; ++i)
            acc[i] += wq * l[i];
    }
}

}  // namespace

void firDown2Pair_32f(const float* src, float* dstA, float* dstB, int count, const float* tapsA,
                      const float* tapsB, int tapCount)
{
    // Each phase array holds 8 taps, so a 17th tap would overrun them; such a call returns with
    // dst untouched.
    if (count <= 0 || tapCount <= 0 || tapCount > 2 * kMaxHalfTaps)
        return;
    float evenA[kMaxHalfTaps], oddA[kMaxHalfTaps], evenB[kMaxHalfTaps], oddB[kMaxHalfTaps];
    int oddCount = 0;
    const int evenCount = splitPhases(tapsA, tapCount, evenA, oddA, &oddCount);
    // A null dstB means a single filter, and tapsB may then be null too because it is not read.
    if (dstB)
        splitPhases(tapsB, tapCount, evenB, oddB, &oddCount);
    // ev[j] = src[2j], od[j] = src[2j - 1]; dst[n] = sum even[q] ev[n - q] + sum odd[q] od[n - q].
    constexpr int kLead = kMaxHalfTaps - 1;
    alignas(32) float ev[kBlock + kLead];
    alignas(32) float od[kBlock + kLead];
    // Block starts are 64-bit: for a count within one block of INT_MAX the
    // step after the last block leaves the int range.
    for (std::int64_t n0 = 0; n0 < count; n0 += kBlock) {
        const int n = static_cast<int>(std::min<std::int64_t>(kBlock, count - n0));
        // The even phase is never the shorter one, so this is evenCount - 1. With 16 taps it is 7,
        // exactly kLead, which keeps the lowest index at 0.
        const int lead = std::max(evenCount, oddCount) - 1;
        // ev[kLead + t] holds ev[n0 + t], t from -lead to n - 1.
        const float* s = src + 2 * n0;
        for (int t = -lead; t < n; ++t) {
            // Both lines share the index t, so tap 2q and tap 2q + 1 look back equally far. For
            // output 3, tap 3 (q = 1) takes od[2] = src[3], which is src[2 * 3 - 3].
            ev[kLead + t] = s[2 * t];
            od[kLead + t] = s[2 * t - 1];
        }
        // The even sum overwrites dst and the odd sum adds to it, so the two calls cannot trade
        // places.
        polyphaseSum(dstA + n0, ev + kLead, evenA, evenCount, n, false);
        polyphaseSum(dstA + n0, od + kLead, oddA, oddCount, n, true);
        if (dstB) {
            polyphaseSum(dstB + n0, ev + kLead, evenB, evenCount, n, false);
            polyphaseSum(dstB + n0, od + kLead, oddB, oddCount, n, true);
        }
    }
}

void firDown2_32f(const float* src, float* dst, int count, const float* taps, int tapCount)
{
    firDown2Pair_32f(src, dst, nullptr, count, taps, nullptr, tapCount);
}

void firUp2_32f(const float* src, float* dst, int count, const float* taps, int tapCount, bool accumulate)
{
    if (count <= 0 || tapCount <= 0 || tapCount > 2 * kMaxHalfTaps)
        return;
    float even[kMaxHalfTaps], odd[kMaxHalfTaps];
    int oddCount = 0;
    const int evenCount = splitPhases(taps, tapCount, even, odd, &oddCount);
    alignas(32) float e[kBlock];
    alignas(32) float o[kBlock];
    for (std::int64_t p0 = 0; p0 < count; p0 += kBlock) {
        const int n = static_cast<int>(std::min<std::int64_t>(kBlock, count - p0));
        // Inserted zeros never meet a tap, so output 2p needs only the even taps and output 2p + 1
        // only the odd ones, both over the same source samples.
        polyphaseSum(e, src + p0, even, evenCount, n, false);
        polyphaseSum(o, src + p0, odd, oddCount, n, false);
        float* __restrict d = dst + 2 * p0;
        if (accumulate) {
            for (int i = 0; i < n; ++i) {
                d[2 * i] += e[i];
                d[2 * i + 1] += o[i];
            }
        } else {
            for (int i = 0; i < n; ++i) {
                d[2 * i] = e[i];
                d[2 * i + 1] = o[i];
            }
        }
    }
}

void weightedRowSum_32f(const float* const* rows, const float* weights, int rowCount, float* dst, int width,
                        bool accumulate)
{
    if (width <= 0)
        return;
    if (rowCount <= 0) {
        if (!accumulate)
            std::fill(dst, dst + width, 0.0f);
        return;
    }
    float* __restrict d = dst;
    int i = 0;
    // Row 0 is stored here, so pairing starts at row 1. Four rows run as 0, then 1 and 2, then 3
    // alone; with accumulate they run as two pairs.
    if (!accumulate) {
        const float w0 = weights[0];
        const float* __restrict r0 = rows[0];
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] = w0 * r0[x];
        i = 1;
    }
    // Two rows per sweep halves the passes over dst. (i < rowCount - 1: i + 1
    // passed INT_MAX after the last pair of INT_MAX rows.)
    for (; i < rowCount - 1; i += 2) {
        const float wa = weights[i], wb = weights[i + 1];
        const float* __restrict ra = rows[i];
        const float* __restrict rb = rows[i + 1];
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] = (d[x] + wa * ra[x]) + wb * rb[x];
    }
    // One row is left when the number of rows still to add was odd.
    if (i < rowCount) {
        const float w = weights[i];
        const float* __restrict r = rows[i];
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] += w * r[x];
    }
}

void weightedRowSumPair_32f(const float* const* rows, const float* weightsA, const float* weightsB,
                            int rowCount, float* dstA, float* dstB, int width)
{
    if (width <= 0)
        return;
    // The restrict qualifiers promise that the two outputs overlap neither each other nor a source
    // row.
    float* __restrict a = dstA;
    float* __restrict b = dstB;
    if (rowCount <= 0) {
        std::fill(a, a + width, 0.0f);
        std::fill(b, b + width, 0.0f);
        return;
    }
    {
        // The first row stores into both outputs, so neither needs clearing; later rows are read
        // once and feed both sums.
        const float wa = weightsA[0], wb = weightsB[0];
        const float* __restrict r = rows[0];
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            a[x] = wa * r[x];
            b[x] = wb * r[x];
        }
    }
    for (int i = 1; i < rowCount; ++i) {
        const float wa = weightsA[i], wb = weightsB[i];
        const float* __restrict r = rows[i];
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            a[x] += wa * r[x];
            b[x] += wb * r[x];
        }
    }
}

}  // namespace zvp
