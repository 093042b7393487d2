// The methods bench_denoise knows. Each method lives in its own file in this
// folder and registers itself with ZV_DENOISE_METHOD; bench_denoise.cpp runs
// one of them on a file, or all of them over the shared denoise photos.
#pragma once

#include "tests/support/pngio.h"

#include <functional>
#include <string>
#include <vector>

namespace zvbench {

struct DenoiseMethod {
    std::string name;   // command-line name, e.g. "dtcwt-cbcr"
    std::string about;  // one line: what runs, and how sigma maps to its strengths
    // Denoises IN (8-bit RGB) into OUT (same size, 8-bit RGB). SIGMA is the
    // noise level in 8-bit units. Throws on failure.
    std::function<void(const zvtest::Image8& in, zvtest::Image8& out, double sigma)> run;
    // Builds the method's input from the clean photo and its noisy copy; by
    // default the noisy copy. A method for another kind of damage (JPEG
    // artefacts, say) makes its own and names it in inputLabel.
    std::function<zvtest::Image8(const zvtest::Image8& clean, const zvtest::Image8& noisy)> makeInput;
    std::string inputLabel = "noisy";
};

int registerDenoiseMethod(DenoiseMethod method);
const std::vector<DenoiseMethod>& denoiseMethods();

// Seconds of wall time spent inside the method's own call (set by the method
// when it has set-up to leave out; otherwise bench_denoise times run()).
void reportMethodSeconds(double seconds);

}  // namespace zvbench

#define ZV_DENOISE_CONCAT2(a, b) a##b
#define ZV_DENOISE_CONCAT(a, b) ZV_DENOISE_CONCAT2(a, b)
#define ZV_DENOISE_METHOD(...) \
    static const int ZV_DENOISE_CONCAT(zvDenoiseMethod_, __LINE__) = ::zvbench::registerDenoiseMethod(__VA_ARGS__)
