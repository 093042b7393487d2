// Multi-scale NL-means over the Laplacian bands of R, G and B. The band noise
// is measured from the image itself (sigma is not used); the channel
// strengths are the threshold multipliers, tuned on the shared photos.
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "bench/denoise/denoise_method.h"
#include "zvenhlib/cnlmultiscale.h"

namespace {

constexpr float kStrength = 1.6f;

void run(const zvtest::Image8& in, zvtest::Image8& out, double sigma)
{
    IMG3<float> img(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < 3 * in.width; ++x) img.row(y)[x] = in.row(y)[x] / 255.0f;
    CNLMultiScale ms;
    for (float& s : ms.strength) s = kStrength;
    const auto t0 = std::chrono::steady_clock::now();
    if (ms.process(&img, true) != 0) throw std::runtime_error("multi-scale NL-means refused the image");
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    out = zvtest::Image8(in.width, in.height, 3);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < 3 * in.width; ++x) {
            const float v = std::nearbyint(img.row(y)[x] * 255.0f);
            out.row(y)[x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

ZV_DENOISE_METHOD({"nlm-multiscale",
                   "CNLMultiScale, 3 Laplacian levels, band noise measured (sigma unused), strength 1.6 per channel",
                   run, {}});

}  // namespace
