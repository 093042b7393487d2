// Times of the auxiliary frequency-domain, codec and noise tools on a
// synthetic 12-megapixel photo (4000 x 3000), median of a few runs each.
//
//   bench_aux_tools [--runs N]
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/benchkit.h"
#include "kplib/src/gabor_bank.h"
#include "kplib/src/unjpeg.h"
#include "zvenhlib/ImBMFFT.h"
#include "zvenhlib/cchannelsmoother.h"
#include "zvenhlib/cnoiselevelestimator.h"
#include "zvutils/NoiseNormalize.h"

namespace {

// The test picture is 4000 x 3000 with three interleaved bytes per pixel, so a row is 12000 bytes
// and the whole picture 36,000,000. The strides of 3 * kW passed to the tools below rest on rows
// without padding.
constexpr int kW = 4000, kH = 3000;

// Shading, edges and noise: content every tool has work to do on.
std::vector<std::uint8_t> photo()
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kH; ++y) {
        // Seeding from the row number ties the noise to the row and not to the thread that
        // computes it, so the picture is the same for any thread count. A generator shared between
        // the threads would be a data race.
        std::mt19937 rng(y);
        std::normal_distribution<float> noise(0.0f, 6.0f);
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                // Shading swings 60 around 120 and the 150 x 110 checkerboard adds 0 or 40, so the
                // value before noise lies in 60..220. With a noise deviation of 6, clipping at 255
                // needs an excursion of nearly six deviations. The factor c + 1 gives the three
                // channels different shading, and (150, 0) falls on a raised square while (150,
                // 110) does not.
                const float v = 120 + 60 * std::sin(x * 0.004f * (c + 1)) * std::cos(y * 0.003f) +
                                40 * (((x / 150) + (y / 110)) % 2) + noise(rng);
                // The clamp comes before the cast because converting an out-of-range float to a
                // byte is undefined; the cast then drops the fraction.
                rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)));
            }
    }
    return rgb;
}

// Owns three float planes and keeps their plain pointers beside them, since the tools take an
// array of raw pointers. Those pointers stay good as long as the struct lives.
struct FloatPlanes {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* raw[3];
    explicit FloatPlanes(const std::vector<std::uint8_t>& rgb)
    {
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(kW, kH);
            raw[c] = p[c].get();
        }
        fill(rgb);
    }
    // Rewrites the planes in place from the bytes, scaled to 0..1 (51 becomes 0.2). It allocates
    // nothing, so it can serve as the reset step between timed runs.
    void fill(const std::vector<std::uint8_t>& rgb)
    {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < kH; ++y)
            for (int c = 0; c < 3; ++c)
                for (int x = 0; x < kW; ++x)
                    raw[c]->row(y)[x] = rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + c] / 255.0f;
    }
};

