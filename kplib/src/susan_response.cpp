/*
 * Measures how many neighbours resemble each pixel, turns small counts into a response map, and
 * smooths an image with the same similarity table. Both response functions clear the whole map and
 * then fill the interior, so borders and uniform areas read as 0. The smoothing copies the image
 * into a larger buffer with mirrored borders and reads only from there, which lets it write
 * results straight back into the image and run rows in parallel.
 */
#include "kplib/src/susan_response.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "kplib/src/row_access.h"
#include "kplib/src/susan_work.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

using susan_work::pixelsOf;
using susan_work::workBuffer;

// The mirrored image's rows and columns are counted in int.
bool enlargedSidesFit(int W, int H, int b)
{
    // The sums are made in 64 bits because W near INT_MAX plus 2b would wrap in int and pass the
    // check.
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    return std::int64_t{W} + 2 * std::int64_t{b} <= kIntMax && std::int64_t{H} + 2 * std::int64_t{b} <= kIntMax;
}

}  // namespace

SusanBrightnessTable make_brightness_table(int t, int form) { return SusanBrightnessTable(t, form); }

int usan_response_37(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g, int W,
                     int H)
{
    if (isImageOfNoPixels(W, H))
        return 1;
    // Later steps read neighbours in the border and pixels over the limit, neither of which the
    // loop below writes.
    std::fill(response, response + pixelsOf(W, H), 0);
    // The offsets depend on the row width, so they are worked out once per call and shared
    // read-only by the threads.
    std::ptrdiff_t offsets[37];
    for (int k = 0; k < 37; ++k)
        offsets[k] = std::ptrdiff_t{kUsanMask37[k].dy} * W + kUsanMask37[k].dx;
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    for (int y = 3; y < H - 3; ++y)
        for (int x = 3; x < W - 3; ++x) {
            const std::uint8_t* p = image + std::ptrdiff_t{y} * W + x;
            // Moves the table pointer to the centre's value, so that bp - v is the entry for the
            // difference c - v without an addition per neighbour.
            const std::uint8_t* bp = table.centre() + *p;
            // The centre counts as fully similar, 100, and is skipped in the loop. Ten neighbours
            // of similarity 100 give n = 1100, and with g = 1850 a response of 750.
            int n = 100;
            for (int k = 0; k < 37; ++k)
                if (k != kUsanCentre37)
                    n += *(bp - p[offsets[k]]);
            if (n <= g)
                response[std::ptrdiff_t{y} * W + x] = g - n;
        }
    return 1;
}

int usan_response_3x3(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int, int W, int H)
{
    // Leaves before H - 1 is formed, which would wrap for the smallest int.
    if (isImageOfNoPixels(W, H))
        return 1;
    std::fill(response, response + pixelsOf(W, H), 0);
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            const std::uint8_t* p = image + std::ptrdiff_t{y} * W + x;
            const std::uint8_t* bp = table.centre() + *p;
            int n = 100;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy)
                        n += *(bp - p[std::ptrdiff_t{dy} * W + dx]);
            // A uniform area has n = 900 and stays 0; three fully similar neighbours give n = 400
            // and a response of 330.
            if (n <= kUsanLimit3x3)
                response[std::ptrdiff_t{y} * W + x] = kUsanLimit3x3 - n;
        }
    return 1;
}

