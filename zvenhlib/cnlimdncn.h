#pragma once
// Multi-channel FFT block denoiser: matches blocks on one to three images and
// filters up to twelve channels with one set of spectral gains per group.
//
// For every reference block of the walk the reference and the matches within
// the match threshold form a group, cut to a depth with a ready 3-D transform
// (1, 2, 4, 8, 12 or 16). Gains come from the group of the gain image (a soft
// ramp around a threshold) or, with a guide, from the guide's group (Wiener
// gains); every channel's group is filtered with those gains and added back
// with one Hamming-window weight into a shared denominator.
#include "zvenhlib/cnlbase.h"

class CNLImDnCn : public CNLBase {
public:
    static constexpr int kMaxChannels = 12;

    CNLImDnCn();
    // maxGroup: most members of a group (2..17, counting the reference).
    // Throws 106, as for a block or window below 1, for a block of which 17
    // slices hold more floats than an int counts (see nlFloatsFitInt).
    CNLImDnCn(int maxGroup, int exclude, int blockSize, int fftSize);
    ~CNLImDnCn() noexcept(false) override;

    float thrScale = 1.25f;
    float rampEnd = 3.0f;
    float sigma = 0.005f;
    float noiseScale = 1.5f;
    float minGain = 0.125f;
    float matchScale = 0.01f;
    float matchOffset = 0.0f;
    int excludeX, excludeY;

    // Stores the parameters and builds (boostSigma > 0.09) or drops the
    // detail boost. Returns 0.
    int setParams(int exclude, float minGain, float thrScale, float rampEnd, float sigma, float matchScale,
                  float matchOffset, float noiseScale, float boostSigma);

    // Matches on match[0..nMatch-1] and filters src[i] into dst[i], i <
    // nChannels; gains from gainImage, or from guide when it is not null. The
    // match threshold follows this run's guide. Returns 0; 4 for nChannels
    // outside 0..12, nMatch outside 1..3, a group limit outside 2..17, images
    // smaller than the search window or block fields changed since
    // construction; 2 for images of unequal size. Nothing is
    // written on a refusal. A pixel no block reaches keeps src's value.
    int run(int nMatch, GIMG<float>** match, GIMG<float>* gainImage, GIMG<float>* guide, int nChannels,
            GIMG<float>** src, GIMG<float>** dst);

    float matchThreshold() const { return matchThreshold_; }
    int maxGroup() const { return maxGroup_; }
    bool hasDetailBoost() const { return !detailBoost_.empty(); }

protected:
    NLWorkspace* createWorkspace() override;
    int TFdoABlock(NLWorkspace* ws, int bx, int by, int fx, int fy, GIMG<float>* dist) override;

private:
    int maxGroup_;
    int padW_, sliceFloats_, groupFloats_;
    int nChannels_ = 0;
    GIMG<float>* src_[kMaxChannels] = {};
    GIMG<float>* gainImage_ = nullptr;
    GIMG<float>* guide_ = nullptr;
    GIMG<float>* den_ = nullptr;
    GIMG<float>* window_ = nullptr;
    float matchThreshold_ = 0.0f;
    fftwf_plan fwd_[6] = {}, inv_[6] = {};  // depths 1, 2, 4, 8, 12, 16
    std::vector<float> detailBoost_;
    float thrByDepth_[18];
};
