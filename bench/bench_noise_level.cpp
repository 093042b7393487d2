// Noise level estimates beside the true sigma: synthetic Gaussian noise over
// textured images, and the shared denoise photos (noise of sigma 15 and 30 in
// 8-bit units, added per channel).
//
//   bench_noise_level [--data DIR]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pngio.h"
#include "zvenhlib/cnoiselevelestimator.h"

namespace {

// Flat-area share of the edge histogram and the intensity range used: the
// photos' noise is clipped at black and white.
constexpr float kEdgeFraction = 0.5f;
// Both bounds apply to planes scaled to 0..1, so they lie at 0.04 * 255 = 10.2 and 0.96 * 255 =
// 244.8 in 8-bit units.
constexpr float kMinLevel = 0.04f, kMaxLevel = 0.96f;

using Planes = std::vector<std::unique_ptr<GIMG<float>>>;

// Splits interleaved 8-bit pixels into three float planes in 0..1. The image must hold three
// channels, since the index 3 * x + c is fixed to that layout.
Planes planesOf(const zvtest::Image8& img)
{
    Planes p;
    for (int c = 0; c < 3; ++c) {
        p.push_back(std::make_unique<GIMG<float>>(img.width, img.height));
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                p.back()->row(y)[x] = img.row(y)[3 * x + c] / 255.0f;
    }
    return p;
}

// Mean over the three channels of the estimate, in 8-bit units.
double estimate(const zvtest::Image8& img, double* seconds)
{
    // The planes own the pixels behind the raw pointers below, so they have to stay in scope until
    // estimate3 has returned.
    const Planes p = planesOf(img);
    const GIMG<float>* raw[3] = {p[0].get(), p[1].get(), p[2].get()};
    CNoiseLevelEstimator est(kEdgeFraction, kMinLevel, kMaxLevel);
    float out[3];
    // The clock starts after the conversion and the estimator's construction, so only estimate3 is
    // timed. The time is added to *seconds, not stored in it: the caller sets it to zero once and
    // can sum over many images.
    const auto t0 = std::chrono::steady_clock::now();
    est.estimate3(raw, out);
    *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Undoes the division by 255 in planesOf: channel results averaging 0.0588 are returned as
    // about 15.0.
    return 255.0 * (out[0] + out[1] + out[2]) / 3.0;
}

// Adds noise of a known sigma to three computed textures, so that each estimate can be printed
// with its relative error. It needs no files and runs even where the photos are absent.
void synthetic()
{
    std::printf("synthetic 512 x 384 textures, Gaussian noise (8-bit units)\n");
    std::printf("  %-10s %8s %10s %8s\n", "texture", "sigma", "estimate", "error");
    const char* names[] = {"waves", "patches", "photo-like"};
    for (int t = 0; t < 3; ++t)
        for (double sigma : {2.0, 5.0, 15.0, 30.0}) {
            zvtest::Image8 img(512, 384, 3);
            // The seed depends on the texture and not on sigma, so the generator starts from the
            // same state for all four noise levels of a texture, and the table repeats from run to
            // run.
            std::mt19937 rng(17 + t);
            std::normal_distribution<double> noise(0.0, sigma);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The patches use integer division for flat areas with hard edges. The
                        // 1000 keeps x - y positive (its minimum here is -383), because division
                        // truncates towards zero and would make the stripe around zero twice as
                        // wide. At x = 0, y = 383, c = 0 the sum is 9 + 11 = 20, and 20 % 5 = 0
                        // gives level 40; the highest level is 200.
                        double v;
                        if (t == 0)
                            v = 128 + 60 * std::sin(x * 0.05 + c) * std::cos(y * 0.04);
                        else if (t == 1)
                            v = 40 + 40 * (((x + y) / 40 + (x - y + 1000) / 56 + c) % 5);
                        else
                            v = 128 + 50 * std::sin(x * 0.013 * (1 + c)) + 30 * std::cos((x * y) * 0.0004) +
                                20 * (((x / 64) + (y / 48)) % 2);
                        // Rounds first and clamps before the cast, so a noisy value of -7 becomes
                        // 0 and does not wrap to 249.
                        img.row(y)[3 * x + c] =
                            static_cast<std::uint8_t>(std::clamp(std::lround(v + noise(rng)), 0L, 255L));
                    }
            // estimate needs somewhere to add its time; the synthetic table does not print it.
            double s = 0;
            const double e = estimate(img, &s);
            // The error is relative to the true sigma and signed: an estimate of 14.25 at sigma 15
            // prints as -5.0%.
            std::printf("  %-10s %8.1f %10.2f %7.1f%%\n", names[t], sigma, e, 100.0 * (e - sigma) / sigma);
        }
}

// The return value becomes the exit code of the program: 0 when the photos were measured or their
// folder is absent, 2 when an image cannot be read.
int photos(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    if (!fs::is_directory(dir / "clean")) {
        std::printf("\nno photos in %s: skipped\n", dir.c_str());
        return 0;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "clean"))
        if (e.path().extension() == ".png")
            names.push_back(e.path().filename());
    // Directory iteration has no specified order; sorting keeps the rows the same between runs and
    // machines.
    std::sort(names.begin(), names.end());
    std::printf("\nshared denoise photos (%zu), estimate in 8-bit units, mean over R, G, B\n", names.size());
    std::printf("  %-10s %8s %8s %8s\n", "photo", "clean", "sigma15", "sigma30");
    double sums[3] = {0, 0, 0}, seconds = 0;
    for (const std::string& name : names) {
        double e[3];
        // The names come from the clean folder alone, so a file of the same name has to exist in
        // both noisy folders. The order here must match the printed columns and the true sigmas in
        // the mean row.
        const char* sub[3] = {"clean", "sigma15", "sigma30"};
        for (int k = 0; k < 3; ++k) {
            zvtest::Image8 img;
            std::string error;
            // One unreadable image ends the run at once, before the row of means is printed.
            if (!zvtest::readPng((dir / sub[k] / name).string(), 3, img, &error)) {
                std::fprintf(stderr, "bench_noise_level: %s\n", error.c_str());
                return 2;
            }
            e[k] = estimate(img, &seconds);
            sums[k] += e[k];
        }
        std::printf("  %-10s %8.2f %8.2f %8.2f\n", name.c_str(), e[0], e[1], e[2]);
    }
    const double n = double(names.size());
    std::printf("  %-10s %8.2f %8.2f %8.2f   (true sigma 0 / 15 / 30)\n", "mean", sums[0] / n, sums[1] / n,
                sums[2] / n);
    // seconds has collected three estimates per photo (clean and two noise levels), hence the
    // division by 3 * n: the figure is the mean time of one estimate3 call.
    std::printf("  %.1f ms per photo (three planes)\n", 1000.0 * seconds / (3 * n));
    std::printf("  The photos' README lists no scikit-image estimate_sigma figures to print beside these.\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = std::string(ZV_SHARED_DATA_DIR "/denoise");
    // Options are read as name and value; the bound i + 1 < argc makes sure a value follows. If
    // --data is given more than once, the last one counts.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--data")
            dir = argv[++i];
    std::printf("noise level estimator: edge fraction %.2f, levels %.2f .. %.2f, %d threads\n\n", kEdgeFraction,
                kMinLevel, kMaxLevel, omp_get_max_threads());
    synthetic();
    return photos(dir);
}
