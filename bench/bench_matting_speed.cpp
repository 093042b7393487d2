// Matting speed at 12 MP (4000 x 3000, synthetic): a subject with a wavy
// outline over a textured background, computed through the keep/cut request
// in draft and high quality with a typical outline band (20..40 px) and a
// heavy one (about 30 % of the image unknown). Prints the wall time, the
// phases, the working level and its size, the solved variables and the peak
// resident memory of each run.
//
// Targets on an 8-core machine: typical band draft <= 1.5 s, high quality
// <= 4 s; heavy band draft <= 5 s, high quality <= 30 s; no run above 4 GB.
//
// Each run is made on each route of the matting solve (see
// zvmasklib/mattingsolver.h: direct, iterative, and iterative where the
// alpha is warm), one after the other, unless a route is
// named; after the first route every run also prints how far its alpha is
// from the first one's over the band (mean and largest difference in levels,
// and their sum / 255 / 1000 as SAD is counted).
//
// Usage: bench_matting_speed [width height [typical|heavy|both [direct|iterative|warm|all]]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <time.h>
#include <string>
#include <vector>

#include "zvmasklib/keepcut.h"
#include "zvmasklib/keepcutrequest.h"
#include "zvmasklib/mattingsolver.h"
#include "zvutils/zvlibutils.h"

namespace {

struct Scene {
    int w, h;
    std::vector<std::uint8_t> bgra;
    std::vector<float> signedDistance;  // approximate distance to the outline, negative inside
};

// Radius of the subject's outline at angle t.
double outline(double t, double r0)
{
    return r0 * (1.0 + 0.15 * std::sin(5 * t) + 0.05 * std::sin(17 * t + 1.0) + 0.02 * std::sin(41 * t));
}

Scene makeScene(int w, int h)
{
    Scene s{w, h, std::vector<std::uint8_t>((size_t)w * h * 4), std::vector<float>((size_t)w * h)};
    const double cx = w * 0.5, cy = h * 0.5, r0 = std::min(w, h) * 0.36;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        std::mt19937 rng(1234u + y);
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t)y * w + x;
            const double dx = x - cx, dy = y - cy;
            const double d = std::hypot(dx, dy) - outline(std::atan2(dy, dx), r0);
            s.signedDistance[i] = (float)d;
            // Soft edge of a few pixels, with fine strands in the rim.
            const double strands = 0.5 + 0.5 * std::sin(std::atan2(dy, dx) * 900.0);
            double a = std::clamp(0.5 - d / (3.0 + 6.0 * strands), 0.0, 1.0);
            const int noise = (int)(rng() % 21) - 10;
            const double fg[3] = {60.0 + 40 * std::sin(x * 0.01), 90.0 + 30 * std::cos(y * 0.013), 170.0};
            const double bg[3] = {200.0 - y * 0.03, 120.0 + x * 0.02, 40.0 + 20 * std::sin((x + y) * 0.005)};
            for (int c = 0; c < 3; ++c) {
                const double v = a * fg[c] + (1 - a) * bg[c] + noise;
                s.bgra[4 * i + c] = (std::uint8_t)std::clamp(v, 0.0, 255.0);
            }
            s.bgra[4 * i + 3] = 255;
        }
    }
    return s;
}

// COMPUTE band around the outline: half-width varying between lo and hi.
std::vector<std::uint8_t> makeTrimap(const Scene& s, double lo, double hi)
{
    std::vector<std::uint8_t> t((size_t)s.w * s.h);
    const double cx = s.w * 0.5, cy = s.h * 0.5;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const size_t i = (size_t)y * s.w + x;
            const double ang = std::atan2(y - cy, x - cx);
            const double half = lo + (hi - lo) * (0.5 + 0.5 * std::sin(3 * ang));
            const double d = s.signedDistance[i];
            t[i] = std::fabs(d) <= half ? 127 : (d < 0 ? 255 : 0);
        }
    return t;
}

long peakRssKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double loadAverage()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

const char* routeName(MattingRoute route)
{
    return route == MattingRoute::Direct ? "direct" : route == MattingRoute::Iterative ? "iterative" : "warm";
}

