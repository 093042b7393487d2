#pragma once
// Single-image FFT block denoiser: matches blocks on one image and filters up
// to four channels, each with thresholds of its own.
//
// Every reference block and its nearest matches form a group of 4, 8, 12 or
// 16 blocks (growth stops at the first match farther than groupFactor / 3
// times the sum of the first three match distances); each channel's group is
// shrunk in a 3-D spectrum with a soft ramp around a noise-dependent threshold
// and added back, weighted by a Hamming window and the group's sparsity, into
// per-channel numerators and denominators.
#include "zvenhlib/cnlbase.h"

class CNLImDenoise : public CNLBase {
public:
    static constexpr int kMaxChannels = 4;

    CNLImDenoise();
    // log2MaxGroup is clamped to 2..4 (groups of at most 4, 8 or 16 blocks).
    // Throws 106, as for a block or window below 1, for a block whose largest
    // group holds more floats than an int counts (see nlFloatsFitInt).
    CNLImDenoise(int log2MaxGroup, int exclude, int blockSize, int fftSize);
    ~CNLImDenoise() noexcept(false) override;

    float thrScale[4] = {1.5f, 1.5f, 1.5f, 1.5f};
    float rampEnd = 3.0f;
    float sigma[4] = {0.005f, 0.005f, 0.005f, 0.005f};
    float groupFactor = 2.0f;
    int excludeX, excludeY;

    // Matches on match and filters src[i] into dst[i], i < nChannels. Returns
    // 0; 4 for nChannels outside 0..4, images smaller than the search window
    // or block fields changed since construction; 2 for images of unequal
    // size (nothing written on a refusal). A
    // pixel no block covers ends as 0.
    int run(GIMG<float>* match, int nChannels, GIMG<float>** src, GIMG<float>** dst);

    int maxGroup() const { return maxGroup_; }

protected:
    NLWorkspace* createWorkspace() override;
    int TFdoABlock(NLWorkspace* ws, int bx, int by, int fx, int fy, GIMG<float>* dist) override;

private:
    int log2MaxGroup_;
    int maxGroup_;
    int padW_, sliceFloats_, groupFloats_;
    int nChannels_ = 0;
    GIMG<float>* src_[kMaxChannels] = {};
    GIMG<float>* den_[kMaxChannels] = {};
    GIMG<float>* window_ = nullptr;
    fftwf_plan fwd_[4] = {}, inv_[4] = {};  // depths 4, 8, 12, 16
};