void int_to_uchar(const int* response, std::uint8_t* out, std::ptrdiff_t count)
{
    // With no values there would be no extremes to read below.
    if (count <= 0)
        return;
    const auto [lo, hi] = std::minmax_element(response, response + count);
    // In 64 bits, since the spread of two ints, and 255 times it, may pass the int range. With
    // extremes 0 and 1000 a response of 500 becomes 127500 / 1000 = 127.
    const std::int64_t low = *lo, range = static_cast<std::int64_t>(*hi) - *lo;
    if (range == 0) {  // nothing to stretch: a flat response gives a flat result
        std::fill(out, out + count, std::uint8_t{0});
        return;
    }
#pragma omp parallel for schedule(static) if (count >= kParallelPixels)
    for (std::ptrdiff_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(255 * (response[i] - low) / range);
}

std::uint8_t neighbour_median_8(const std::uint8_t* image, int y, int x, int W)
{
    const std::uint8_t* p = image + std::ptrdiff_t{y} * W + x;
    const std::ptrdiff_t w = W;  // w + 1 must not wrap at INT_MAX, nor -w at INT_MIN
    std::uint8_t v[8] = {p[-w - 1], p[-w], p[-w + 1], p[-1], p[1], p[w - 1], p[w], p[w + 1]};
    std::sort(v, v + 8);
    // The mean of the two middle values rounds down: 10 and 13 give 11.
    return static_cast<std::uint8_t>((v[3] + v[4]) >> 1);
}

void mirror_enlarge(const std::uint8_t* image, std::uint8_t* enlarged, int W, int H, int b)
{
    if (isImageOfNoPixels(W, H) || b < 0 || b > H || !enlargedSidesFit(W, H, b))
        return;
    const int EW = W + 2 * b;
    const auto row = [&](int i) { return enlarged + std::ptrdiff_t{i} * EW; };
    for (int i = 0; i < H; ++i)
        std::memcpy(row(i + b) + b, image + std::ptrdiff_t{i} * W, static_cast<std::size_t>(W));
    // With b = 2, buffer row 1 repeats image row 0 and buffer row 0 takes image row 1; the bottom
    // is filled likewise.
    for (int i = 0; i < b; ++i) {
        std::memcpy(row(b - 1 - i) + b, image + std::ptrdiff_t{i} * W, static_cast<std::size_t>(W));
        std::memcpy(row(H + b + i) + b, image + std::ptrdiff_t{H - 1 - i} * W, static_cast<std::size_t>(W));
    }
    // The sides come last and cover the added rows too, so the corners are mirrored from rows that
    // are already filled.
    for (int r = 0; r < H + 2 * b; ++r) {
        std::uint8_t* e = row(r);
        for (int i = 0; i < b; ++i) {
            e[b - 1 - i] = e[b + i];
            e[W + b + i] = e[W + b - 1 - i];
        }
    }
}

int susan_classic_smoothing(int threeByThree, std::uint8_t* image, int W, int H, const SusanBrightnessTable& table,
                            float dt)
{
    if (static_cast<double>(dt) > 15.0)
        return 0;
    // dt <= 15 bounds m above; below, trunc(1.5 dt) saturates, so a large
    // negative dt leaves m below 1 and is refused with the rest. A dt that is
    // not a number gives m = 1 and a mask of no weight: every pixel stays.
    const int m = threeByThree ? 1 : zvp::truncSaturate<int>(1.5 * static_cast<double>(dt)) + 1;
    // Every refusal comes before the first write to the image. The limit on 2m also keeps the
    // border no deeper than the image, as the mirroring needs.
    if (m < 1 || 2 * m >= W || 2 * m >= H || !enlargedSidesFit(W, H, m))
        return 0;
    const int EW = W + 2 * m;
    std::vector<std::uint8_t> enlarged = workBuffer<std::uint8_t>(pixelsOf(EW, H + 2 * m));
    mirror_enlarge(image, enlarged.data(), W, H, m);
    const std::uint8_t* src = enlarged.data();
    if (threeByThree) {
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint8_t* p = src + std::ptrdiff_t{y + 1} * EW + x + 1;
                const int c = *p;
                int A = 0, T = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) {
                            const int v = p[std::ptrdiff_t{dy} * EW + dx];
                            const int s = table(c - v);
                            A += s;
                            T += s * v;
                        }
                // With no similar neighbour the sum of weights is 0 and cannot divide, so the
                // median stands in; this replaces a lone speck by its surroundings.
                image[std::ptrdiff_t{y} * W + x] =
                    A != 0 ? static_cast<std::uint8_t>(T / A) : neighbour_median_8(src, y + 1, x + 1, EW);
            }
        return 1;
    }
    const int side = 2 * m + 1;
    std::vector<int> mask = workBuffer<int>(static_cast<std::size_t>(side) * side);
    const float denominator = -dt * dt;
    for (int dy = -m; dy <= m; ++dy)
        for (int dx = -m; dx <= m; ++dx) {
            const float e = static_cast<float>(dx * dx + dy * dy) / denominator;
            const double v = 100.0 * std::exp(static_cast<double>(e));
            // v == v fails only for a value that is not a number, which also arises at the centre
            // when dt is 0. A mask of zeros then gives (0 - 10000 c) / (0 - 10000) = c, the pixel
            // itself.
            mask[(dy + m) * side + dx + m] = v == v ? static_cast<int>(v) : 0;
        }
    // The centre's own product: spatial weight 100 at distance 0 times similarity 100.
    constexpr std::int64_t kCentreWeight = 100 * 100;
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t* p = src + std::ptrdiff_t{y + m} * EW + x + m;
            const int c = *p;
            // Up to 47 x 47 samples of weight 10000 and value 255: 64-bit sums.
            std::int64_t A = 0, T = 0;
            // Walks the mask in the same raster order as the window, so it must advance once per
            // sample.
            const int* s = mask.data();
            for (int dy = -m; dy <= m; ++dy) {
                const std::uint8_t* q = p + std::ptrdiff_t{dy} * EW;
                for (int dx = -m; dx <= m; ++dx, ++s) {
                    const int v = q[dx];
                    const int w = *s * table(c - v);
                    A += w;
                    T += std::int64_t{w} * v;
                }
            }
            // The centre is taken out of both sums. With c = 50 and other weights of 20000 on
            // value 80, (2100000 - 500000) / 20000 = 80. When only the centre counted, the divisor
            // would be 0.
            image[std::ptrdiff_t{y} * W + x] =
                A == kCentreWeight ? neighbour_median_8(src, y + m, x + m, EW)
                                   : static_cast<std::uint8_t>((T - kCentreWeight * c) / (A - kCentreWeight));
        }
    return 1;
}

}  // namespace kp
