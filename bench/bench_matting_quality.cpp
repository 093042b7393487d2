// Matting quality on the fixture photographs: runs the engine's compute export
// in draft and high quality on every photo with both trimap sets and prints
// SAD and MSE over the trimap's unknown pixels beside the reference figures of
// the fixtures' README, then the means. For the high-quality run it also
// prints the CPU time (user + system, all threads), its ratio to the wall
// time, and the page faults; the process's peak resident memory at the end.
//
// Usage: bench_matting_quality [photo-name ...]   (default: every photo)
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/zvmasklib/support/matting_data.h"
#include "kpdll/src/keepcut_export.h"

namespace {

using KeepCutFn = ZvKeepCutToAlphaFn;

// Runs the engine's matting export on each photo at both quality settings, wrapping every call in
// wall-clock, CPU-time and page-fault readings. The resulting alpha is scored against the fixture
// data, printed as a row and added to running sums for the trimap set. After each set the sums
// become a summary row, and the exit status is 2 if high quality scored worse than the reference
// in a set that could be compared.
struct Run {
    std::vector<std::uint8_t> alpha;
    int result = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    long faults = 0;
};

// A snapshot of counters that grow over the life of the process, so only the difference between
// two snapshots describes a single call.
struct Usage {
    double cpu;
    long faults;
};

// Adds user and system time, turning microseconds into fractions of a second, and joins minor and
// major faults. RUSAGE_SELF covers all threads of the process, which is why the CPU time can
// exceed the wall time.
Usage usage()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6,
            u.ru_minflt + u.ru_majflt};
}

// Runs the export once. The alpha buffer starts as a copy of the trimap, so the photo stays
// unchanged for the other quality setting and for scoring.
Run compute(KeepCutFn fn, const mattingdata::Photo& p, int highQuality)
{
    Run r;
    r.alpha = p.trimap;
    // The strides are four bytes per pixel for the image and one for the alpha, and the rectangle
    // covers the whole photo. The cast is there because the parameter field is not a pointer to
    // const.
    KeepCutParams params{const_cast<std::uint8_t*>(p.bgra.data()), 4 * p.width, r.alpha.data(), p.width, p.width,
                         p.height, 0, 0, p.width, p.height, 0, nullptr, nullptr};
    // The usage snapshots sit outside the wall-clock readings, so their own cost is not counted in
    // seconds.
    const Usage u0 = usage();
    const auto t0 = std::chrono::steady_clock::now();
    r.result = fn(&params, highQuality, 0.0f);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Usage u1 = usage();
    r.cpuSeconds = u1.cpu - u0.cpu;
    r.faults = u1.faults - u0.faults;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails at load
    // instead of during a measurement.
    void* lib = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("cannot load the engine library %s: %s\n", ZV_ENGINE_PATH, dlerror());
        return 1;
    }
    auto fn = reinterpret_cast<KeepCutFn>(dlsym(lib, "zvKeepCutToAlpha"));
    if (!fn) {
        std::printf("the engine library exports no zvKeepCutToAlpha\n");
        return 1;
    }
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        names = mattingdata::photoNames();
    // Having no fixtures is not treated as a failure: the status is 0.
    if (names.empty()) {
        std::printf("no fixture photographs under %s: nothing measured\n", mattingdata::root().c_str());
        return 0;
    }
    const auto refs = mattingdata::referenceFigures();

    bool allBetter = true;
    for (int set : {1, 2}) {
        std::printf("\ntrimap set %d\n", set);
        std::printf("%-6s %8s | %9s %9s %8s | %9s %9s %8s %7s %5s %8s | %9s %9s %7s\n", "image", "unknown",
                    "SAD draft", "MSE draft", "s draft", "SAD HQ", "MSE HQ", "s HQ", "cpu s", "cores", "faults",
                    "SAD ref", "MSE ref", "s ref");
        // Slots 0 and 1 hold draft SAD and MSE, 2 and 3 high quality, 4 and 5 the reference; 6 to
        // 8 hold high-quality wall time, CPU time and faults.
        double sum[9] = {};
        int count = 0, refCount = 0;
        for (const std::string& name : names) {
            mattingdata::Photo p;
            if (!mattingdata::loadPhoto(name, set, p)) {
                std::printf("%-6s cannot be read\n", name.c_str());
                continue;
            }
            const Run draft = compute(fn, p, 0);
            const Run hq = compute(fn, p, 1);
            const mattingdata::Score sd = mattingdata::score(draft.alpha, p);
            const mattingdata::Score sh = mattingdata::score(hq.alpha, p);
            // The cores column is CPU time over wall time: 6 s of CPU in 2 s of wall time prints
            // 3.0. The floor of 1e-9 prevents a division by zero.
            std::printf("%-6s %8ld | %9.2f %9.4f %8.2f | %9.2f %9.4f %8.2f %7.2f %5.1f %8ld |", name.c_str(),
                        sh.unknown, sd.sad, sd.mse, draft.seconds, sh.sad, sh.mse, hq.seconds, hq.cpuSeconds,
                        hq.cpuSeconds / std::max(hq.seconds, 1e-9), hq.faults);
            // References are keyed by photo and set, such as name/1. A photo without one still
            // counts in the other sums.
            const auto ref = refs.find(name + "/" + std::to_string(set));
            if (ref != refs.end()) {
                std::printf(" %9.2f %9.4f %7.2f", ref->second.sad, ref->second.mse, ref->second.seconds);
                sum[4] += ref->second.sad;
                sum[5] += ref->second.mse;
                ++refCount;
            }
            // A nonzero result is shown on the row, but its scores still enter the sums.
            if (draft.result != 0 || hq.result != 0)
                std::printf("  results %d / %d", draft.result, hq.result);
            std::printf("\n");
            sum[0] += sd.sad;
            sum[1] += sd.mse;
            sum[2] += sh.sad;
            sum[3] += sh.mse;
            sum[6] += hq.seconds;
            sum[7] += hq.cpuSeconds;
            sum[8] += hq.faults;
            ++count;
        }
        if (!count)
            continue;
        // SAD and MSE are divided by the photo count, while times and faults on this row stay
        // totals.
        std::printf("%-6s %8s | %9.2f %9.4f %8s | %9.2f %9.4f %8.2f %7.2f %5.1f %8.0f |", "mean", "",
                    sum[0] / count, sum[1] / count, "", sum[2] / count, sum[3] / count, sum[6], sum[7],
                    sum[7] / std::max(sum[6], 1e-9), sum[8]);
        // Compared only when every scored photo has a reference; otherwise the two means would
        // cover different photos.
        if (refCount == count) {
            std::printf(" %9.2f %9.4f\n", sum[4] / count, sum[5] / count);
            // With equal counts the sums order the same way as the means, and a tie counts as no
            // worse.
            const bool better = sum[2] <= sum[4];
            allBetter &= better;
            std::printf("high-quality mean SAD %s the reference\n", better ? "is no worse than" : "is WORSE than");
        } else {
            std::printf("\n");
        }
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes, so dividing by 1024 gives megabytes.
    std::printf("\n(total s HQ and cpu s are sums over the photos)\npeak resident memory of the process: %.0f MB\n",
                u.ru_maxrss / 1024.0);
    dlclose(lib);
    return allBetter ? 0 : 2;
}
