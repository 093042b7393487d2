// Scores every denoiser of the engine on the shared photos.
//
//   bench_denoise --list
//   bench_denoise --method NAME --sigma S IN.png OUT.png
//   bench_denoise [--method NAME] [--sigma S] [--data DIR]
//
// Without files it runs the methods over DIR (default: the shared denoise
// photos) at sigma 15 and 30 and prints mean PSNR and seconds per image beside
// the peers' figures from that folder's README.
#include "bench/denoise/denoise_method.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace zvbench {

namespace {
// The list is a local static, built on first use, so methods can register from static initialisers
// in other source files whatever order those run in.
std::vector<DenoiseMethod>& registry() {
    static std::vector<DenoiseMethod> methods;
    return methods;
}
// Seconds reported by the method now running; a negative value means it has reported none.
double g_reportedSeconds = -1;
}  // namespace

// Appends to the list and returns its new length. Having a return value lets the call initialise a
// namespace-scope variable. Growth can move the stored methods, so pointers to them must be taken
// after the last registration, as main does.
int registerDenoiseMethod(DenoiseMethod method) {
    registry().push_back(std::move(method));
    return int(registry().size());
}
const std::vector<DenoiseMethod>& denoiseMethods() { return registry(); }
// Meant to be called from inside a method's run: timedRun clears the figure just before run and
// reads it just after, so a report made at another time is lost.
void reportMethodSeconds(double seconds) { g_reportedSeconds = seconds; }

}  // namespace zvbench

