// Tonal, morphological and artefact filters on a 12-megapixel image
// (4000 x 3000): the time of one call of each, median of a few runs, with the
// machine's threads. The picture is a shared photo mirrored out to the full
// size (a synthetic one when the photos are missing).
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pngio.h"
#include "zvenhlib/BilateralLocalHistEq.h"
#include "zvenhlib/cadjusthls.h"
#include "zvenhlib/cblf3cnjoint.h"
#include "zvenhlib/cdrrecover.h"
#include "zvenhlib/cenhancepipeline.h"
#include "zvenhlib/cladjust.h"
#include "zvenhlib/csadjust.h"
#include "zvenhlib/csimplify.h"
#include "zvenhlib/ctonemap.h"
#include "zvenhlib/cunsharpen.h"
#include "zvenhlib/deband.h"
#include "zvenhlib/maxtree.h"
#include "zvenhlib/unjpegrgb.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Plane = std::unique_ptr<GIMG<float>>;

// Three float planes of the full picture size. p owns them and ptr repeats their addresses as the
// plain array of pointers the filters take, so a p that is replaced needs its ptr entry set again.
// The unique_ptr members make the struct non-copyable, so copyPlanes does the copying.
struct Rgb {
    Plane p[3];
    GIMG<float>* ptr[3];
    Rgb()
    {
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(kWidth, kHeight);
            ptr[c] = p[c].get();
        }
    }
};

// Reflects an index into 0..n-1, repeating the edge sample: with n = 4, indices 3, 4, 7 and 8 give
// 3, 3, 0 and 0. Needs i >= 0, since % keeps the sign of a negative index, and n > 0.
int mirror(int i, int n)
{
    const int period = 2 * n;
    i %= period;
    return i < n ? i : period - 1 - i;
}

void makePicture(Rgb& rgb)
{
    zvtest::Image8 photo;
    // The directory macro must expand to a string literal, because it is joined to the rest of the
    // path at compile time.
    const std::string path = std::string(ZV_SHARED_DATA_DIR "/denoise/clean/GT05.png");
    // A file that exists but cannot be read also falls through to the synthetic picture.
    if (std::filesystem::exists(path) && zvtest::readPng(path, 3, photo)) {
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < kHeight; ++y) {
                const std::uint8_t* s = photo.row(mirror(y, photo.height));
                float* d = rgb.ptr[c]->row(y);
                // Sample 0 maps to about 0.001 and sample 255 to about 0.999, so photo values stay
                // strictly between 0 and 1.
                for (int x = 0; x < kWidth; ++x)
                    d[x] = (s[3 * mirror(x, photo.width) + c] + 0.25f) / 255.5f;
            }
        return;
    }
    // The fixed seed makes the noise the same in every run, so timings of the synthetic picture
    // compare like with like.
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // A smooth wave between 0.1 and 0.5. Adding c to the phase makes the three
                // channels differ.
                float v = 0.3f + 0.2f * std::sin(x * 0.003f + c) * std::cos(y * 0.004f);
                // Tiles of 500 x 400 pixels whose column and row numbers add up to a multiple of 3
                // are raised, which puts hard edges into the smooth wave: in the top row of tiles,
                // those starting at x = 0, 1500 and 3000.
                if ((x / 500 + y / 400) % 3 == 0)
                    v += 0.35f;
                rgb.ptr[c]->row(y)[x] = std::clamp(v + noise(rng), 0.0f, 1.0f);
            }
}

void copyPlanes(const Rgb& from, Rgb& to)
{
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(from.ptr[c]->row(y), kWidth, to.ptr[c]->row(y));
}

// User plus system time summed over all threads of the process. Only differences are meaningful,
// and they can exceed the wall time: 8 threads busy for 0.1 s add 0.8 s.
double cpuSeconds()
{
    rusage r;
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec * 1e-6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec * 1e-6;
}

