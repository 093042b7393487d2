// The matting solve's two routes side by side on the fixture photographs:
// each photo with each trimap set is computed through the keep/cut request
// (high quality) once on the direct route and once on the iterative route,
// and the bench prints per route the wall time, the CPU time of the process
// (all threads), SAD and MSE against the ground truth, the conjugate gradient
// steps (and solves the direct route had to finish), the solve phase's time
// and the peak resident memory of the run; then how far the two alphas are
// apart (SAD between them, in the same units). Totals and means close each set.
//
// Usage: bench_matting_routes [photo-name ...]   (default: every photo)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/zvmasklib/support/matting_data.h"
#include "zvmasklib/keepcutrequest.h"
#include "zvmasklib/mattingsolver.h"

namespace {

struct Run {
    std::vector<std::uint8_t> alpha;
    int result = 0;
    double seconds = 0, cpuSeconds = 0, solveSeconds = 0;
    long long iterations = 0;
    int fallbacks = 0;
    double peakMiB = 0;
    mattingdata::Score score;
};

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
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

Run compute(const mattingdata::Photo& p, MattingRoute route)
{
    Run r;
    r.alpha = p.trimap;
    KeepCutParams params{const_cast<std::uint8_t*>(p.bgra.data()), 4 * p.width, r.alpha.data(), p.width, p.width,
                         p.height, 0, 0, p.width, p.height, 0, nullptr, nullptr};
    ScopedMattingRoute scoped(route);
    mattingTimings() = MattingTimings();
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count
    const double cpu0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    r.result = keepCutToAlpha(&params, 1);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpuSeconds = processCpuSeconds() - cpu0;
    r.peakMiB = peakRssKiB() / 1024.0;
    const MattingTimings& m = mattingTimings();
    r.solveSeconds = m.solve;
    r.iterations = m.iterations;
    r.fallbacks = m.fallbacks;
    r.score = mattingdata::score(r.alpha, p);
    return r;
}

// Sum of |a - b| / 255 / 1000 over the trimap's unknown pixels.
double sadBetween(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, const mattingdata::Photo& p)
{
    double sum = 0;
    for (size_t i = 0; i < p.trimap.size(); ++i)
        if (p.trimap[i] != 0 && p.trimap[i] != 255)
            sum += std::abs(a[i] - b[i]) / 255.0;
    return sum / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        names = mattingdata::photoNames();
    if (names.empty()) {
        std::printf("no fixture photographs under %s: nothing measured\n", mattingdata::root().c_str());
        return 0;
    }
    const auto refs = mattingdata::referenceFigures();
    for (int set : {1, 2}) {
        std::printf("\ntrimap set %d (high quality)\n", set);
        std::printf("%-5s %7s | %-9s %6s %6s %6s %6s %7s %5s %6s | %-9s %6s %6s %6s %6s %7s %5s %6s | %6s | %5s %5s\n",
                    "image", "unknown", "direct", "s", "cpu s", "SAD", "MSE", "solve s", "", "MiB", "iterative",
                    "s", "cpu s", "SAD", "MSE", "solve s", "steps", "MiB", "apart", "SADr", "s ref");
        double sum[10] = {};
        int count = 0;
        for (const std::string& name : names) {
            mattingdata::Photo p;
            if (!mattingdata::loadPhoto(name, set, p)) {
                std::printf("%-5s cannot be read\n", name.c_str());
                continue;
            }
            const Run d = compute(p, MattingRoute::Direct);
            const Run it = compute(p, MattingRoute::Iterative);
            const auto ref = refs.find(name + "/" + std::to_string(set));
            std::printf("%-5s %7ld | %-9s %6.2f %6.2f %6.2f %6.4f %7.2f %5s %6.0f | %-9s %6.2f %6.2f %6.2f %6.4f "
                        "%7.2f %5lld %6.0f | %6.3f |",
                        name.c_str(), d.score.unknown, "", d.seconds, d.cpuSeconds, d.score.sad, d.score.mse,
                        d.solveSeconds, "", d.peakMiB, "", it.seconds, it.cpuSeconds, it.score.sad, it.score.mse,
                        it.solveSeconds, it.iterations, it.peakMiB, sadBetween(d.alpha, it.alpha, p));
            if (ref != refs.end())
                std::printf(" %5.2f %5.2f", ref->second.sad, ref->second.seconds);
            if (it.fallbacks)
                std::printf("  (%d solves finished directly)", it.fallbacks);
            if (d.result != 0 || it.result != 0)
                std::printf("  results %d / %d", d.result, it.result);
            std::printf("\n");
            std::fflush(stdout);
            const double add[10] = {d.seconds, d.cpuSeconds, d.score.sad, d.score.mse, it.seconds, it.cpuSeconds,
                                    it.score.sad, it.score.mse, ref != refs.end() ? ref->second.sad : 0,
                                    ref != refs.end() ? ref->second.seconds : 0};
            for (int k = 0; k < 10; ++k)
                sum[k] += add[k];
            ++count;
        }
        if (!count)
            continue;
        std::printf("total/mean    | %-9s %6.2f %6.2f %6.2f %6.4f %7s %5s %6s | %-9s %6.2f %6.2f %6.2f %6.4f %7s %5s "
                    "%6s | %6s | %5.2f %5.2f\n",
                    "", sum[0], sum[1], sum[2] / count, sum[3] / count, "", "", "", "", sum[4], sum[5],
                    sum[6] / count, sum[7] / count, "", "", "", "", sum[8] / count, sum[9]);
    }
    std::printf("\n(s and cpu s: totals over the photos; SAD, MSE: means; apart: SAD between the routes' alphas)\n");
    return 0;
}
