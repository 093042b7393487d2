/*
 * Smooths a rectangular region of 8-bit images while keeping edges, by averaging samples that are
 * near and similar to a current estimate. The output buffer holds that estimate on entry: each
 * kernel reads a pixel's old output value, weighs the source samples against it and writes the
 * mean back. The single-pass functions check the region, then build the window and tables and run
 * a kernel. The denoising functions set up an estimate, optionally by a directional median, and
 * repeat the smoothing with falling thresholds, taking samples from unsmoothed data in each pass.
 * A refused call returns 0 before writing anything.
 */
#include "kplib/src/susan_smoothing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "kplib/src/row_access.h"
#include "kplib/src/susan_tables.h"
#include "kplib/src/susan_work.h"

namespace kp {
namespace {

using susan_work::pixelsOf;
using susan_work::workBuffer;

// Geometry of an interleaved 8-bit raster: elements per row and per pixel.
struct Layout {
    // Offsets count samples, not pixels: with 10 pixels of 3 channels per row, pixel (2, 1) starts
    // at 1 * 30 + 2 * 3 = 36. The row length is wide because W times the channels or frames may
    // pass the int range.
    std::ptrdiff_t rowElems;
    int pixelElems;
    std::ptrdiff_t at(int x, int y) const { return y * rowElems + std::ptrdiff_t{x} * pixelElems; }
};

// The region covers columns x0 .. x0 + cols - 1 and the rows likewise.
struct Region {
    int x0, y0, cols, rows;
};

// In 64 bits: a region near INT_MAX must not wrap through the check.
bool regionFits(int W, int H, const Region& g, int R)
{
    using Wide = long long;
    // A margin of R on every side lets the kernels read whole windows with no bounds test. With W
    // = 20, R = 2 and x0 = 2, cols may be at most 16. An empty region passes if its origin keeps
    // the margin.
    return g.cols >= 0 && g.rows >= 0 && 2 * R + 1 <= W && 2 * R + 1 <= H && g.x0 >= R && g.y0 >= R &&
           Wide{W} - g.x0 - g.cols >= R && Wide{H} - g.y0 - g.rows >= R;
}

// The plane weights of the n-plane smoothing: finite and at most 2^16 in
// size, so that n weighted window sums (each below 2^31) stay far inside
// the 64-bit totals.
bool planeWeightsFit(const float* w, int n)
{
    if (w == nullptr)
        return false;
    // Written as a negated comparison so that a weight that is not a number is refused as well.
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(w[k]) <= 65536.0f))
            return false;
    return true;
}

// Window positions with a non-zero spatial weight.
struct Tap {
    // The offset is in samples of the layout the list was built for, so a list works only with
    // sources of that same layout.
    std::ptrdiff_t offset;
    int weight;
};

std::vector<Tap> windowTaps(float sigma, int R, const Layout& layout)
{
    const std::vector<int> mask = susanSpatialMask(sigma, R);
    std::vector<Tap> taps;
    const int side = 2 * R + 1;
    // Positions of weight 0 are dropped here once, which saves work at each pixel, above all when
    // R was chosen for a larger sigma than this one.
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx)
            if (const int s = mask[(dy + R) * side + dx + R])
                taps.push_back(Tap{dy * layout.rowElems + std::ptrdiff_t{dx} * layout.pixelElems, s});
    return taps;
}

// The kernels overwrite the image while neighbouring windows still need its old samples, so the
// callers read those from this copy.
std::vector<std::uint8_t> workingCopy(const std::uint8_t* src, std::size_t count)
{
    std::vector<std::uint8_t> copy = workBuffer<std::uint8_t>(count);
    std::copy(src, src + count, copy.begin());
    return copy;
}

// Rows may run at the same time, so the body must write only to its own row. The end y0 + rows is
// formed in int, which the callers' region checks keep in range.
template <class Body>
void forRegionRows(const Region& g, Body body)
{
#pragma omp parallel for schedule(static) if (isLargeWork(g.cols, g.rows))
    for (int y = g.y0; y < g.y0 + g.rows; ++y)
        body(y);
}

