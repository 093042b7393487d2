// The two denoise pipelines on Y, C1, C2 planes made from the RGB photo (the
// engine's zero-centred luma / colour-difference transform). The noise
// profile is measured from the noisy luma (analyze); sigma only chooses the
// strength: strength = kStrengthAt15 + (S - 15) / 15 x kStrengthSlope.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench/denoise/denoise_method.h"
#include "bench/denoise/planes_rgb.h"
#include "zvenhlib/cdenoisepipea.h"
#include "zvenhlib/cdenoisepipeb.h"
#include "zvutils/zvcolorfloat.h"

namespace {

using zvbench::RgbPlanes;

// Straight line through at15 at sigma 15, rising by slope for every 15 more. With 1.0 and 0.2,
// sigma 30 gives 1.2 and sigma 45 gives 1.4; nothing is clamped, so sigma 0 gives 0.8.
float strengthFor(double sigma, float at15, float slope)
{
    return static_cast<float>(at15 + (sigma - 15.0) / 15.0 * slope);
}

constexpr float kAStrength15 = 1.0f, kASlope = 0.2f;  // 1.2 at S 30 scored best
constexpr float kBStrength15 = 1.0f, kBSlope = 0.2f;

// Works in place on one set of planes. The profile has to be measured after the colour transform
// and before process changes the luma. On failure the exception leaves before store, so out is not
// written.
void runA(const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    RgbPlanes planes(in);
    // The clock covers the colour transforms, the analysis and the pipeline, but not building the
    // planes or storing the result.
    const auto t0 = std::chrono::steady_clock::now();
    rgbToYcc_32f(planes.ptr, true);
    CDenoisePipeA pipe;
    NoiseProfile profile{};
    pipe.analyze(planes.ptr[0], &profile);
    pipe.setup(&profile, false, true);
    if (pipe.process(planes.ptr, 0.11f, strengthFor(sigma, kAStrength15, kASlope), 1.0f, 3.0f, 1.5f, 1.0f, 0.0f,
                     0.0f, 0.0f) != 0)
        throw std::runtime_error("pipeline refused the image");
    yccToRGB_32f(planes.ptr, true);
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    planes.store(out);
}

// Follows the same steps as runA; wavelet only selects which of the two process calls runs.
void runB(const zvtest::Image8& in, zvtest::Image8& out, double sigma, bool wavelet)
{
    RgbPlanes planes(in);
    const auto t0 = std::chrono::steady_clock::now();
    rgbToYcc_32f(planes.ptr, true);
    CDenoisePipeB pipe;
    NoiseProfile profile{};
    pipe.analyze(planes.ptr[0], &profile);
    pipe.setup(&profile, false, true);
    const float s = strengthFor(sigma, kBStrength15, kBSlope);
    // The two argument lists differ in length and part ways at the seventh value, so numbers
    // cannot be moved across by position.
    const int r = wavelet ? pipe.processWavelet(planes.ptr, 0.11f, s, 0.0f, 3.0f, 1.5f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f)
                          : pipe.process(planes.ptr, 0.11f, s, 0.0f, 3.0f, 1.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    if (r != 0) throw std::runtime_error("pipeline refused the image");
    yccToRGB_32f(planes.ptr, true);
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    planes.store(out);
}

// The lambda fixes the extra wavelet argument to fit the run signature. The empty last member
// leaves makeInput unset, which selects the noisy copy as input.
ZV_DENOISE_METHOD({"pipe-b", "CDenoisePipeB::process two-pass, grain 0 (white noise: no detail boost), as pipe-a",
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runB(in, out, s, false); }, {}});
// The wording "strength as pipe-a" holds only while the kA and kB constants are equal.
ZV_DENOISE_METHOD({"pipe-b-wavelet",
                   "CDenoisePipeB::processWavelet: luma NL-means, DT-CWT chroma shrinkage (keep 0.5 / 0.5, guide 1), "
                   "grain 0, strength as pipe-a",
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runB(in, out, s, true); }, {}});

ZV_DENOISE_METHOD({"pipe-a",
                   "CDenoisePipeA two-pass (half-size Y+C, full-size luma detail, guided Wiener), profile measured; "
                   "strength " + std::to_string(kAStrength15).substr(0, 4) + " at S 15, +" +
                       std::to_string(kASlope).substr(0, 4) + " per 15 of S; no sharpening or grid smoothing",
                   runA, {}});

}  // namespace
