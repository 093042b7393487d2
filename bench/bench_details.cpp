// Detail enhancement on a 12-megapixel 16-bit host image (4000 x 3000): the
// decomposition and one strong recombination, with per-stage times, the
// weighted-least-squares systems each scale solves, a direct-against-
// iterative comparison on one block, and the peak memory. The picture is a
// shared photo up-scaled bilinearly (a synthetic one when the photos are
// missing).
//
//   bench_details [output folder]
//
// With a folder, the photo at its own size also goes through the strong
// setting as an 8-bit image, written as details_ours.png beside
// details_input.png, for side-by-side comparisons.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pngio.h"
#include "zvenhlib/cdetailpyr.h"
#include "zvenhlib/cdetails.h"
#include "zvenhlib/cwlsfilter.h"
#include "zvutils/zvsparse.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kBlock = 256;

// The three arrays hold one entry per smoothing scale, from fine to coarse; the table in main
// picks its entries by the same index.
const float kLambda[3] = {0.5f, 1.5f, 4.0f};
const float kAlpha[3] = {1.2f, 1.2f, 1.2f};
const float kOverlap[3] = {0.1f, 0.1f, 0.1f};

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is a high-water mark that does not
// fall when memory is freed, so a later reading can show growth but not release.
double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

struct Host {
    int type, w, h, rowBytes;
    std::vector<unsigned char> bytes;
    // A view without ownership: it points into bytes, so it is good while this Host lives and its
    // buffer is not resized. A copied Host has its own pixels and needs its own record.
    HostImage record() { return {type, bytes.data(), rowBytes, w, h}; }
};

// The photo bilinearly scaled to w x h as a host image (16-bit: 0..32768).
Host hostFrom(const zvtest::Image8& photo, int w, int h, int type)
{
    // Type 1 has one byte per channel, other types two, so a row 4000 pixels wide takes 12000 or
    // 24000 bytes.
    const int bpc = type == 1 ? 1 : 2;
    Host host{type, w, h, w * 3 * bpc, {}};
    host.bytes.resize(std::size_t(host.rowBytes) * h);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        // Maps pixel centres onto pixel centres. Going from 600 to 3000 rows, y = 7 gives 7.5 *
        // 0.2 - 0.5 = 1.0, exactly source row 1, while y = 0 gives -0.4 and is held at 0.
        const double fy = std::max(0.0, (y + 0.5) * photo.height / h - 0.5);
        // At the last row both neighbours are the same row, so the edge is repeated and no read
        // goes past the picture.
        const int y0 = std::min(int(fy), photo.height - 1), y1 = std::min(y0 + 1, photo.height - 1);
        const double wy = fy - y0;
        unsigned char* out = host.bytes.data() + std::size_t(y) * host.rowBytes;
        for (int x = 0; x < w; ++x) {
            const double fx = std::max(0.0, (x + 0.5) * photo.width / w - 0.5);
            const int x0 = std::min(int(fx), photo.width - 1), x1 = std::min(x0 + 1, photo.width - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) { return double(photo.row(yy)[3 * xx + c]); };
                // The weights are non-negative and add up to 1, so the result stays within 0..255
                // and needs no clamp before it is narrowed.
                const double v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) +
                                 (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
                if (type == 1) {
                    out[3 * x + c] = static_cast<unsigned char>(std::lround(v));
                } else {
                    // The factor 128 takes 255 to 32640, just under the 32768 that stands for full
                    // scale.
                    const std::uint16_t s = static_cast<std::uint16_t>(std::lround(v * 128.0));
                    // Six bytes per pixel and two per channel; memcpy stores the sample in native
                    // byte order without treating the byte buffer as an array of shorts.
                    std::memcpy(out + 6 * (x + 0) + 2 * c, &s, 2);
                }
            }
        }
    }
    return host;
}

// A ramp from 40 to just under 160, a step of 60 right of column 400 and a ripple of 20 either
// way. The extremes are about 20 and 239, so the cast to a byte cannot overflow.
zvtest::Image8 syntheticPhoto()
{
    zvtest::Image8 img(800, 600, 3);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            for (int c = 0; c < 3; ++c)
                img.row(y)[3 * x + c] = static_cast<std::uint8_t>(
                    40 + 120 * x / 800 + (x > 400 ? 60 : 0) + 20 * std::sin(0.2 * y + 0.7 * c + 0.05 * x));
    return img;
}