// One channel: dst sample = sum w v / sum w over the windows of every source
// (same layout), w = spatial weight * similarity to the estimate.
void smoothChannel(const std::uint8_t* const* sources, int nSources, const Layout& src, std::uint8_t* dst,
                   const Layout& out, const Region& g, const std::vector<Tap>& taps,
                   const SusanBrightnessTable& table)
{
    forRegionRows(g, [&](int y) {
        for (int x = g.x0; x < g.x0 + g.cols; ++x) {
            // Similarity is measured against the output's present value, not the source's centre
            // sample, so dst must be filled before the call. The sources must not be dst itself,
            // or windows would mix old and smoothed samples.
            std::uint8_t& centre = dst[out.at(x, y)];
            const int c = centre;
            std::int64_t A = 0, T = 0;
            for (int s = 0; s < nSources; ++s) {
                const std::uint8_t* p = sources[s] + src.at(x, y);
                std::int32_t a = 0, t = 0;  // one window: at most 169 * 10000 * 255
                for (const Tap& tap : taps) {
                    const int v = p[tap.offset];
                    const int w = tap.weight * table(c - v);
                    a += w;
                    t += w * v;
                }
                // One window fits in 32 bits, but the number of sources has no such bound, so the
                // totals are 64-bit.
                A += a;
                T += t;
            }
            // With no similar sample the estimate stays. Otherwise, weights 10000 on value 100 and
            // 1000 on value 130 give 1130000 / 11000 = 102.
            if (A != 0)
                centre = static_cast<std::uint8_t>(T / A);
        }
    });
}

// Channels 1 and 2 weighted by channel 0's similarity: guides point at
// channel 0 of each source, dst at channel 0 of the output.
void smoothGuidedChroma(const std::uint8_t* const* guides, int nSources, const Layout& src, std::uint8_t* dst,
                        const Layout& out, const Region& g, const std::vector<Tap>& taps,
                        const SusanBrightnessTable& table)
{
    forRegionRows(g, [&](int y) {
        for (int x = g.x0; x < g.x0 + g.cols; ++x) {
            std::uint8_t* centre = dst + out.at(x, y);
            // Only channel 0 of the output is the estimate; it is read here and left unchanged,
            // while the old values of channels 1 and 2 play no part in the weights.
            const int c = centre[0];
            std::int64_t A = 0, T1 = 0, T2 = 0;
            for (int s = 0; s < nSources; ++s) {
                const std::uint8_t* p = guides[s] + src.at(x, y);
                std::int32_t a = 0, t1 = 0, t2 = 0;
                for (const Tap& tap : taps) {
                    const std::uint8_t* q = p + tap.offset;
                    // One weight from channel 0 serves both other channels, so they are averaged
                    // over the same samples and blend only where channel 0 is similar.
                    const int w = tap.weight * table(c - q[0]);
                    a += w;
                    t1 += w * q[1];
                    t2 += w * q[2];
                }
                A += a;
                T1 += t1;
                T2 += t2;
            }
            if (A != 0) {
                centre[1] = static_cast<std::uint8_t>(T1 / A);
                centre[2] = static_cast<std::uint8_t>(T2 / A);
            }
        }
    });
}

// The independent-channel pass over interleaved channels of one or more
// sources (sources[s] points at sample 0 of source s).
void smoothChannels(const std::uint8_t* const* sources, int nSources, const Layout& src, std::uint8_t* dst,
                    const Layout& out, int channels, const Region& g, int R, const int* t, const float* sigma)
{
    std::vector<const std::uint8_t*> channelSources(static_cast<std::size_t>(nSources));
    for (int c = 0; c < channels; ++c) {
        // Each channel has its own sigma and threshold but shares the radius R. A step in the list
        // is a whole number of pixels, so shifting the start by c keeps every read in channel c.
        const std::vector<Tap> taps = windowTaps(sigma[c], R, src);
        const SusanBrightnessTable table(t[c], 2);
        for (int s = 0; s < nSources; ++s)
            channelSources[s] = sources[s] + c;
        smoothChannel(channelSources.data(), nSources, src, dst + c, out, g, taps, table);
    }
}

