// JPEG artefact removal by shifted re-encoding, on the clean photo saved as a
// quality-30 JPEG (YCbCr, 4:2:0): the input is the decoded JPEG, the output is
// scored against the clean photo. Sigma is not used. The re-encodings use the
// input's quality: their quantisers then match the artefacts to remove.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "bench/denoise/denoise_method.h"
#include "bench/denoise/jpeg_input.h"
#include "zvenhlib/unjpegrgb.h"

namespace {

constexpr int kInputQuality = 30;

zvtest::Image8 jpegAtQuality30(const zvtest::Image8& clean, const zvtest::Image8&)
{
    return zvbench::jpegRoundTripOf(clean, kInputQuality);
}

// The engine's planes hold v / 255.5 (it multiplies by 255.5 and truncates
// on the way in); the quarter keeps truncation from losing a level.
void unjpeg(const zvtest::Image8& in, zvtest::Image8& out, int shiftStep)
{
    const int w = in.width, h = in.height;
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* planes[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = std::make_unique<GIMG<float>>(w, h);
        planes[c] = p[c].get();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                planes[c]->row(y)[x] = (in.row(y)[3 * x + c] + 0.25f) / 255.5f;
    }
    UnjpegRGB u;
    u.shiftStep = shiftStep;
    u.quality = kInputQuality;
    // 4:2:2 re-encodings keep the vertical chroma detail the 4:2:0 input still
    // has; on the shared photos that is worth about 0.04 dB over 4:2:0.
    u.subsampling = 1;
    u.ycbcr = 1;
    const auto t0 = std::chrono::steady_clock::now();
    u.Proc(planes);
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    out = zvtest::Image8(w, h, 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.row(y)[3 * x + c] = static_cast<std::uint8_t>(
                    std::clamp(std::nearbyint(planes[c]->row(y)[x] * 255.5f), 0.0f, 255.0f));
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "unjpeg",
    "shifted JPEG re-encoding at quality 30, 4:2:2, shift step 2 (16 round trips); sigma unused",
    [](const zvtest::Image8& in, zvtest::Image8& out, double) { unjpeg(in, out, 2); },
    jpegAtQuality30,
    "JPEG q30"});

}  // namespace