// The owner's planes for a w x h image.
struct Owner {
    // d works on raw pointers into storage, so the two belong together: storage must not be
    // resized after construction, and an Owner is handed on by reference because a copy's d would
    // still point at the first one's planes.
    CDetails d;
    std::vector<short> storage;
    Owner(int w, int h)
    {
        // The planes carry a margin on all four sides, so a plane is wider and taller than the
        // image by twice kMargin.
        const int pw = w + 2 * CDetails::kMargin, ph = h + 2 * CDetails::kMargin;
        storage.resize(std::size_t(pw) * ph * CDetails::kPlanes);
        d.width = w;
        d.height = h;
        // In bytes: two for each short.
        d.planeStep = pw * 2;
        // The planes lie one behind the other in the single buffer, plane i starting i * pw * ph
        // samples in.
        for (int i = 0; i < CDetails::kPlanes; ++i)
            d.planes[i] = storage.data() + std::size_t(i) * pw * ph;
        for (int i = 0; i < 3; ++i) {
            d.layerBoost[i] = 1.5f;
            d.layerScale[i] = 0.3f;
        }
    }
};

// Time of the last colour-conversion report.
struct Clock {
    std::chrono::steady_clock::time_point start;
    // Overwritten by each report up to the limit in the callback, so the last of them leaves the
    // time at which the colour split ended.
    double colourSplit = 0.0;
    bool stopped = false;  // the recombination reports through the same callback
    // Static, so that it can be passed as a plain function pointer; the Clock itself arrives
    // through user.
    static int callback(int done, int, void* user)
    {
        auto* c = static_cast<Clock*>(user);
        // Reports above 5000 belong to the smoothings and leave the figure alone.
        if (!c->stopped && done <= 5000)
            c->colourSplit = seconds(c->start);
        return 1;
    }
};

// The strong setting; without sharpening, or with every control neutral.
enum class Setting { Strong, NoSharpening, Neutral };

// Needs an Owner that has been through decompose, and writes its result into out. It may be called
// again on the same Owner with another setting, as main does, and it returns the code of
// procResult unchanged.
int recombine(Owner& o, Host& out, Setting setting = Setting::Strong)
{
    const float amount[3] = {0.8f, 0.6f, 0.4f}, power[3] = {0.2f, 0.2f, 0.0f}, none[3] = {0, 0, 0};
    HostImage rec = out.record();
    DetailRegion region{0, 0, out.w, out.h, 1};
    if (setting == Setting::Neutral)
        return o.d.procResult(&rec, &region, none, none, none, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The iteration count is the sole difference between Strong and NoSharpening, so the gap
    // between their times is the cost of the sharpening.
    const int iterations = setting == Setting::Strong ? 10 : 0;
    return o.d.procResult(&rec, &region, amount, power, none, 0.05f, 0.2f, 0.3f, -0.2f, 0.2f, 0.0f, 0.0f, 0.8f,
                          iterations);
}

// Relative residual |b - A x| / |b| of the stored upper-triangle system.
double relativeResidual(int n, const std::vector<double>& a, const std::vector<int>& ia, const std::vector<int>& ja,
                        const std::vector<double>& b, const std::vector<double>& x)
{
    // Starts from b and takes the products away entry by entry, so r ends as b - A x.
    std::vector<double> r(b);
    // Row starts and columns count from 1, hence the subtractions: with ia[0] = 1 and ia[1] = 4,
    // row 0 owns entries 0, 1 and 2.
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            r[i] -= a[k] * x[j];
            // Just the upper triangle is stored, so an off-diagonal entry also acts for its mirror
            // image below; the diagonal must be applied once.
            if (j != i)
                r[j] -= a[k] * x[i];
        }
    double rn = 0, bn = 0;
    for (int i = 0; i < n; ++i) {
        rn += r[i] * r[i];
        bn += b[i] * b[i];
    }
    // Relative to the length of b, which therefore must not be all zero.
    return std::sqrt(rn / bn);
}

