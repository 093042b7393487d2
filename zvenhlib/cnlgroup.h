#pragma once
// Block-group helpers shared by the FFT block denoisers: the aligned group
// buffer, block copies into transform slices and additions of filtered blocks
// into a stripe's accumulators.
#include <cstddef>

#include "zvenhlib/cnlbase.h"

// An aligned transform buffer; throws 107 when it cannot be had.
struct NLGroupBuffer {
    float* p = nullptr;
    NLGroupBuffer() = default;
    explicit NLGroupBuffer(std::size_t floats) { allocate(floats); }
    ~NLGroupBuffer();
    NLGroupBuffer(const NLGroupBuffer&) = delete;
    NLGroupBuffer& operator=(const NLGroupBuffer&) = delete;
    void allocate(std::size_t floats);
};

// The bw x bh block of img at (x, y) into slice (rows padW floats apart).
void copyBlockToSlice(const GIMG<float>* img, int x, int y, int bw, int bh, float* slice, int padW);

// Mean of |a - b| over the two bw x bh blocks, in double.
double meanAbsDiff(const GIMG<float>* a, int ax, int ay, const GIMG<float>* b, int bx, int by, int bw, int bh);

// Accumulator plane += weights (bw x bh) at (x, y).
void addWeightedBlock(const NLWorkspace& ws, int plane, int x, int y, const float* weights, int bw, int bh);

// Accumulator plane += (slice * scale) * weights at (x, y).
void addFilteredBlock(const NLWorkspace& ws, int plane, int x, int y, const float* slice, int padW,
                      const float* weights, float scale, int bw, int bh);