std::vector<std::uint8_t> run(const char* name, const Scene& s, const std::vector<std::uint8_t>& painted,
                              int highQuality, MattingRoute route, const std::vector<std::uint8_t>* first)
{
    ScopedMattingRoute scopedRoute(route);
    std::vector<std::uint8_t> trimap = painted;
    long unknown = 0;
    for (std::uint8_t v : painted)
        unknown += v != 0 && v != 255;
    KeepCutParams p{const_cast<std::uint8_t*>(s.bgra.data()), 4 * s.w, trimap.data(), s.w, s.w, s.h, 0, 0, s.w,
                    s.h, 0, nullptr, nullptr};
    keepCutTimings() = KeepCutTimings();
    mattingTimings() = MattingTimings();
    resetPeakRss();
    const long before = peakRssKiB();
    const double load = loadAverage();
    const double cpu0 = threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int result = keepCutToAlpha(&p, highQuality);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = threadCpuSeconds() - cpu0;
    const long peak = peakRssKiB();
    const KeepCutTimings& k = keepCutTimings();
    const MattingTimings& m = mattingTimings();
    const double other = total - k.pyramid - k.coarseSolve - k.smoothing - k.tiles - k.upsampling;
    std::printf("%-8s %-5s %-9s result %d  total %6.2f s | pyramid %.2f  laplacian %.2f  solve %.2f (%lld steps) "
                "smoothing %.2f  tiles %.2f  up-sampling %.2f  other %.2f | level %d (%d x %d)  unknown %ld  "
                "solves %d  variables %lld (largest %lld) | peak RSS %.2f GB (%.2f GB before) | calling thread CPU "
                "%.2f s, load average %.1f\n",
                name, highQuality ? "HQ" : "draft", routeName(route), result,
                total, k.pyramid, m.laplacian, m.solve, m.iterations, k.smoothing,
                k.tiles, k.upsampling, other, k.level, k.levelWidth, k.levelHeight, unknown, m.solves, m.variables,
                m.maxVariables, peak / 1048576.0, before / 1048576.0, cpu, load);
    if (first) {
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < painted.size(); ++i)
            if (painted[i] != 0 && painted[i] != 255) {
                const int d = std::abs(trimap[i] - (*first)[i]);
                sum += d;
                worst = std::max(worst, d);
            }
        std::printf("%-8s %-5s %-9s alpha apart from the first route: mean %.3f, largest %d levels, SAD %.2f\n",
                    name, highQuality ? "HQ" : "draft", routeName(route), sum / std::max(unknown, 1L), worst,
                    sum / 255.0 / 1000.0);
    }
    std::fflush(stdout);
    return trimap;
}

} // namespace

int main(int argc, char** argv)
{
    const int w = argc > 2 ? std::atoi(argv[1]) : 4000;
    const int h = argc > 2 ? std::atoi(argv[2]) : 3000;
    std::printf("scene %d x %d, memory budget %d units\n", w, h, getMemoryBudget());
    const Scene scene = makeScene(w, h);
    const std::vector<std::uint8_t> typical = makeTrimap(scene, 10, 20);  // band 20..40 px
    // Heavy: a band about 30 % of the image wide in total.
    const double perimeter = 2 * M_PI * std::min(w, h) * 0.36 * 1.15;
    const double half = 0.30 * w * h / perimeter / 2;
    const std::vector<std::uint8_t> heavy = makeTrimap(scene, half * 0.8, half * 1.2);
    const std::string only = argc > 3 ? argv[3] : "both";
    const std::string named = argc > 4 ? argv[4] : "all";
    std::vector<MattingRoute> routes;
    for (MattingRoute r : {MattingRoute::Direct, MattingRoute::Iterative, MattingRoute::IterativeWhenWarm})
        if (named == "all" || named == routeName(r))
            routes.push_back(r);
    struct Band {
        const char* name;
        const std::vector<std::uint8_t>* trimap;
    };
    for (const Band& band : {Band{"typical", &typical}, Band{"heavy", &heavy}}) {
        if (only != "both" && only != band.name)
            continue;
        for (int hq : {0, 1}) {
            std::vector<std::uint8_t> first;
            for (size_t k = 0; k < routes.size(); ++k) {
                std::vector<std::uint8_t> alpha =
                    run(band.name, scene, *band.trimap, hq, routes[k], k ? &first : nullptr);
                if (k == 0)
                    first = std::move(alpha);
            }
        }
    }
    return 0;
}