// Channel 0 with (t[0], sigma[0]); with chroma, channels 1 and 2 guided by
// channel 0 with (t[1], sigma[1]). The chroma goes first: it needs channel
// 0's estimate before this pass changes it.
void smoothLumaGuided(const std::uint8_t* const* sources, int nSources, const Layout& src, std::uint8_t* dst,
                      const Layout& out, const Region& g, int R, const int* t, const float* sigma, bool chroma)
{
    if (chroma)
        smoothGuidedChroma(sources, nSources, src, dst, out, g, windowTaps(sigma[1], R, src),
                           SusanBrightnessTable(t[1], 2));
    smoothChannel(sources, nSources, src, dst, out, g, windowTaps(sigma[0], R, src), SusanBrightnessTable(t[0], 2));
}

// For 5, 9, 7: the smaller of the first two is 5, the larger, 9, is cut to 7, and the greater of 5
// and 7 is 7.
inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Needs src and dst to be different buffers, since each result reads neighbours that would
// otherwise already be filtered.
void directionalMedian(const std::uint8_t* src, std::uint8_t* dst, const Layout& layout, int channels,
                       const Region& g)
{
    forRegionRows(g, [&](int y) {
        for (int x = g.x0; x < g.x0 + g.cols; ++x)
            for (int c = 0; c < channels; ++c) {
                const std::ptrdiff_t i = layout.at(x, y) + c;
                const int ctr = src[i];
                const int l = src[i - layout.pixelElems], r = src[i + layout.pixelElems];
                const int u = src[i - layout.rowElems], d = src[i + layout.rowElems];
                const int h = median3(l, ctr, r), v = median3(u, ctr, d);
                // Distances to the median add up to the spread of the three samples, so dh and dv
                // tell how uneven each direction is.
                const int dh = std::abs(h - l) + std::abs(h - ctr) + std::abs(h - r);
                const int dv = std::abs(v - u) + std::abs(v - ctr) + std::abs(v - d);
                // The smoother direction wins, and a tie goes to the horizontal. On a bright
                // vertical line with 10, 200, 12 across and 198, 200, 205 along it, the spreads
                // are 190 and 7, so 200 is kept rather than 12.
                dst[i] = static_cast<std::uint8_t>(dh > dv ? v : h);
            }
    });
}

// Runs `pass(thresholds, isLast)` passes times (at least once), decaying the
// local thresholds after every pass.
template <class Pass>
void runPasses(int passes, int* t, int count, Pass pass)
{
    const int n = std::max(passes, 1);
    // The factor is chosen so that the last pass runs at about three quarters of the first
    // threshold. With 3 passes it is 0.866, and 20 becomes 17 and then 14 as fractions are
    // dropped. A single pass has no decay, and its exponent would divide by 0.
    const double f = n >= 2 ? std::pow(0.75, 1.0 / (n - 1)) : 1.0;
    for (int k = 0; k < n; ++k) {
        // The pass sees the thresholds before they decay. They change in the array handed in, so
        // callers pass a copy of their own.
        pass(t, k == n - 1);
        for (int c = 0; c < count; ++c)
            t[c] = static_cast<int>(t[c] * f);
    }
}

