// Seconds per image of the NL-means methods and the 3-D DCT denoiser on a
// large synthetic photo, with the process's peak memory after each.
//
//   bench_nlmeans [--width W] [--height H] [--sigma S] [--method NAME]
//
// Default 4000 x 3000 (12 MP), sigma 15 (8-bit units): a smooth scene with
// edges and texture plus Gaussian noise, denoised once per method through the
// same registry as bench_denoise (set-up included, PNG input and output not).
#include <omp.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/denoise/denoise_method.h"

namespace zvbench {
namespace {
std::vector<DenoiseMethod>& registry()
{
    static std::vector<DenoiseMethod> methods;
    return methods;
}
}  // namespace
int registerDenoiseMethod(DenoiseMethod method)
{
    registry().push_back(std::move(method));
    return int(registry().size());
}
const std::vector<DenoiseMethod>& denoiseMethods() { return registry(); }
void reportMethodSeconds(double) {}
}  // namespace zvbench

int main(int argc, char** argv)
{
    int width = 4000, height = 3000;
    double sigma = 15;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--width")) width = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--height")) height = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--sigma")) sigma = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--method")) only = argv[i + 1];
    }
    zvtest::Image8 clean(width, height, 3), noisy(width, height, 3);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 110 + 50 * std::sin(0.013 * x + c) * std::cos(0.011 * y) + ((x / 40 + y / 40) % 2 ? 40 : 0);
                clean.row(y)[3 * x + c] = static_cast<std::uint8_t>(v);
                const double n = std::nearbyint(v + noise(rng));
                noisy.row(y)[3 * x + c] = static_cast<std::uint8_t>(n < 0 ? 0 : n > 255 ? 255 : n);
            }
    std::printf("%d threads, %d x %d (%.1f MP), sigma %.0f\n", omp_get_max_threads(), width, height,
                width * double(height) / 1e6, sigma);
    std::printf("%-18s %10s %10s %14s\n", "method", "seconds", "PSNR", "peak memory");
    for (const zvbench::DenoiseMethod& m : zvbench::denoiseMethods()) {
        if (!only.empty() && m.name != only) continue;
        if (m.name.rfind("nlm-", 0) != 0 && m.name.rfind("pipe-", 0) != 0 && m.name != "dct3d") continue;
        zvtest::Image8 out;
        const auto t0 = std::chrono::steady_clock::now();
        m.run(noisy, out, sigma);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%-18s %10.2f %10.2f %11.2f GB\n", m.name.c_str(), s, zvtest::psnr(out, clean),
                    usage.ru_maxrss / 1048576.0);
        std::fflush(stdout);
    }
    return 0;
}
