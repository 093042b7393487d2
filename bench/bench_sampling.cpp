// Times the joint bilateral filter and the guided 2x up-sampler on a 12-MP
// (4000 x 3000) alpha map with three colour guides, as the mask engine runs
// them, and prints the best of several runs per thread count.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cblfrgb.h"
#include "zvenhlib/cupsample2x.h"

namespace {

using Img8 = GIMG<unsigned char>;

// Smooth colour gradients with a hard-edged disc and a little noise.
void fillScene(Img8& img, int channel, std::mt19937& rng)
{
    // The range is inclusive at both ends, so base moves by at most 4 levels either way.
    std::uniform_int_distribution<int> noise(-4, 4);
    const int w = img.width, h = img.height;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = img.row(y);
        for (int x = 0; x < w; ++x) {
            const long dx = x - w / 2, dy = y - h / 2;
            // The disc has a radius of a third of the height. At 4000 x 3000 that is 1000, so a
            // pixel is inside when dx * dx + dy * dy is below 1000000.
            const bool inside = dx * dx + dy * dy < long(h / 3) * (h / 3);
            // The disc is flat at 60, 100 or 140 for channels 0, 1 and 2. Outside, the modulo
            // keeps the ramp within 0..199 and adds a sharp step wherever it wraps.
            const int base = inside ? 60 + 40 * channel : (x * (channel + 1) / 40 + y / 30) % 200;
            row[x] = static_cast<unsigned char>(std::clamp(base + noise(rng), 0, 255));
        }
    }
}

template <class F>
double bestSeconds(int runs, F&& f)
{
    // Starts above any real time, so the first run replaces it. The minimum is kept because
    // interference from other processes only makes a run longer.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main()
{
    const int w = 4000, h = 3000;
    // One generator runs through all the fills, so each image gets different noise, and changing
    // the order of the fills changes the images.
    std::mt19937 rng(1);
    std::vector<std::unique_ptr<Img8>> guides;
    for (int c = 0; c < 3; ++c) {
        guides.push_back(std::make_unique<Img8>(w, h));
        fillScene(*guides.back(), c, rng);
    }
    // Serves both measurements: it is the map handed to the bilateral filter and the full-size
    // target of the up-sampler. It is not refilled between runs or thread counts.
    Img8 alpha(w, h);
    fillScene(alpha, 0, rng);
    // Half the size on each side, 2000 x 1500, so that doubling gives exactly the size of alpha
    // and the guides.
    Img8 coarse(w / 2, h / 2);
    fillScene(coarse, 1, rng);

    std::printf("12-MP map (%d x %d), three guides; best of 5 runs\n", w, h);
    std::printf("%8s %22s %22s\n", "threads", "bilateral r=1 (ms)", "up-sample 2x (ms)");
    // Read before the loop, because omp_set_num_threads changes what omp_get_max_threads returns
    // afterwards.
    const int maxThreads = omp_get_max_threads();
    for (int threads : {1, 2, 4, maxThreads}) {
        if (threads > maxThreads)
            continue;
        omp_set_num_threads(threads);
        unsigned char* maps[] = {alpha.data};
        unsigned char* g[] = {guides[0]->data, guides[1]->data, guides[2]->data};
        const double bl = bestSeconds(5, [&] {
            // One step is passed for all three guides, which holds because they were created with
            // the same size.
            CBLFRGB(w, h, maps, alpha.step, 1, g, guides[0]->step, 3, 1, 15.0f, 0.825f, 1e-6f);
        });
        Img8* src[] = {&coarse};
        Img8* dst[] = {&alpha};
        Img8* gp[] = {guides[0].get(), guides[1].get(), guides[2].get()};
        const double up = bestSeconds(5, [&] { CUpSampleZV2X(src, dst, 1, gp, 3, 9.0f); });
        std::printf("%8d %22.1f %22.1f\n", threads, bl * 1e3, up * 1e3);
    }
    return 0;
}