// The stand-alone prefilter has no image height: a non-empty region needs a
// one-pixel margin inside the row width and at the top, and its far rows
// must stay countable in an int. In 64 bits, so that a region near INT_MAX
// cannot wrap past the check.
bool prefilterRegionFits(int W, const Region& g)
{
    using Wide = long long;
    // The median reads one sample beyond the region on each side, so with W = 10 and x0 = 1, cols
    // may be at most 8.
    return g.x0 >= 1 && g.y0 >= 1 && Wide{g.x0} + g.cols + 1 <= W && Wide{g.y0} + g.rows + 1 <= INT_MAX;
}

// An empty or negative region reads and writes nothing, wherever it lies.
bool emptyRegion(const Region& g) { return g.cols <= 0 || g.rows <= 0; }

}  // namespace

// --- one plane ------------------------------------------------------------------

int susan_smoothing_8uC1(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, float sigma,
                         int cols, int rows, int t)
{
    const Region g{x0, y0, cols, rows};
    const int R = susan_mask_radius(sigma);
    // The radius follows from sigma, so a larger sigma demands a wider margin and can turn an
    // accepted region into a refused one.
    if (!regionFits(W, H, g, R))
        return 0;
    const Layout layout{W, 1};
    // Source and output share one layout here, and dst must already hold the estimate to compare
    // with.
    smoothChannel(&src, 1, layout, dst, layout, g, windowTaps(sigma, R, layout), SusanBrightnessTable(t, 2));
    return 1;
}

int susan_denoise_8uC1(std::uint8_t* image, int W, int H, int x0, int y0, int cols, float sigma, int rows, int t,
                       int passes, int prefilter)
{
    const Region g{x0, y0, cols, rows};
    if (!regionFits(W, H, g, susan_mask_radius(sigma)))
        return 0;
    // The copy keeps the original samples for all passes. Each pass averages these again, and only
    // the estimate in the image improves, so blur does not build up from pass to pass.
    const std::vector<std::uint8_t> copy = workingCopy(image, pixelsOf(W, H));
    if (prefilter)
        directionalMedian(copy.data(), image, Layout{W, 1}, 1, g);
    runPasses(passes, &t, 1, [&](const int* th, bool) {
        // The result needs no test, as the same region and sigma were accepted above.
        susan_smoothing_8uC1(copy.data(), image, W, H, x0, y0, sigma, cols, rows, th[0]);
    });
    return 1;
}

// --- n interleaved channels ---------------------------------------------------------

int susan_smoothing_8uCn(const std::uint8_t* src, std::uint8_t* dst, int n, int W, int H, int x0, int y0, int cols,
                         int rows, const int* t, const float* sigma)
{
    if (n < 1 || n > 4)
        return 0;
    const Region g{x0, y0, cols, rows};
    // The widest channel sets the radius for all, so one region check covers every channel.
    const int R = susan_max_mask_radius(sigma, n);
    if (!regionFits(W, H, g, R))
        return 0;
    const Layout layout{std::ptrdiff_t{W} * n, n};
    smoothChannels(&src, 1, layout, dst, layout, n, g, R, t, sigma);
    return 1;
}

int susan_denoise_8uCn(std::uint8_t* image, int n, int W, int H, int x0, int y0, int cols, int rows, const int* t,
                       const float* sigma, int passes, int prefilter)
{
    // The limit on n also keeps the threshold copy below within its four entries.
    if (n < 1 || n > 4 || !regionFits(W, H, Region{x0, y0, cols, rows}, susan_max_mask_radius(sigma, n)))
        return 0;
    const std::vector<std::uint8_t> copy = workingCopy(image, pixelsOf(W, H) * n);
    if (prefilter)
        directionalMedian(copy.data(), image, Layout{std::ptrdiff_t{W} * n, n}, n, Region{x0, y0, cols, rows});
    int th[4];
    // The passes lower their thresholds, so they work on a copy and the caller's array stays as it
    // was.
    std::copy(t, t + n, th);
    runPasses(passes, th, n, [&](const int* pt, bool) {
        susan_smoothing_8uCn(copy.data(), image, n, W, H, x0, y0, cols, rows, pt, sigma);
    });
    return 1;
}

