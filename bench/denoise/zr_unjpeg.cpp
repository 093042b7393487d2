// The frame library's JPEG artefact removal (shifted re-compression of host
// buffers) on the clean photo saved as a quality-30 JPEG; scored against the
// clean photo. Sigma is not used.
#include <chrono>

#include "bench/denoise/denoise_method.h"
#include "bench/denoise/jpeg_input.h"
#include "kplib/src/unjpeg.h"

namespace {

constexpr int kInputQuality = 30;

void zrUnjpeg(const zvtest::Image8& in, zvtest::Image8& out, std::uint8_t mode, int step)
{
    out = in;
    const auto t0 = std::chrono::steady_clock::now();
    kp::zr_unJpeg(false, out.pixels.data(), 3, int(out.step()), out.width, out.height, kInputQuality, mode, step);
    zvbench::reportMethodSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

zvtest::Image8 jpegInput(const zvtest::Image8& clean, const zvtest::Image8&)
{
    return zvbench::jpegRoundTripOf(clean, kInputQuality);
}

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "zr-unjpeg",
    "frame library shifted re-compression at quality 30, YCbCr 4:2:2, step 2 (16 round trips); sigma unused",
    [](const zvtest::Image8& in, zvtest::Image8& out, double) { zrUnjpeg(in, out, 0x01, 2); },
    jpegInput,
    "JPEG q30"});

ZV_DENOISE_METHOD(zvbench::DenoiseMethod{
    "zr-unjpeg-s1",
    "as zr-unjpeg with step 1 (64 round trips); sigma unused",
    [](const zvtest::Image8& in, zvtest::Image8& out, double) { zrUnjpeg(in, out, 0x01, 1); },
    jpegInput,
    "JPEG q30"});

}  // namespace
