/*
 * Supplies the buffers, FFT plans and block arithmetic with which a denoiser filters groups of
 * blocks. Blocks are copied into slices whose rows are padW floats apart, transformed, and added
 * back into accumulators under a window scaled by one weight per group. Filtered values and bare
 * weights are summed in separate planes, so that dividing the first by the second gives a weighted
 * mean: 0.4 at weight 1 and 0.6 at weight 3 give 2.2 / 4 = 0.55.
 */
#include "zvenhlib/cnlgroup.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/zvp_fft.h"

NLGroupBuffer::~NLGroupBuffer() { zvp::fftFree(p); }

// Earlier contents are lost, not carried over. When the request fails p is null, so the destructor
// has no stale pointer to free a second time.
void NLGroupBuffer::allocate(std::size_t floats)
{
    zvp::fftFree(p);
    p = zvp::fftMalloc(floats);
    if (!p) throw zvcode::kFftBuffer;
    std::memset(p, 0, floats * sizeof(float));
}

NLGroupWorkspace::NLGroupWorkspace(std::size_t groupFloats, std::size_t gainFloats, std::size_t blockFloats)
    : group(groupFloats), gains(gainFloats), weighted(blockFloats)
{
}

bool makeGroupPlans(const int* depths, int count, int bh, int bw, fftwf_plan* fwd, fftwf_plan* inv)
{
    for (int i = 0; i < count; ++i) {
        const int d3[3] = {depths[i], bh, bw};
        // Dimensions run from slowest to fastest, with bw last, the one a real transform halves.
        // Depth 1 skips the leading entry and plans a plain 2-D block.
        const int rank = depths[i] == 1 ? 2 : 3;
        const int* dims = rank == 2 ? d3 + 1 : d3;
        fwd[i] = zvp::planRealForward(rank, dims);
        inv[i] = zvp::planRealInverse(rank, dims);
        if (!fwd[i] || !inv[i]) {
            // The count i + 1 takes in the current pair, of which one plan may have been made.
            destroyGroupPlans(i + 1, fwd, inv);
            return false;
        }
    }
    return true;
}

void destroyGroupPlans(int count, fftwf_plan* fwd, fftwf_plan* inv)
{
    for (int i = 0; i < count; ++i) {
        zvp::destroyPlan(fwd[i]);
        zvp::destroyPlan(inv[i]);
        fwd[i] = inv[i] = nullptr;
    }
}

// Offsets into the caller's buffers are formed in pointer arithmetic: a
// block's rows times their length need not fit an int.
void weightWindow(const GIMG<float>* window, float weight, float* weighted, int bw, int bh)
{
    // The weights are packed bw floats apart, unlike the padded slices, so the two need different
    // row offsets.
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) weighted[static_cast<std::ptrdiff_t>(y) * bw + x] = window->row(y)[x] * weight;
}

void copyBlockToSlice(const GIMG<float>* img, int x, int y, int bw, int bh, float* slice, int padW)
{
    if (bw < 1)
        return;  // a block of no columns copies nothing (not a wrapped length)
    // Floats from bw to padW in each row are left alone; they are room for the in-place transform,
    // which for 10 real values yields 6 complex ones, or 12 floats.
    for (int j = 0; j < bh; ++j)
        std::memcpy(slice + static_cast<std::ptrdiff_t>(j) * padW, img->roiRow(y + j) + x, sizeof(float) * bw);
}

// Both blocks must lie inside their images, as nothing is clipped. An empty block gives 0 / 0,
// which is NaN.
double meanAbsDiff(const GIMG<float>* a, int ax, int ay, const GIMG<float>* b, int bx, int by, int bw, int bh)
{
    double s = 0;
    for (int j = 0; j < bh; ++j) {
        const float* ra = a->roiRow(ay + j) + ax;
        const float* rb = b->roiRow(by + j) + bx;
        for (int i = 0; i < bw; ++i) s += std::fabs(static_cast<double>(ra[i]) - rb[i]);
    }
    return s / (static_cast<double>(bw) * bh);
}

void addWeightedBlock(const NLWorkspace& ws, int plane, int x, int y, const float* weights, int bw, int bh)
{
    for (int j = 0; j < bh; ++j) {
        float* acc = ws.accAt(plane, x, y + j);
        const float* w = weights + static_cast<std::ptrdiff_t>(j) * bw;
#pragma omp simd
        for (int i = 0; i < bw; ++i) acc[i] += w[i];
    }
}

void addFilteredBlock(const NLWorkspace& ws, int plane, int x, int y, const float* slice, int padW,
                      const float* weights, float scale, int bw, int bh)
{
    for (int j = 0; j < bh; ++j) {
        float* acc = ws.accAt(plane, x, y + j);
        const float* s = slice + static_cast<std::ptrdiff_t>(j) * padW;
        const float* w = weights + static_cast<std::ptrdiff_t>(j) * bw;
#pragma omp simd
        // scale undoes the gain of the transform pair. The weights must be the same ones handed to
        // addWeightedBlock, or the later division no longer yields a mean.
        for (int i = 0; i < bw; ++i) acc[i] += (s[i] * scale) * w[i];
    }
}
