// The NL-means front ends: each RGB channel alone ("grey") or the three
// channels jointly ("colour"), at full resolution (scale 1) or through the
// 2 x 2 polyphase components (scale 2). The noise record gets sigma / 255;
// the threshold multiplier is tuned per front end on the shared photos.
#include <chrono>
#include <stdexcept>
#include <string>

#include "bench/denoise/denoise_method.h"
#include "bench/denoise/planes_rgb.h"
#include "zvenhlib/cnldenoiser.h"

namespace {

using zvbench::RgbPlanes;

// The three values passed to a denoiser's process call, plus the slope at() uses to shift thrScale
// with the noise level.
struct Tuning {
    float thrScale;     // at sigma 15
    float rampEnd;
    float noiseScale;
    float thrPer15 = 0;  // added per 15 of sigma above 15
};

// Takes the tuning by value, so the shared constants stay as written; rampEnd and noiseScale pass
// through unchanged.
Tuning at(Tuning t, double sigma)
{
    // Linear in sigma and not clamped: with kGrey1, sigma 30 gives 1.2 + 0.4 = 1.6, and sigma 0
    // gives 1.2 - 0.4 = 0.8.
    t.thrScale += static_cast<float>((sigma - 15.0) / 15.0) * t.thrPer15;
    return t;
}

constexpr Tuning kGrey1{1.2f, 3.0f, 1.5f, 0.4f};
// thrPer15 is left at its default of 0, so this threshold is the same at every sigma.
constexpr Tuning kGrey2{1.2f, 3.0f, 1.5f};
constexpr Tuning kColour1{1.5f, 3.0f, 1.5f, 0.1f};
constexpr Tuning kColour2{1.2f, 3.0f, 1.5f};

// Filters the three planes in place, one after another, through a single denoiser that is set up
// once before the clock starts. A non-zero return throws before out is written.
void runGrey(int scale, const Tuning& t0_, const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    const Tuning t = at(t0_, sigma);
    RgbPlanes planes(in);
    CNLDenoiser dn;
    dn.setup(scale, 32, false);
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < 3; ++c) {
        // Built anew for each channel, because process gets a pointer to it and a change made
        // there must not reach the next channel.
        NoiseEstimate noise{static_cast<float>(sigma / 255.0), 0.0f};
        if (dn.process(planes.ptr[c], &noise, t.thrScale, t.rampEnd, t.noiseScale) != 0)
            throw std::runtime_error("front end refused the image");
    }
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    planes.store(out);
}

// Same steps as runGrey, but one process call receives all three planes and a single noise record
// for them.
void runColour(int scale, const Tuning& t0_, const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    const Tuning t = at(t0_, sigma);
    RgbPlanes planes(in);
    CNLDenoiserCn dn;
    dn.setup(scale, 32, false);
    const auto t0 = std::chrono::steady_clock::now();
    NoiseEstimate noise{static_cast<float>(sigma / 255.0), 0.0f};
    if (dn.process(planes.ptr, &noise, t.thrScale, t.rampEnd, t.noiseScale) != 0)
        throw std::runtime_error("front end refused the image");
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    planes.store(out);
}

// Builds the method's description from the same constants the run uses, so the two cannot drift
// apart. std::to_string writes six decimals, so four characters turn 1.200000 into 1.20; a value
// of 10 or more would keep just one decimal.
std::string about(const char* what, const Tuning& t)
{
    return std::string(what) + "; noise sigma = S / 255, thrScale " + std::to_string(t.thrScale).substr(0, 4) +
           " at S 15, +" + std::to_string(t.thrPer15).substr(0, 4) + " per 15 of S" +
           ", rampEnd " + std::to_string(t.rampEnd).substr(0, 4) + ", noiseScale " +
           std::to_string(t.noiseScale).substr(0, 4) + " (set-up excluded from the time)";
}

// The lambda needs no capture, since kGrey1 is a namespace-scope constant; it fixes scale and
// tuning.
ZV_DENOISE_METHOD({"nlm-grey-s1", about("CNLDenoiser per RGB channel, full resolution, window 32", kGrey1),
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runGrey(1, kGrey1, in, out, s); }, {}});
ZV_DENOISE_METHOD({"nlm-grey-s2", about("CNLDenoiser per RGB channel, 2x2 phases, window 32", kGrey2),
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runGrey(2, kGrey2, in, out, s); }, {}});
ZV_DENOISE_METHOD({"nlm-colour-s1", about("CNLDenoiserCn, RGB jointly, full resolution, window 32", kColour1),
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runColour(1, kColour1, in, out, s); }, {}});
ZV_DENOISE_METHOD({"nlm-colour-s2", about("CNLDenoiserCn, RGB jointly, 2x2 phases, window 32", kColour2),
                   [](const zvtest::Image8& in, zvtest::Image8& out, double s) { runColour(2, kColour2, in, out, s); }, {}});

}  // namespace