// One block of the half-resolution luminance: the direct single-precision
// solve against the conjugate gradient run to the same residual.
void directAgainstIterative(const Owner& o, int block, float lambda, float alpha)
{
    // The padded row length, which must agree with the layout that Owner builds.
    const int pw = o.d.width + 2 * CDetails::kMargin;
    const int n = block * block;
    std::vector<double> f(n), g(n);
    for (int y = 0; y < block; ++y)
        for (int x = 0; x < block; ++x) {
            // Every second luminance sample from the middle of the image
            // (planes 0..3 add up to it), as the half-resolution level holds.
            const std::size_t at =
                std::size_t(o.d.height / 2 + 2 * y) * pw + std::size_t(o.d.width / 2 + 2 * x);
            // An int, because four shorts can add up to 131068.
            int sum = 0;
            for (int p = 0; p < 4; ++p)
                sum += o.d.planes[p][at];
            f[std::size_t(y) * block + x] = std::min(std::max(sum / 32768.0, 0.0), 1.0);
            // Squeezes 0..1 into 0.1..0.9 before the logarithm so that black stays finite: black
            // gives about -2.30 and white about -0.11.
            g[std::size_t(y) * block + x] = std::log(f[std::size_t(y) * block + x] * 0.8 + 0.1);
        }
    // Iterative system (double), as the smoothing builds it.
    CWLSFilter64f it;
    std::vector<double> x0(f);
    // Called for the system it leaves behind in the filter, which is read out next; the smoothed
    // x0 itself is not used.
    it.solve(f.data(), x0.data(), block, block, g.data(), lambda, alpha, 1);
    const auto a = it.values();
    const auto ia = it.rowStarts();
    const auto ja = it.columns();

    // Direct: single precision, exponent alpha itself, so use alpha's integer
    // part to solve the same operator.
    CWLSFilter32f direct;
    // The direct solver replaces img with its solution, so it gets a copy and f remains the
    // right-hand side for the residuals.
    std::vector<float> img(f.begin(), f.end()), gf(g.begin(), g.end());
    auto t0 = std::chrono::steady_clock::now();
    direct.solve(img.data(), block, block, gf.data(), false, lambda, std::trunc(alpha));
    const double directS = seconds(t0);
    // Measured with the matrix of the iterative solver and in double precision, so both solutions
    // are judged by the same yardstick.
    const double directRes = relativeResidual(n, a, ia, ja, f, std::vector<double>(img.begin(), img.end()));

    std::vector<double> x(f), work(4 * std::size_t(n));
    t0 = std::chrono::steady_clock::now();
    // The tolerance is a ratio of squared residuals, target over start, where the start is x = f.
    // If the direct solve reached 1e-6 and f itself has 0.5, the ratio is 2e-6 and the tolerance
    // 4e-12. The limit of 100000 iterations is there so that the tolerance decides when to stop.
    const int iters = solveIterativeRci(n, a.data(), ia.data(), ja.data(), f.data(), x.data(),
                                        directRes * directRes / (relativeResidual(n, a, ia, ja, f, f) *
                                                                 relativeResidual(n, a, ia, ja, f, f)),
                                        work.data(), 100000);
    const double iterS = seconds(t0);
    const double iterRes = relativeResidual(n, a, ia, ja, f, x);
    std::printf("  %dx%d block (%d variables), lambda %.3f: direct %.1f ms (residual %.2e); conjugate gradient "
                "%.1f ms, %d iterations (residual %.2e); direct / iterative %.2f\n",
                block, block, n, lambda, directS * 1e3, directRes, iterS * 1e3, iters, iterRes, directS / iterS);
    // The 30 iterations the smoothing actually runs.
    std::vector<double> x30(f);
    // Starts again from f, not from the solution just found, or the 30 iterations would have
    // nothing left to do.
    t0 = std::chrono::steady_clock::now();
    solveIterativeRci(n, a.data(), ia.data(), ja.data(), f.data(), x30.data(), 1e-5, work.data(), 30);
    std::printf("  the smoothing's 30 iterations: %.1f ms (residual %.2e)\n", seconds(t0) * 1e3,
                relativeResidual(n, a, ia, ja, f, x30));
}