namespace {

using zvbench::DenoiseMethod;
using zvtest::Image8;

// Peers from the denoise folder's README: PSNR at sigma 15 and 30.
struct Peer { const char* name; double psnr15, psnr30; };
// Fixed figures for sigma 15 and 30. They are printed after the results whatever sigmas were asked
// for, so they compare directly with those two alone.
const Peer kPeers[] = {
    {"noisy input (floor)", 24.83, 19.07},
    {"scikit-image wavelet sym4", 34.14, 30.52},
    {"ffmpeg nlmeans", 34.31, 30.80},
    {"scikit-image nl_means", 34.71, 30.96},
    {"OpenCV fastNlMeansColored", 32.53, 29.80},
    {"ffmpeg bm3d basic", 35.02, 31.56},
    {"ffmpeg dctdnoiz", 35.86, 32.05},
};

// Exact, case-sensitive match; with duplicate names the one registered first wins, and an unknown
// name gives null. The pointer leads into the registry's own storage.
const DenoiseMethod* findMethod(const std::string& name) {
    for (const DenoiseMethod& m : zvbench::denoiseMethods())
        if (m.name == name) return &m;
    return nullptr;
}

// Runs M once and returns its seconds (its own figure when it reported one).
double timedRun(const DenoiseMethod& m, const Image8& in, Image8& out, double sigma) {
    // Without this reset a method that reports nothing would be credited with the figure of the
    // one before it.
    zvbench::g_reportedSeconds = -1;
    const auto t0 = std::chrono::steady_clock::now();
    m.run(in, out, sigma);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A reported 0 still counts as a report; a negative figure falls back to the wall time of the
    // whole call.
    return zvbench::g_reportedSeconds >= 0 ? zvbench::g_reportedSeconds : wall;
}

Image8 inputFor(const DenoiseMethod& m, const Image8& clean, const Image8& noisy) {
    // A method without makeInput gets the noisy photo; one that has it builds its input from both
    // the clean and the noisy photo.
    return m.makeInput ? m.makeInput(clean, noisy) : noisy;
}

int runOneFile(const DenoiseMethod& m, double sigma, const char* inPath, const char* outPath) {
    Image8 in, out;
    std::string error;
    if (!zvtest::readPng(inPath, 3, in, &error)) {
        std::fprintf(stderr, "bench_denoise: %s\n", error.c_str());
        return 2;
    }
    // The file goes to the method as it was read. makeInput is not used here, because there is no
    // clean photo to give it.
    const double seconds = timedRun(m, in, out, sigma);
    if (!zvtest::writePng(outPath, out, &error)) {
        std::fprintf(stderr, "bench_denoise: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s sigma %.1f: %.3f s\n", m.name.c_str(), sigma, seconds);
    return 0;
}

int runOverFixtures(const std::vector<const DenoiseMethod*>& methods, const std::vector<double>& sigmas,
                    const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    // The clean folder supplies the list of names, and the folder of each sigma must hold a photo
    // of the same name; the first one that cannot be read ends the whole run with code 2.
    if (!fs::is_directory(dir / "clean")) {
        std::fprintf(stderr, "bench_denoise: no photos in %s\n", dir.c_str());
        return 2;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "clean"))
        if (e.path().extension() == ".png") names.push_back(e.path().filename());
    // Directory iteration has no set order; sorting makes runs visit the photos in the same
    // sequence.
    std::sort(names.begin(), names.end());
    std::printf("%d threads, %zu photos from %s\n\n", omp_get_max_threads(), names.size(), dir.c_str());
    std::printf("%-28s %8s %12s %10s\n", "method", "sigma", "mean PSNR", "s / image");
    for (double sigma : sigmas) {
        // The folder name takes sigma rounded to a whole number, while the method gets it
        // unrounded: 14.6 reads from "sigma15" but is passed on as 14.6.
        const fs::path noisyDir = dir / ("sigma" + std::to_string(int(std::lround(sigma))));
        for (const DenoiseMethod* m : methods) {
            double psnrSum = 0, inputPsnrSum = 0, seconds = 0;
            int count = 0;
            for (const std::string& name : names) {
                Image8 clean, noisy, out;
                std::string error;
                if (!zvtest::readPng((dir / "clean" / name).string(), 3, clean, &error) ||
                    !zvtest::readPng((noisyDir / name).string(), 3, noisy, &error)) {
                    std::fprintf(stderr, "bench_denoise: %s\n", error.c_str());
                    return 2;
                }
                // Built ahead of the timed call, so the cost of preparing an input stays out of
                // the seconds.
                const Image8 in = inputFor(*m, clean, noisy);
                seconds += timedRun(*m, in, out, sigma);
                // The PSNR is averaged in decibels, photo by photo, not computed from a pooled
                // error: 30 dB and 36 dB give 33. The input's own PSNR is summed in the same way,
                // so the gain of a method can be read from one row.
                psnrSum += zvtest::psnr(out, clean);
                inputPsnrSum += zvtest::psnr(in, clean);
                ++count;
            }
            std::printf("%-28s %8.0f %12.2f %10.3f   (input %s: %.2f dB)\n", m->name.c_str(), sigma,
                        psnrSum / count, seconds / count, m->inputLabel.c_str(), inputPsnrSum / count);
            std::fflush(stdout);
        }
    }
    std::printf("\npeers (PSNR at sigma 15 / 30, from the README of the photos)\n");
    for (const Peer& p : kPeers) std::printf("  %-28s %6.2f / %6.2f\n", p.name, p.psnr15, p.psnr30);
    return 0;
}

void usage() {
    std::fprintf(stderr,
                 "usage: bench_denoise --list\n"
                 "       bench_denoise --method NAME --sigma S IN.png OUT.png\n"
                 "       bench_denoise [--method NAME] [--sigma S] [--data DIR]\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The macro has to expand to a string literal, because it is joined to "/denoise" at compile
    // time.
    std::string methodName, dataDir = std::string(ZV_SHARED_DATA_DIR "/denoise");
    std::vector<double> sigmas;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Acts at once: arguments after it are not looked at, and earlier ones have no effect.
        if (a == "--list") {
            for (const DenoiseMethod& m : zvbench::denoiseMethods())
                std::printf("%-28s %s\n", m.name.c_str(), m.about.c_str());
            return 0;
        } else if (a == "--method" && i + 1 < argc) {
            methodName = argv[++i];
        } else if (a == "--sigma" && i + 1 < argc) {
            // The option may be repeated, and the values are run in the order given: 15 then 25
            // prints the block for 15 first. Text that is not a number reads as 0.
            sigmas.push_back(std::atof(argv[++i]));
        } else if (a == "--data" && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(argv[i]);
        } else {
            // Reached by an unknown option, by an empty argument, and by a known option that comes
            // last without its value, since the tests above require one more argument.
            usage();
            return 2;
        }
    }
    std::vector<const DenoiseMethod*> methods;
    if (!methodName.empty()) {
        const DenoiseMethod* m = findMethod(methodName);
        if (!m) {
            std::fprintf(stderr, "bench_denoise: no method %s (see --list)\n", methodName.c_str());
            return 2;
        }
        methods.push_back(m);
    } else {
        // Pointers into the registry, not copies; nothing registers any more from here on.
        for (const DenoiseMethod& m : zvbench::denoiseMethods()) methods.push_back(&m);
    }
    if (!files.empty()) {
        // File mode needs one input and one output, one method and one sigma. Without --method it
        // still works when a single method is registered, as the list then has one entry.
        if (files.size() != 2 || methods.size() != 1 || sigmas.size() != 1) {
            usage();
            return 2;
        }
        return runOneFile(*methods[0], sigmas[0], files[0], files[1]);
    }
    // The default pair is the one the peers' figures are given for.
    if (sigmas.empty()) sigmas = {15, 30};
    return runOverFixtures(methods, sigmas, dataDir);
}
