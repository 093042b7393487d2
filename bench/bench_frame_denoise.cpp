// Times the frame library's denoise entries and SUSAN smoothing on a
// 1920x1080 frame, and the multi-frame entries over a window of 5 frames.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/benchkit.h"
#include "kplib/src/sn_denoise.h"
#include "kplib/src/sn_denoise_frames.h"
#include "kplib/src/susan_smoothing.h"

namespace {

// Builds synthetic noisy frames and times denoise calls on them, first single-frame entries and
// then entries that take a window of five frames. For a single frame, an untouched source is kept
// and the working buffer is restored from it in a callable separate from the measured one. For the
// window, the middle frame is generated again instead. Sizes and seeds are fixed, so repeated
// executions process the same pixels.
constexpr int kW = 1920, kH = 1080, kRuns = 7;

// A textured frame with noise: gradients, block edges, sigma about 8.
std::vector<std::uint8_t> makeFrame(unsigned seed)
{
    std::vector<std::uint8_t> px(std::size_t(kW) * kH * 3);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Blocks of 64 x 48 pixels alternate like a chessboard: x = 64, y = 0 gives 1 + 0,
            // odd, so 60 is added; x = 64, y = 48 gives 1 + 1, even, so nothing is.
            const double edge = ((x / 64) + (y / 48)) % 2 ? 60.0 : 0.0;
            for (int c = 0; c < 3; ++c) {
                const double v = 50.0 + (x * 90.0) / kW + (y * 40.0) / kH + edge + 20.0 * c + noise(rng);
                // The clamp is needed even without noise: in the last pixel, channel 2 reaches
                // about 50 + 90 + 40 + 60 + 40 = 280. Converting an out-of-range double to a byte
                // would be undefined.
                px[(std::size_t(y) * kW + x) * 3 + c] = std::uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    return px;
}

// Measures one operation that works directly on work. Copying source back before the operation
// keeps a run from receiving pixels already smoothed by the one before. The assignment also
// resizes work, so colour frames and single-channel planes can share the buffer.
template <class Op>
void report(const char* name, const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& work, Op op)
{
    const double ms = benchkit::medianMs(kRuns, [&] { work = source; }, op);
    std::printf("  %-52s %8.1f ms\n", name, ms);
}

}  // namespace

int main()
{
    std::printf("frame denoise entries, %dx%d, %d threads, median of %d runs\n", kW, kH, omp_get_max_threads(), kRuns);
    const std::vector<std::uint8_t> frame = makeFrame(1);
    std::vector<std::uint8_t> work;
    // The rectangle leaves 16 pixels free on each side, which makes it 1888 x 1048.
    const int rx = 16, ry = 16, rw = kW - 32, rh = kH - 32;
    // The two-element arrays go to the YUV calls and the three-element ones to the RGB and
    // multi-frame calls.
    const float t2[2] = {20.0f, 14.0f}, s2[2] = {1.5f, 1.5f};
    const float t3[3] = {20.0f, 20.0f, 20.0f}, s3[3] = {1.5f, 1.5f, 1.5f};

    report("snDenoiseYUV_8uC3 (1 pass, no edge filter)", frame, work,
           [&] { kp::snDenoiseYUV_8uC3(work.data(), kW, kH, rx, ry, rw, rh, t2, s2, 0, 1.0f, 1.0f, 0.0f); });
    report("snDenoiseRGB_8uC3 (1 pass, no edge filter)", frame, work,
           [&] { kp::snDenoiseRGB_8uC3(work.data(), kW, kH, rx, ry, rw, rh, t3, s3, 0, 1.0f, 1.0f, 0.0f); });
    report("snDenoiseYUV_8uC3 (1 pass, edge filter)", frame, work,
           [&] { kp::snDenoiseYUV_8uC3(work.data(), kW, kH, rx, ry, rw, rh, t2, s2, 0, 1.0f, 1.2f, 0.5f); });
    report("snDenoiseRGB_8uC3 (1 pass, edge filter)", frame, work,
           [&] { kp::snDenoiseRGB_8uC3(work.data(), kW, kH, rx, ry, rw, rh, t3, s3, 0, 1.0f, 1.2f, 0.5f); });
    {
        // Takes the first kW * kH bytes of the interleaved frame as they lie, which is the data of
        // its top 360 rows, so neighbouring samples come from different channels.
        const std::vector<std::uint8_t> plane(frame.begin(), frame.begin() + std::size_t(kW) * kH);
        report("snDenoise_8uC1 (1 pass, no edge filter)", plane, work,
               [&] { kp::snDenoise_8uC1(work.data(), kW, kH, rx, ry, rw, rh, 0, 20.0f, 1.5f, 1.0f, 1.0f, 0.0f); });
    }
    {
        std::vector<short> f16(frame.begin(), frame.end()), w16;
        // Scaling by 64 keeps the largest sample at 255 * 64 = 16320, within the range of short.
        for (short& v : f16) v = short(v * 64);
        // The 8-bit threshold of 20 is scaled like the samples: 20 * 64 = 1280.
        const float t16[3] = {1280.0f, 1280.0f, 1280.0f};
        const double yuv = benchkit::medianMs(kRuns, [&] { w16 = f16; }, [&] {
            kp::snDenoiseYUV_16sC3(w16.data(), kW, kH, rx, ry, rw, rh, t16, s2, 0, 1.0f, 1.0f, 0.0f);
        });
        const double rgb = benchkit::medianMs(kRuns, [&] { w16 = f16; }, [&] {
            kp::snDenoiseRGB_16sC3(w16.data(), kW, kH, rx, ry, rw, rh, t16, s3, 0, 1.0f, 1.0f, 0.0f);
        });
        std::printf("  %-52s %8.1f ms\n  %-52s %8.1f ms\n", "snDenoiseYUV_16sC3 (1 pass, no edge filter)", yuv,
                    "snDenoiseRGB_16sC3 (1 pass, no edge filter)", rgb);
    }
    // The SUSAN entries take integer thresholds, unlike the float arrays above, and are given a
    // margin of 8 pixels instead of 16.
    const int th[3] = {20, 20, 20};
    report("susan_denoise_8uC3 (2 passes, prefilter, sigma 1.5)", frame, work,
           [&] { kp::susan_denoise_8uC3(work.data(), kW, kH, 8, 8, kW - 16, kH - 16, th, s3, 2, 1); });
    report("susan_denoise_8uCn n=3 (1 pass, sigma 1.5)", frame, work,
           [&] { kp::susan_denoise_8uCn(work.data(), 3, kW, kH, 8, 8, kW - 16, kH - 16, th, s3, 1, 0); });

    // Five frames around the middle one.
    std::vector<std::vector<std::uint8_t>> frames;
    // Seeds 10 to 14 give five frames with the same pattern but different noise.
    for (unsigned i = 0; i < 5; ++i)
        frames.push_back(makeFrame(10 + i));
    std::vector<std::uint8_t> middle;
    for (unsigned flags : {0x05u, 0x04u, 0x15u}) {
        // Only the middle frame is renewed between runs. Seed 12 is 10 + 2, so it comes back
        // exactly as first built.
        const double ms = benchkit::medianMs(kRuns, [&] { frames[2] = makeFrame(12); }, [&] {
            // The pointers must be collected inside the measured callable: assigning a new vector
            // to frames[2] replaces its buffer, and a pointer taken earlier would dangle.
            std::uint8_t* f[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(),
                                  frames[4].data()};
            kp::snDenoiseFrames_8uC3(f, 5, 2, kW, kH, 8, 8, kW - 16, kH - 16, t3, s3, 0, flags);
        });
        std::printf("  snDenoiseFrames_8uC3, 5 frames, flags 0x%02x %25s %8.1f ms\n", flags, "", ms);
    }
    {
        const double ms = benchkit::medianMs(3, [&] { frames[2] = makeFrame(12); }, [&] {
            // This entry takes untyped frame pointers, so the array is void* although the frames
            // hold bytes.
            void* f[5] = {frames[0].data(), frames[1].data(), frames[2].data(), frames[3].data(), frames[4].data()};
            kp::snDenoiseFrames_C3(0, f, 5, 2, kW, kH, 8, 8, kW - 16, kH - 16, t3, s3, 0, 0x05);
        });
        std::printf("  snDenoiseFrames_C3 (8-bit), 5 frames, flags 0x05 %20s %8.1f ms\n", "", ms);
    }
    return 0;
}