// Runs the photo at its own size as an 8-bit image through an Owner of its own, so the large
// planes in main are not touched. The time covers both stages and the copy of the input between
// them.
void comparisonImages(const zvtest::Image8& photo, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    Host in = hostFrom(photo, photo.width, photo.height, 1);
    Owner o(photo.width, photo.height);
    DetailCallbacks cb{nullptr, nullptr, nullptr, nullptr, nullptr};
    HostImage rec = in.record();
    const auto t0 = std::chrono::steady_clock::now();
    // Any result other than kDone ends the comparison before an image is written.
    if (o.d.decompose(&cb, &rec, kLambda, kAlpha, kBlock, kOverlap) != CDetails::kDone) {
        std::printf("decompose failed\n");
        return;
    }
    // Copying the input gives the output the same type, size and row length.
    Host out = in;
    recombine(o, out);
    const double s = seconds(t0);
    zvtest::Image8 a(photo.width, photo.height, 3), b(photo.width, photo.height, 3);
    for (int y = 0; y < photo.height; ++y) {
        std::memcpy(a.row(y), in.bytes.data() + std::size_t(y) * in.rowBytes, a.step());
        std::memcpy(b.row(y), out.bytes.data() + std::size_t(y) * out.rowBytes, b.step());
    }
    zvtest::writePng(folder + "/details_input.png", a);
    zvtest::writePng(folder + "/details_ours.png", b);
    // The PSNR here tells how much the enhancement changed the picture, so a lower figure means a
    // stronger effect and not a worse result.
    std::printf("\n%dx%d photo, 8-bit: decomposition + recombination %.3f s; PSNR against the input %.2f dB; "
                "written to %s\n",
                photo.width, photo.height, s, zvtest::psnr(a, b), folder.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    zvtest::Image8 photo;
    const std::string path = std::string(ZV_SHARED_DATA_DIR "/denoise/clean/GT02.png");
    std::string error;
    // A photo that cannot be read does not stop the benchmark; the reason is printed and the
    // synthetic picture takes its place.
    if (!zvtest::readPng(path, 3, photo, &error)) {
        std::printf("(%s: %s; using a synthetic picture)\n", path.c_str(), error.c_str());
        photo = syntheticPhoto();
    }
    std::printf("detail enhancement, %dx%d 16-bit host image up-scaled from a %dx%d photo; %d threads; blocks "
                "%d; lambda %.2f %.2f %.2f, alpha %.1f\n",
                kWidth, kHeight, photo.width, photo.height, omp_get_max_threads(), kBlock, kLambda[0], kLambda[1],
                kLambda[2], kAlpha[0]);
    Host host = hostFrom(photo, kWidth, kHeight, 3);
    Owner o(kWidth, kHeight);
    // By now the host image is filled and the planes have been zeroed by resize, so their pages
    // are in use and count in this figure.
    const double baseMiB = peakMiB();

    Clock clock;
    DetailCallbacks cb{nullptr, nullptr, nullptr, &Clock::callback, &clock};
    HostImage rec = host.record();
    // Set right before the call, since the callback measures the colour split from this moment.
    clock.start = std::chrono::steady_clock::now();
    const int r = o.d.decompose(&cb, &rec, kLambda, kAlpha, kBlock, kOverlap);
    const double decomposeS = seconds(clock.start);
    // Freezes the colour-split time; the recombination's own low counts would otherwise overwrite
    // it.
    clock.stopped = true;
    // The output buffer is made before the clock starts, so its allocation is not charged to the
    // recombination.
    Host out = host;
    auto t0 = std::chrono::steady_clock::now();
    const int rr = recombine(o, out);
    const double recombineS = seconds(t0);
    std::printf("decompose %d, recombine %d\n", r, rr);
    // The smoothing time is what remains of the decomposition after the split: 3.0 s in all with a
    // split of 0.4 s leaves 2.6 s.
    std::printf("whole run: %.2f s (decomposition %.2f s: colour split %.2f s, three smoothings in parallel "
                "%.2f s incl. subtraction; recombination %.2f s)\n",
                decomposeS + recombineS, decomposeS, clock.colourSplit, decomposeS - clock.colourSplit,
                recombineS);
    std::printf("peak memory %.0f MiB (input, output and six planes %.0f MiB of it)\n", peakMiB(), baseMiB);
    // Both settings reuse the one decomposition and write over the same output.
    for (Setting setting : {Setting::NoSharpening, Setting::Neutral}) {
        t0 = std::chrono::steady_clock::now();
        recombine(o, out, setting);
        std::printf("recombination %s: %.2f s\n",
                    setting == Setting::Neutral ? "with neutral controls" : "without sharpening", seconds(t0));
    }

    // Each smoothing alone (after the decomposition: its inputs are plane 0,
    // which now holds the finest layer; the timing is what matters).
    const int halfW = (kWidth + 96 + 1) / 2, halfH = (kHeight + 96 + 1) / 2;
    std::printf("smoothings run alone, with all threads for their inner loops:\n");
    // A row pairs a member function with the index of its lambda, alpha and overlap. The systems
    // text is for printing alone and does not set the iteration counts.
    struct Scale { const char* name; int (CDetails::*run)(int, int, float, float, float); int i; const char* systems; };
    const Scale scales[3] = {
        {"S1", &CDetails::comL1, 0, "half resolution, 30 CG iterations"},
        {"S2", &CDetails::comL2, 1, "half resolution (cross median), 30 CG iterations"},
        {"S3", &CDetails::comL3, 2, "quarter resolution 35 + half resolution 15 CG iterations"},
    };
    for (const auto& s : scales) {
        // Cleared before each scale, so that a flag left over from an earlier run is not carried
        // into this one.
        o.d.cancelled = 0;
        t0 = std::chrono::steady_clock::now();
        (o.d.*s.run)(kBlock, 30000, kLambda[s.i], kAlpha[s.i], kOverlap[s.i]);
        // The half-resolution level is 4097 / 2 = 2048 by 3097 / 2 = 1548, and a block of 256 x
        // 256 has 65,536 variables.
        std::printf("  %s: %.2f s; %s, Jacobi CG on %dx%d blocks (%d variables each) over a %dx%d level\n", s.name,
                    seconds(t0), s.systems, kBlock, kBlock, kBlock * kBlock, halfW, halfH);
    }
    {
        // Pyramid cost on the padded plane size: build two levels over the
        // base layer, bring both back into a scratch plane.
        std::vector<unsigned short> scratch(std::size_t(kWidth + 96) * (kHeight + 96));
        // Wraps the existing plane without copying it. The 96 added to both sides has to match the
        // margins of the Owner's planes, or the rows would be read askew.
        GIMG<unsigned short> luma(kWidth + 96, kHeight + 96, reinterpret_cast<unsigned short*>(o.d.planes[3]),
                                  o.d.planeStep);
        GIMG<unsigned short> layer(kWidth + 96, kHeight + 96, scratch.data(), (kWidth + 96) * 2);
        CDetailPyr pyr;
        t0 = std::chrono::steady_clock::now();
        pyr.build(&luma, &layer, 2);
        const double buildS = seconds(t0);
        t0 = std::chrono::steady_clock::now();
        // Goes from the coarser level to the finer one, the reverse of the build.
        pyr.upLevel(2);
        pyr.upLevel(1);
        std::printf("pyramid: build of two levels %.3f s, two guided up-samplings %.3f s\n", buildS, seconds(t0));
    }
    std::printf("direct (sparse Cholesky, single precision) against iterative (Jacobi CG, double) on one "
                "half-resolution block:\n");
    // Compares the weakest and the strongest lambda, 0.5 / 3.5 = 0.143 and 4 / 3.5 = 1.143, on the
    // same block. The samples come from the planes as the runs above have left them.
    directAgainstIterative(o, kBlock, kLambda[0] / 3.5f, kAlpha[0]);
    directAgainstIterative(o, kBlock, kLambda[2] / 3.5f, kAlpha[2]);
    std::printf("peak memory at the end %.0f MiB\n", peakMiB());

    // Comes after the last memory reading, so the buffers of the comparison do not raise the
    // printed peak.
    if (argc > 1)
        comparisonImages(photo, argv[1]);
    return 0;
}
