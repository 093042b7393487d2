#pragma once
// NL-means front ends over whole float images (values 0..1).
//
// At scale 1 the image is filtered directly. At scale s = 2..4 it is cut into
// its s x s polyphase components, which are filtered jointly by the
// multi-channel denoiser with blocks matched on their average (the image
// binned by s, with s^2 times less noise variance), and merged back, so the
// output keeps full resolution.
//
// Set up once (scale, search window at full resolution, speed), then denoise
// any number of images in place. A noise record whose sigma is below 0.0001
// is filled by estimating the noise first.
#include <memory>

#include "zvenhlib/cnlimdenoise.h"
#include "zvenhlib/cnlimdncn.h"
#include "zvenhlib/cnoiseestbymedf.h"

// One plane.
class CNLDenoiser {
public:
    CNLDenoiser();
    ~CNLDenoiser() noexcept(false);

    // scale 1..4, windowSize >= 1; returns 0, or 4 (no denoiser held) for
    // values outside those ranges or a per-phase window (windowSize / scale)
    // whose FFT buffer holds more floats than an int counts.
    int setup(int scale, int windowSize, bool fast);
    // Returns 1 after filling out; 0 (out untouched) for a scale outside 1..4
    // or an image narrower or lower than windowSize. Every such scale is
    // estimated, also those whose phases process refuses.
    int estimateNoise(const GIMG<float>* image, NoiseEstimate* out);
    // Returns 0 after denoising in place; 4, image untouched, without a valid
    // set-up, for an image narrower or lower than windowSize, for more phases
    // than the joint denoiser takes (scale 4) or a per-phase search window
    // too small for its blocks.
    int process(GIMG<float>* image, NoiseEstimate* noise, float thrScale, float rampEnd, float noiseScale);

    float thrScale = 1.2f, noiseScale = 1.5f, rampEnd = 3.0f;
    int scale = 2, windowSize = 32;
    bool fast = false;

private:
    bool accepts(const GIMG<float>* image) const;
    std::unique_ptr<CNLImDenoise> nlDenoise_;
    std::unique_ptr<CNLImDnCn> nlJoint_;
};

// Three colour planes R, G, B.
class CNLDenoiserCn {
public:
    CNLDenoiserCn();
    ~CNLDenoiserCn() noexcept(false);

    int setup(int scale, int windowSize, bool fast);
    // As CNLDenoiser::estimateNoise, on the luminance of the three planes
    // (which must share one size).
    int estimateNoise(GIMG<float>* const rgb[3], NoiseEstimate* out);
    // As CNLDenoiser::process; scales 3 and 4 (27 and 48 phases) are refused.
    int process(GIMG<float>* const rgb[3], NoiseEstimate* noise, float thrScale, float rampEnd, float noiseScale);

    float thrScale = 1.2f, noiseScale = 1.5f, rampEnd = 3.0f;
    int scale = 2, windowSize = 32;
    bool fast = false;
    // 2: match on G and the mean of R and B; any other value: on R, G and B.
    int matchImages = 2;

private:
    bool accepts(GIMG<float>* const rgb[3]) const;
    std::unique_ptr<CNLImDnCn> nlJoint_;
};