// --- three channels, chroma guided by channel 0 ------------------------------------------

int susan_smoothing_8uC3Y(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, int cols,
                          int rows, const int t[3], const float sigma[3], int mode)
{
    const Region g{x0, y0, cols, rows};
    // All three sigmas count towards the radius, and so towards the margin, even when only channel
    // 0 is smoothed.
    const int R = susan_max_mask_radius(sigma, 3);
    if (!regionFits(W, H, g, R))
        return 0;
    const Layout layout{std::ptrdiff_t{W} * 3, 3};
    // Mode 0 smooths all three channels; any other mode changes channel 0 alone.
    smoothLumaGuided(&src, 1, layout, dst, layout, g, R, t, sigma, mode == 0);
    return 1;
}

int susan_smoothing_8uC3(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, int cols,
                         int rows, const int t[3], const float sigma[3])
{
    return susan_smoothing_8uCn(src, dst, 3, W, H, x0, y0, cols, rows, t, sigma);
}

int susan_denoise_8uC3(std::uint8_t* image, int W, int H, int x0, int y0, int cols, int rows, const int t[3],
                       const float sigma[3], int passes, int prefilter)
{
    const Region g{x0, y0, cols, rows};
    if (!regionFits(W, H, g, susan_max_mask_radius(sigma, 3)))
        return 0;
    const std::vector<std::uint8_t> copy = workingCopy(image, pixelsOf(W, H) * 3);
    if (prefilter)
        directionalMedian(copy.data(), image, Layout{std::ptrdiff_t{W} * 3, 3}, 3, g);
    int th[3] = {t[0], t[1], t[2]};
    // Channels 1 and 2 wait for the last pass. Their averages come from the copy and depend on the
    // passes only through channel 0, so an earlier result would be replaced anyway.
    runPasses(passes, th, 3, [&](const int* pt, bool last) {
        susan_smoothing_8uC3Y(copy.data(), image, W, H, x0, y0, cols, rows, pt, sigma, last ? 0 : 1);
    });
    return 1;
}

// --- N frames ----------------------------------------------------------------------------------

namespace {

// A pixel's 3N samples are counted in an int, as the layout holds them; that
// also keeps a row of the frames (3 W N samples) below 2^62.
bool frameSamplesFit(int N) { return N <= INT_MAX / 3; }

// Averages over all N frames into one packed image. The output must hold an estimate on entry, and
// its region is checked with the same margin as the frames.
int smoothAllFrames(const std::uint8_t* frames, std::uint8_t* output, int W, int H, int N, const Region& g,
                    const int t[3], const float sigma[3], bool guided)
{
    if (N < 2)
        return 0;
    const int R = susan_max_mask_radius(sigma, 3);
    if (!regionFits(W, H, g, R) || !frameSamplesFit(N))
        return 0;
    // The frames are interleaved pixel by pixel: all N versions of a pixel lie side by side, 3
    // samples each. With W = 10 and N = 4, frame 1 of pixel (2, 1) starts at 12 * 12 + 3 = 147.
    const Layout src{std::ptrdiff_t{W} * N * 3, 3 * N};
    const Layout out{std::ptrdiff_t{W} * 3, 3};
    std::vector<const std::uint8_t*> sources = workBuffer<const std::uint8_t*>(static_cast<std::size_t>(N));
    // Every source is the same buffer shifted to its frame's first sample, so one layout and one
    // window list serve them all.
    for (int m = 0; m < N; ++m)
        sources[m] = frames + std::ptrdiff_t{3} * m;
    if (guided)
        smoothLumaGuided(sources.data(), N, src, output, out, g, R, t, sigma, true);
    else
        smoothChannels(sources.data(), N, src, output, out, 3, g, R, t, sigma);
    return 1;
}

}  // namespace