// Flushes after printing so that a result shows as soon as it is measured, even when the output
// goes to a pipe and later tools take long.
void line(const char* what, double ms, const char* note = "")
{
    std::printf("  %-52s %9.1f ms  %s\n", what, ms, note);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    // The loop stops one argument early so that the value after the option exists; a trailing
    // "--runs" is therefore ignored. Text that is not a number reads as 0 and is raised to 1 run.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
    std::printf("%d x %d (12 MP), %d threads, median of %d runs (shared machine: figures are rough)\n\n", kW, kH,
                omp_get_max_threads(), runs);
    const std::vector<std::uint8_t> rgb = photo();
    // Empty preparation step for the measurements whose input needs no restoring between runs.
    auto nothing = [] {};

    // Noise-normalising conversions.
    {
        CNoiseNormalize nn;
        line("CNoiseNormalize::setup", benchkit::medianMs(runs, nothing, [&] { nn.setup(0.01f, 0.02f, 0.04f, 2.0f); }));
        std::unique_ptr<GIMG<short>> p[3];
        GIMG<short>* planes[3];
        for (int c = 0; c < 3; ++c) {
            // The planes are 16 samples larger than the picture both ways, 4016 x 3016, which
            // leaves room for the margins.
            p[c] = std::make_unique<GIMG<short>>(kW + 16, kH + 16);
            planes[c] = p[c].get();
        }
        // One normaliser stands in for all three channels. It was set up by the timed call above,
        // so that measurement has to stay ahead of the conversions.
        const CNoiseNormalize* set[3] = {&nn, &nn, &nn};
        std::vector<std::uint8_t> back(rgb.size());
        line("zvRGBToYUV (8-bit, with margins)",
             benchkit::medianMs(runs, nothing, [&] { zvRGBToYUV(rgb.data(), 3 * kW, kW, kH, planes, set); }));
        // Reads the planes that the forward conversion has just filled, so the two must keep this
        // order. The next pair reuses the same planes for its own colour space and depends on its
        // order in the same way.
        line("zvYUVToRGB (8-bit)",
             benchkit::medianMs(runs, nothing, [&] { zvYUVToRGB(planes, back.data(), 3 * kW, kW, kH, set); }));
        line("zvPSRGBToGDbDr (8-bit)",
             benchkit::medianMs(runs, nothing, [&] { zvPSRGBToGDbDr(false, rgb.data(), 3 * kW, kW, kH, planes, &nn); }));
        line("zvGDbDrToPSRGB (8-bit, no mask)", benchkit::medianMs(runs, nothing, [&] {
                 zvGDbDrToPSRGB(planes, false, back.data(), 3 * kW, kW, kH, 1.0f, &nn);
             }));
    }

    // Noise level estimate and channel smoother on float planes.
    {
        FloatPlanes f(rgb);
        CNoiseLevelEstimator est(0.5f, 0.02f, 0.98f);
        float sig[3];
        const GIMG<float>* in[3] = {f.raw[0], f.raw[1], f.raw[2]};
        line("CNoiseLevelEstimator::estimate3", benchkit::medianMs(runs, nothing, [&] { est.estimate3(in, sig); }));
        char note[96];
        // The estimates are in the 0..1 units of the planes, so their mean times 255 gives 8-bit
        // units: three values of 0.0235 print as about 5.99.
        std::snprintf(note, sizeof note, "(estimate %.2f, true 6.0 before clipping, 8-bit units)",
                      255.0 * (sig[0] + sig[1] + sig[2]) / 3);
        // This row carries the note alone; its 0.0 is not a measurement.
        line("  ", 0.0, note);
        CChannelSmoother smoother;
        const float spatial[3] = {8.0f, 8.0f, 8.0f}, range[3] = {0.1f, 0.1f, 0.1f};
        // The smoother works on f's own planes, so they are refilled before a run; otherwise later
        // runs would smooth an already smoothed picture.
        line("CChannelSmoother::proc (spatial 8, range 0.1)",
             benchkit::medianMs(runs, [&] { f.fill(rgb); }, [&] { smoother.proc(f.raw, spatial, range); }));
    }

    // JPEG artefact removal by shifted re-compression.
    {
        std::vector<std::uint8_t> work;
        // The removal overwrites its buffer, so the picture is copied back first. After the first
        // copy the assignment reuses the vector's storage.
        auto reset = [&] { work = rgb; };
        for (int step : {4, 2}) {
            char what[80];
            // (step + 7) / step is 8 / step rounded up, the number of shifts along one axis, and
            // the square counts both axes. Step 4 gives 11 / 4 = 2 and 4 round trips; step 2 gives
            // 9 / 2 = 4 and 16.
            std::snprintf(what, sizeof what, "zr_unJpeg q30, 4:2:2, step %d (%d round trips)", step,
                          (step + 7) / step * ((step + 7) / step));
            line(what, benchkit::medianMs(runs, reset, [&] {
                     kp::zr_unJpeg(false, work.data(), 3, 3 * kW, kW, kH, 30, 0x01, step);
                 }));
        }
        const float h[3] = {2.0f, 2.0f, 2.0f}, u[3] = {1.0f, 1.0f, 1.0f};
        line("zr_unJpegEdge q30, step 4, edge filter on", benchkit::medianMs(runs, reset, [&] {
                 kp::zr_unJpegEdge(false, work.data(), 3, 3 * kW, kW, kH, 30, 0x01, 4, h, u);
             }));
    }

    // Log-Gabor bank on the green channel.
    {
        kp::Plane<std::uint8_t> grey(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                grey.at(x, y) = rgb[(static_cast<std::size_t>(y) * kW + x) * 3 + 1];
        for (int orientations : {4, 8}) {
            kp::GaborBank bank(orientations);
            char what[80];
            std::snprintf(what, sizeof what, "GaborBank(%d)::analyse", orientations);
            line(what, benchkit::medianMs(runs, nothing, [&] { bank.analyse(grey); }));
            const float p[4] = {0.5f, 0.5f, 0.5f, 0.5f};
            // Set between the two measurements, so that the filtering pass runs with these four
            // values while the analysis above ran without them.
            bank.setPercentiles(p);
            std::snprintf(what, sizeof what, "GaborBank(%d)::process", orientations);
            line(what, benchkit::medianMs(runs, nothing, [&] { bank.process(grey); }));
        }
    }

    // FFT block matching: one thread by design, so timed on one 512 x 512 tile.
    {
        FloatPlanes f(rgb);
        GIMG<float> tile(512, 512);
        // Copied row by row because a plane row is far longer than the tile. Columns 1500 to 2011
        // and rows 1000 to 1511 cross several checkerboard edges, so the tile has structure to
        // match.
        for (int y = 0; y < 512; ++y)
            std::memcpy(tile.row(y), f.raw[1]->row(y + 1000) + 1500, 512 * sizeof(float));
        CImBMFFT matcher(8, 64, 4, 2);
        BMResult r;
        r.configure(512, 512, 8, 4, 8);
        const double ms = benchkit::medianMs(runs, nothing, [&] { matcher.proc(&tile, r); });
        char note[96];
        // Scales the time per reference up to the full picture: blocks of 8 at step 4 fit (4000 -
        // 8) / 4 + 1 = 999 times across and 749 times down, 748,251 references. At 50 us each that
        // is about 37 s.
        std::snprintf(note, sizeof note, "(%d references, %.1f us each; 12 MP at step 4 ~ %.0f s on one thread)",
                      r.referenceCount(), 1000.0 * ms / r.referenceCount(),
                      ms / 1000.0 / r.referenceCount() * ((kW - 8) / 4 + 1) * ((kH - 8) / 4 + 1));
        line("CImBMFFT::proc, 512 x 512 tile, block 8, window 64, step 4", ms, note);
    }
    return 0;
}
