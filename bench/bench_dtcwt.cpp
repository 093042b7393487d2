// Forward plus inverse dual-tree complex wavelet transform of one large plane.
//
//   bench_dtcwt [WIDTH HEIGHT LEVELS REPEATS]   (default 4000 x 3000, 6 levels, 5 runs)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "zvenhlib/cdtcwt2d.h"

// Times the transform's set-up once, then repeats a load, forward, inverse and store cycle over a
// plane of reproducible noise and reports the split of the fastest cycle. The result is stored
// back into the same plane, so each later cycle starts from what the previous one reconstructed. A
// nonzero return from the forward or inverse step ends the program with status 1 before anything
// is printed.
int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 4000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
    const int levels = argc > 3 ? std::atoi(argv[3]) : 6;
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
    std::vector<float> plane(static_cast<size_t>(width) * height);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (float& v : plane)
        v = dist(rng);
    const int size[2] = {width, height};
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };

    const auto t0 = Clock::now();
    CDTCWT2d t(width, height, levels);
    const double setup = seconds(t0, Clock::now());
    double best = 1e30, bestForward = 0, bestInverse = 0, bestLoad = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto a = Clock::now();
        // The pitch is in bytes, four per float, so a row of 4000 samples is 16000 bytes.
        t.input()->load(plane.data(), width * 4, size);
        const auto b = Clock::now();
        if (t.forward() != 0)
            return 1;
        const auto c = Clock::now();
        if (t.inverse(false) != 0)
            return 1;
        t.input()->store(plane.data(), width * 4, size);
        const auto d = Clock::now();
        // The parts are taken together from the fastest run, not as separate minima, so load,
        // forward and inverse+store add up to the printed total.
        if (seconds(a, d) < best) {
            best = seconds(a, d);
            bestLoad = seconds(a, b);
            bestForward = seconds(b, c);
            bestInverse = seconds(c, d);
        }
    }
    std::printf("%d threads, %d x %d plane (transform %d x %d), %d levels\n", omp_get_max_threads(), width, height,
                t.width(), t.height(), levels);
    std::printf("set-up (allocation)        %.3f s\n", setup);
    std::printf("load + forward + inverse + store, best of %d: %.3f s  (load %.3f, forward %.3f, inverse+store %.3f)\n",
                repeats, best, bestLoad, bestForward, bestInverse);
    return 0;
}
