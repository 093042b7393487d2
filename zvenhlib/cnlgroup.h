#pragma once
// Block-group helpers shared by the FFT block denoisers: the aligned group
// buffer, block copies into transform slices and additions of filtered blocks
// into a stripe's accumulators.
#include <cstddef>
#include <vector>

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

// Per-stripe scratch of a group denoiser: the members' positions and
// distances, the transform buffer and the gain and block-weight scratch.
// Throws 107 (group buffer) or std::bad_alloc when it cannot be had.
struct NLGroupWorkspace : NLWorkspace {
    static constexpr int kMaxMembers = 32;
    int xs[kMaxMembers], ys[kMaxMembers];
    float dists[kMaxMembers];
    NLGroupBuffer group;
    std::vector<float> gains;
    std::vector<float> weighted;  // window x block weight

    NLGroupWorkspace(std::size_t groupFloats, std::size_t gainFloats, std::size_t blockFloats);
};

// Real forward and inverse 3-D plans of depth x bh x bw for each of the
// `count` group depths (a depth of 1 plans 2-D bh x bw). False, with every
// plan destroyed and null, when one cannot be made.
bool makeGroupPlans(const int* depths, int count, int bh, int bw, fftwf_plan* fwd, fftwf_plan* inv);
void destroyGroupPlans(int count, fftwf_plan* fwd, fftwf_plan* inv);

// weighted = window * weight over the bw x bh block.
void weightWindow(const GIMG<float>* window, float weight, float* weighted, int bw, int bh);

// The bw x bh block of img at (x, y) into slice (rows padW floats apart);
// nothing for a block of no columns.
void copyBlockToSlice(const GIMG<float>* img, int x, int y, int bw, int bh, float* slice, int padW);

// Mean of |a - b| over the two bw x bh blocks, in double.
double meanAbsDiff(const GIMG<float>* a, int ax, int ay, const GIMG<float>* b, int bx, int by, int bw, int bh);

// Accumulator plane += weights (bw x bh) at (x, y).
void addWeightedBlock(const NLWorkspace& ws, int plane, int x, int y, const float* weights, int bw, int bh);

// Accumulator plane += (slice * scale) * weights at (x, y).
void addFilteredBlock(const NLWorkspace& ws, int plane, int x, int y, const float* slice, int padW,
                      const float* weights, float scale, int bw, int bh);
