// The oriented-filter wavelet denoise driver on 8-bit RGB photos: bilateral
// base/detail split, then soft shrinkage of the detail's oriented quadrature
// responses. Its strengths are thresholds on |even| + |odd| of the responses
// summed over the 8 orientations; they scale with the noise deviation
// s = sigma / 255 (multiples tuned on the shared photos).
#include "bench/denoise/denoise_method.h"
#include "bench/denoise/float_planes.h"
#include "zvenhlib/cwltdenoise.h"

namespace {

// The coarse threshold is best left at 0 here: the bilateral base already
// holds the coarse structure, and shrinking the coarse responses only blurs.
constexpr float kFine = 1.3f, kCoarse = 0.0f;

void runOriented(const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    zvbench::FloatPlanes f = zvbench::allocateFloatPlanes(in.width, in.height);
    out = zvtest::Image8(in.width, in.height, 3);
    const auto t0 = std::chrono::steady_clock::now();
    zvbench::toFloatPlanes(in, f);
    const float s = static_cast<float>(sigma / 255.0);
    const float params[2] = {kFine * s, kCoarse * s};
    CWLTDenoise dn;
    if (dn.denoise(f.planes, params) != 0)
        throw 2;
    zvbench::fromFloatPlanes(f, out, in.width, in.height);
    zvbench::reportMethodSeconds(zvbench::secondsSince(t0));
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "wavelet-oriented",
    "bilateral base + oriented quadrature shrinkage of the detail: fine strength (and base split 1.5 x fine) 1.3 s, coarse 0 (s = sigma/255); set-up excluded",
    runOriented, nullptr});

}  // namespace