// Median wall time of `runs` calls and the mean processor time of one call
// (all threads): on a busy machine the second says more about the cost.
void measure(const char* name, int runs, const std::function<void()>& prepare, const std::function<void()>& op)
{
    std::vector<double> ms;
    double cpu = 0;
    // prepare runs before either clock is read, so restoring the input costs nothing in the
    // figures.
    for (int i = 0; i < runs; ++i) {
        prepare();
        // The processor clock is read outside the wall-clock interval, so the getrusage calls do
        // not add to the wall time.
        const double c0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        op();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu += cpuSeconds() - c0;
    }
    std::sort(ms.begin(), ms.end());
    // Three runs print the element at index 1, the middle one; an even count would print the upper
    // of the two middle values. runs must be at least 1, or this reads an empty vector.
    std::printf("%-56s %9.0f ms %9.2f s\n", name, ms[ms.size() / 2], cpu / runs);
    // Shows each result at once even when the output goes to a pipe or file, where it would
    // otherwise sit in the buffer during the next measurement.
    std::fflush(stdout);
}

}  // namespace

int main()
{
    std::printf("%d x %d, %d threads; median wall time and processor time of one call\n"
                "(shared machine: wall times rise with its load, processor times much less)\n\n",
                kWidth, kHeight, omp_get_max_threads());
    Rgb source, work;
    makePicture(source);
    // The filters get work and may change it in place, while source stays as made. Without this
    // copy a second run would start from the first run's result.
    auto reset = [&] { copyPlanes(source, work); };

    // The filter object is built inside the timed lambda, so its construction counts towards the
    // time. The same holds for most cases below.
    measure("UnjpegRGB, quality 30, 4:2:2, shift step 2 (16 trips)", 3, reset, [&] {
               UnjpegRGB u;
               u.shiftStep = 2;
               u.quality = 30;
               u.subsampling = 1;
               u.Proc(work.ptr);
           });
    measure("UnjpegRGB, quality 30, 4:2:0, shift step 2", 3, reset, [&] {
               UnjpegRGB u;
               u.shiftStep = 2;
               u.quality = 30;
               u.Proc(work.ptr);
           });

    // 8-bit plane of the green channel for the max-tree.
    GIMG<unsigned char> grey(kWidth, kHeight), greyWork(kWidth, kHeight);
    // Scaling by 255 and truncating keeps values from 0 to 1 within a byte: 0.5 becomes 127.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            grey.row(y)[x] = static_cast<unsigned char>(source.ptr[1]->row(y)[x] * 255.0f);
    // Needs its own prepare step, since reset refills only the float planes.
    measure("CMaxTreeFilter::areaOpen, one plane, area 100", 3,
               [&] {
                   for (int y = 0; y < kHeight; ++y)
                       std::copy_n(grey.row(y), kWidth, greyWork.row(y));
               },
               [&] {
                   CMaxTreeFilter f;
                   f.minArea = 100;
                   f.areaOpen(&greyWork);
               });
    // One object serves all four CSimplify measurements, so its construction is not timed.
    CSimplify simplify;
    measure("CSimplify::Simplify, 3 planes, area 64, toggle 1.5", 1, reset, [&] {
               simplify.Simplify(work.ptr, 64, 1.5f);
           });
    // With a single run the median is simply that run's time.
    measure("CSimplify::Bandpass, one plane, areas 10..200", 1, reset, [&] {
               simplify.Bandpass(work.ptr[1], 10, 200, 0.3f, 2.0f, 0.8f);
           });
    measure("CSimplify::Edge, 3 planes, mode 2 (5x5 + Canny), spread 1", 3, reset, [&] {
               simplify.Edge(work.ptr, 2, 2, 0.0f, 1.0f, 0.0f, 1.0f);
           });
    measure("CSimplify::Edge, 3 planes, mode 1 (3x3), post area 20", 3, reset, [&] {
               simplify.Edge(work.ptr, 1, 2, 0.0f, 1.0f, 20.0f, 0.0f);
           });
    measure("CBLF3CnJoint, sigmas 1.5 (radius 2), self-guided", 3, reset, [&] {
               CBLF3CnJoint f;
               const float sigmas[3] = {1.5f, 1.5f, 1.5f}, scale = 0.1f;
               // Guides and planes point to the same memory, which is what makes this case
               // self-guided.
               const IMG<float, 1>* guides[3] = {work.ptr[0], work.ptr[1], work.ptr[2]};
               IMG<float, 1>* planes[3] = {work.ptr[0], work.ptr[1], work.ptr[2]};
               f.Proc(planes, guides, &scale, sigmas);
           });

    // 16-bit plane for the debanding and dynamic-range routines.
    GIMG<short> s16(kWidth, kHeight), s16Work(kWidth, kHeight);
    // The factor is the largest short, so 1.0 still fits; 0.5 becomes 16383.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            s16.row(y)[x] = static_cast<short>(source.ptr[1]->row(y)[x] * 32767.0f);
    auto reset16 = [&] {
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(s16.row(y), kWidth, s16Work.row(y));
    };
    // One entry per image row, allocated once outside the timing and overwritten by later runs.
    std::vector<int> offsets(kHeight);
    measure("estBandingHor, radii 5 / 5", 3, reset16, [&] {
               const DebandParams p{5, 5, 200, 0, 32000, 100};
               estBandingHor(&p, &s16Work, offsets.data());
           });
    measure("CDRRecover::proc, amount 2000", 5, reset16, [&] {
               CDRRecover r;
               r.proc(&s16Work, 2000);
           });

    measure("CUnsharpen, amount 1.8, sigma 0.85, one plane", 5, reset, [&] {
               CUnsharpen u;
               u.amount = 1.8f;
               u.sigma = 0.85f;
               u.proc(work.ptr[1]);
           });
    // setup is part of the timed call, so the figure covers preparing the object for this image
    // size as well as filtering.
    measure("CBilateralLocalHistEq, step 50, range step 0.01", 3, reset, [&] {
               CBilateralLocalHistEq eq;
               eq.setup(kWidth, kHeight, 50, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 0.5f, 0.4f);
               eq.filter(work.ptr[1], 0.7f, 0.0f, 0.9f);
           });
    measure("CLAdjust, local step, split 0.05, gain 1.5", 3, reset, [&] {
               CLAdjust a;
               a.localAmount = 0.5f;
               a.smoothRange = 0.05f;
               a.detailGain = 1.5f;
               a.procNow(work.ptr[1]);
           });
    measure("CSAdjust, mode 1, slope 1.3, split 0.03", 3, reset, [&] {
               CSAdjust s;
               s.slope = 1.3f;
               s.smoothRange = 0.03f;
               s.detailGain = 1.2f;
               s.procNow(work.ptr[1]);
           });
    measure("CToneMap, split 0.1, local mid gain 0.3, power 0.8", 3, reset, [&] {
               CToneMap t;
               t.smoothRange = 0.1f;
               t.localMidGain = 0.3f;
               t.detailPower = 0.8f;
               t.detailGain = 1.3f;
               t.proc(work.ptr[1]);
           });
    measure("CAdjustHLS, contrast 1.2, saturation 1.3, power 0.9", 3, reset, [&] {
               CAdjustHLS a;
               a.Proc(work.ptr, 1.2f, 0.02f, 1.3f, 0.9f);
           });
    // This pipeline takes one image with the three channels side by side, so its prepare step
    // weaves the planes together: channel c of pixel x goes to element 3 * x + c.
    IMG3<float> interleaved(kWidth, kHeight);
    measure("CEnhancePipeline, sharpen 1.5, brightness 1, hue 0.02", 3,
               [&] {
                   for (int y = 0; y < kHeight; ++y)
                       for (int x = 0; x < kWidth; ++x)
                           for (int c = 0; c < 3; ++c)
                               interleaved.row(y)[3 * x + c] = source.ptr[c]->row(y)[x];
               },
               [&] {
                   CEnhancePipeline p;
                   p.sharpenAmount = 1.5f;
                   p.hueShift = 0.02f;
                   p.proc(&interleaved);
               });
    return 0;
}