// Channel 0 decides the weights of all three channels here, with t[1] and sigma[1] used for
// channels 1 and 2.
int susan_smoothing_8uC3YFn(const std::uint8_t* frames, std::uint8_t* output, int W, int H, int N, int x0, int y0,
                            int cols, int rows, const int t[3], const float sigma[3])
{
    return smoothAllFrames(frames, output, W, H, N, Region{x0, y0, cols, rows}, t, sigma, true);
}

// Each channel is weighted by its own similarity, with its own threshold and sigma.
int susan_smoothing_8uC3Fn(const std::uint8_t* frames, std::uint8_t* output, int W, int H, int N, int x0, int y0,
                           int cols, int rows, const int t[3], const float sigma[3])
{
    return smoothAllFrames(frames, output, W, H, N, Region{x0, y0, cols, rows}, t, sigma, false);
}

int susan_denoise_8uC3Fn(std::uint8_t* output, const std::uint8_t* frames, int W, int H, int N, int x0, int y0,
                         int cols, int rows, int r, const int t[3], const float sigma[3], int passes,
                         std::uint8_t mode)
{
    const Region g{x0, y0, cols, rows};
    // The last pass needs two frames or more: refusing here keeps a call that
    // could not finish from writing the output.
    if (N < 2 || r < 0 || r >= N || !regionFits(W, H, g, susan_max_mask_radius(sigma, 3)) || !frameSamplesFit(N))
        return 0;
    // Holds frame r alone in packed form, so that the early passes can use the single-image
    // functions.
    std::vector<std::uint8_t> reference = workBuffer<std::uint8_t>(pixelsOf(W, H) * 3);
    const std::size_t pixels = pixelsOf(W, H);
    // Output and reference both start as frame r, the whole image and not just the region. With N
    // = 4 and r = 2, pixel 5 is read from sample (5 * 4 + 2) * 3 = 66.
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            output[3 * i + c] = reference[3 * i + c] = frames[(i * N + r) * 3 + c];
    // The low four bits of mode switch the prefilter on and the high four choose the weighting:
    // 0x11 means prefiltered and guided, 0x01 prefiltered with independent channels.
    if (mode & 0x0F)
        directionalMedian(reference.data(), output, Layout{std::ptrdiff_t{W} * 3, 3}, 3, g);
    const bool guided = (mode & 0xF0) == 0x10;
    int th[3] = {t[0], t[1], t[2]};
    // The early passes refine the estimate from frame r alone, at the cost of one frame. Only the
    // last pass reads all frames, comparing them with that refined estimate. With a single pass,
    // the estimate is frame r itself or its median.
    runPasses(passes, th, 3, [&](const int* pt, bool last) {
        if (last)
            smoothAllFrames(frames, output, W, H, N, g, pt, sigma, guided);
        else if (guided)
            susan_smoothing_8uC3Y(reference.data(), output, W, H, x0, y0, cols, rows, pt, sigma, 1);
        else
            susan_smoothing_8uC3(reference.data(), output, W, H, x0, y0, cols, rows, pt, sigma);
    });
    return 1;
}

// --- set of planes -------------------------------------------------------------------------------

