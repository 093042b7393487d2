#pragma once
// Noise strength and coarseness of a one-channel float image (values 0..1).
//
// sigma is read from the residual between the image and a cross-shaped
// median of it, smoothed by a second median and taken at the median of its
// histogram; the grain compares the sigma found with the 3x3 cross to the one
// found with the 5x5 cross. The work runs on a 16-bit copy (1.0 = 32767).
#include <memory>

#include "zvutils/zvimg.h"

struct NoiseEstimate {
    float sigma;
    float grain;
};

class CNoiseEstbyMedf {
public:
    CNoiseEstbyMedf() = default;
    ~CNoiseEstbyMedf() noexcept(false);
    CNoiseEstbyMedf(const CNoiseEstbyMedf&) = delete;
    CNoiseEstbyMedf& operator=(const CNoiseEstbyMedf&) = delete;

    // Runs estNoise with the 3x3 and then the 5x5 cross; out gets the 5x5
    // sigma and the grain. Returns 1; 0 (out untouched) for a null or empty
    // image or a null out. The image is only read.
    int estimate(const GIMG<float>* image, NoiseEstimate* out);

    // sigma with the current window (3 or 5); -1 for any other window and for
    // a null or empty image. Every pixel of the smoothed residual is counted,
    // the two-pixel frame the medians cannot reach included (it holds the
    // image values there).
    float estNoise(const GIMG<float>* image);

    // A second estimator: the smallest mean absolute difference, two pixels
    // apart along the diagonal, of the 5x5-cross median residual over 16 x 16
    // blocks on a two-pixel lattice, counting only blocks whose local level
    // lies within [min(J, max(0.01, 0.2 J)), min(0.9, 1.5 J)] (J the mean
    // level), times 1.09. 1e-5 when no block qualifies (images of 36 pixels
    // or less on a side have none); -1 for a null or empty image. Sets
    // minimum, localMean and sigma.
    float estNoiseByBlocks(const GIMG<float>* image);

    // Grain for a ratio of the 3x3 to the 5x5 sigma: 0 above 0.88206, then
    // from 0.5 rising linearly through the table to 1.5 at 0.25626 and below.
    static float grainForRatio(float ratio);

    int window = 5;
    float minimum = 0, localMean = 0, sigma = 0;

    // Makes the three work images width x height (kept while the size stays;
    // sizes below 1 change nothing).
    // Throws 102 when one cannot be allocated, 103 when a replaced one finds
    // its guard row damaged.
    void allocWorkImages(int width, int height);

private:
    std::unique_ptr<GIMG<short>> a_, b_, c_;
};

// Estimates the noise of image with a fresh estimator; returns its result (1).
int estimateImageNoise(const GIMG<float>* image, NoiseEstimate* out);