int susan_smoothing_8uPn(const std::uint8_t* planes, std::uint8_t* work, int W, int H, int n, int x0, float sigma,
                         int y0, int cols, int rows, int t, const float* w)
{
    const Region g{x0, y0, cols, rows};
    const int R = susan_mask_radius(sigma);
    if (n <= 0 || !regionFits(W, H, g, R) || !planeWeightsFit(w, n))
        return 0;
    const Layout layout{W, 1};
    const std::vector<Tap> taps = windowTaps(sigma, R, layout);
    const SusanBrightnessTable table(t, 2);
    // Planes follow one another without gaps, so plane k starts k * W * H samples in.
    const std::size_t planeSize = pixelsOf(W, H);
    // float -> int of the weighted sums; the weights were checked, so each
    // product lies well inside 64 bits.
    const auto weighted = [](float v) { return static_cast<std::int64_t>(v); };
    forRegionRows(g, [&](int y) {
        for (int x = g.x0; x < g.x0 + g.cols; ++x) {
            std::uint8_t& centre = work[layout.at(x, y)];
            const int c = centre;
            std::int64_t A = 0, T = 0;
            for (int k = 0; k < n; ++k) {
                // All planes are compared with the one estimate in work, at the same position.
                const std::uint8_t* p = planes + k * planeSize + layout.at(x, y);
                std::int32_t a = 0, s = 0;
                for (const Tap& tap : taps) {
                    const int v = p[tap.offset];
                    const int wt = tap.weight * table(c - v);
                    a += wt;
                    s += wt * v;
                }
                // The plane weight applies to the whole window sum, and fractions are dropped
                // plane by plane. Both sums must be scaled alike, or the quotient would no longer
                // be a mean.
                A += weighted(static_cast<float>(a) * w[k]);
                T += weighted(w[k] * static_cast<float>(s));
            }
            // Negative plane weights can push the quotient out of range: with equal window sums,
            // weights 2 and -1 on values 200 and 50 give 350, which is cut to 255.
            if (A != 0)
                centre = static_cast<std::uint8_t>(std::clamp<std::int64_t>(T / A, 0, 255));
        }
    });
    return 1;
}

int susan_denoise_8uPn(std::uint8_t* planes, int W, int H, int n, int p, int x0, float sigma, int y0, int cols,
                       int rows, int t, const float* w, int passes, int prefilter)
{
    const Region g{x0, y0, cols, rows};
    // The plane index p is checked along with the rest before it is used to form an address.
    if (n <= 0 || p < 0 || p >= n || !regionFits(W, H, g, susan_mask_radius(sigma)) || !planeWeightsFit(w, n))
        return 0;
    const std::size_t planeSize = pixelsOf(W, H);
    // Plane p is one of the sources and also where the result goes, so it must stay unchanged
    // until the passes are done.
    std::uint8_t* reference = planes + p * planeSize;
    std::vector<std::uint8_t> work = workingCopy(reference, planeSize);
    if (prefilter)
        directionalMedian(reference, work.data(), Layout{W, 1}, 1, g);
    // Every pass reads the original planes and updates only work, which carries the estimate from
    // one pass to the next.
    runPasses(passes, &t, 1, [&](const int* th, bool) {
        susan_smoothing_8uPn(planes, work.data(), W, H, n, x0, sigma, y0, cols, rows, th[0], w);
    });
    // Copies the whole plane; outside the region work still equals the original, so only the
    // region changes.
    std::memcpy(reference, work.data(), planeSize);
    return 1;
}

// --- prefilter -----------------------------------------------------------------------------------

int directional_median_8uC1(const std::uint8_t* src, std::uint8_t* dst, int W, int x0, int y0, int cols, int rows)
{
    const Region g{x0, y0, cols, rows};
    // Tested before the margins, so an empty region succeeds even where its origin would be
    // refused.
    if (emptyRegion(g))
        return 1;
    if (!prefilterRegionFits(W, g))
        return 0;
    // Only samples inside the region are written; the rest of dst keeps what it held.
    directionalMedian(src, dst, Layout{W, 1}, 1, g);
    return 1;
}

int directional_median_8uCn(const std::uint8_t* src, std::uint8_t* dst, int n, int W, int x0, int y0, int cols,
                            int rows)
{
    const Region g{x0, y0, cols, rows};
    // The channel count is tested first, so a wrong n is refused even for an empty region.
    if (n < 1 || n > 4)
        return 0;
    if (emptyRegion(g))
        return 1;
    if (!prefilterRegionFits(W, g))
        return 0;
    // Each channel picks its own direction, so one pixel may take the horizontal median in one
    // channel and the vertical in another.
    directionalMedian(src, dst, Layout{std::ptrdiff_t{W} * n, n}, n, g);
    return 1;
}

}  // namespace kp
