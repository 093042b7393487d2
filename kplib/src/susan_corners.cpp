/*
 * Finds corners in an 8-bit image by comparing each pixel's brightness with its surroundings, and
 * offers smoothing, edge and corner runs through one entry point. zvsn_8u picks the run by mode
 * and writes the result over the input image. Both corner detectors first fill a response plane
 * with g - n, where a smaller area n of similar pixels gives a stronger response. collectCorners
 * then keeps the local maxima and closes the list with an end record, at which draw_corners stops.
 */
#include "kplib/src/susan_corners.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "kplib/src/row_access.h"
#include "kplib/src/susan_edges.h"
#include "kplib/src/susan_response.h"
#include "kplib/src/susan_work.h"

namespace kp {
namespace {

using susan_work::pixelsOf;
using susan_work::workBuffer;

// Nearest integer, halves away from zero.
inline int nearestAway(float u) { return static_cast<int>(std::round(u)); }

// USAN area over the 37-pixel mask, given up (returning g) once it reaches g
// after the first 18 mask pixels: such a pixel is no corner.
int cornerArea(const std::uint8_t* p, int W, const SusanBrightnessTable& table, int g)
{
    // Points at the table entry for the centre's brightness, so stepping back by a neighbour's
    // brightness reads the entry for centre minus neighbour without a subtraction per lookup.
    const std::uint8_t* bp = table.centre() + *p;
    int n = 100;
    int k = 0;
    for (; k < 18; ++k)
        n += *(bp - p[std::ptrdiff_t{kUsanMask37[k].dy} * W + kUsanMask37[k].dx]);
    // Resumes behind the mask's centre entry, whose share is already in the starting value of 100.
    // As the limit is tested after each addition here, a result below g is always the complete
    // sum.
    for (k = kUsanCentre37 + 1; k < 37; ++k) {
        n += *(bp - p[std::ptrdiff_t{kUsanMask37[k].dy} * W + kUsanMask37[k].dx]);
        if (n >= g)
            return g;
    }
    return n;
}

// 7x7 suppression: strictly above the three rows above and the three pixels
// to the left, at least the three to the right and the three rows below.
bool isCornerMaximum(const int* r, int W, int x, int y)
{
    const int m = r[std::ptrdiff_t{y} * W + x];
    // Zero is the cleared state of the response plane, so flat areas without any response end
    // here.
    if (m <= 0)
        return false;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int v = r[std::ptrdiff_t{y + dy} * W + x + dx];
            // The uneven comparison settles ties. If (10, 10) and (11, 10) hold the same value,
            // the first passes with >= to its right and the second fails with > to its left, so
            // two listed corners are never within three columns and three rows of each other.
            const bool before = dy < 0 || (dy == 0 && dx < 0);
            if (before ? !(m > v) : !(m >= v))
                return false;
        }
    return true;
}

constexpr CornerRecord kEndRecord{0, 0, kCornerListEnd, 0, 0, 0};

template <class Record>
void collectCorners(const int* r, int W, int H, int border, std::vector<CornerRecord>& corners, Record record)
{
    corners.clear();
    // The suppression reads three pixels to every side unchecked, so border must be at least 3;
    // the detectors pass 5 and 7.
    for (int y = border; y < H - border; ++y)
        for (int x = border; x < W - border; ++x)
            if (isCornerMaximum(r, W, x, y))
                corners.push_back(record(x, y));
    // Appended even when nothing was found, so the list is never empty and a reader can rely on
    // meeting the end mark.
    corners.push_back(kEndRecord);
}

// An image of no columns or rows (negative sizes too, whose product and
// inset bounds would wrap) has no corner: the end record alone.
bool listNoCornersOfNoPixels(int W, int H, std::vector<CornerRecord>& corners)
{
    if (!isImageOfNoPixels(W, H))
        return false;
    corners.assign(1, kEndRecord);
    return true;
}

}  // namespace

int detect_corners(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g,
                   std::vector<CornerRecord>& corners, int W, int H)
{
    if (listNoCornersOfNoPixels(W, H, corners))
        return 1;
    // The loop below writes accepted pixels only, so all others must already be 0 for the
    // suppression to ignore them.
    std::fill(response, response + pixelsOf(W, H), 0);
    std::vector<int> cgx = workBuffer<int>(pixelsOf(W, H)), cgy = workBuffer<int>(pixelsOf(W, H));
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    // Each pass writes only to its own row of the three planes, so the rows can run in parallel
    // without a lock.
    for (int y = 5; y < H - 5; ++y)
        for (int x = 5; x < W - 5; ++x) {
            const std::uint8_t* p = image + std::ptrdiff_t{y} * W + x;
            const int n = cornerArea(p, W, table, g);
            if (n >= g)
                continue;
            const int c = *p;
            // X and Y sum the mask offsets weighted by similarity; divided by n they would give
            // the centre of gravity of the similar area relative to the pixel.
            int X = 0, Y = 0;
            for (int k = 0; k < 37; ++k) {
                const int s = table(c - p[std::ptrdiff_t{kUsanMask37[k].dy} * W + kUsanMask37[k].dx]);
                X += s * kUsanMask37[k].dx;
                Y += s * kUsanMask37[k].dy;
            }
            // Asks that the centre of gravity lie more than sqrt(1/2) pixel away, in squares to
            // avoid the root and the division. For n = 1000 the bound is 500000: (800, 0) passes
            // with 640000, (700, 0) fails with 490000. It also rejects X = Y = 0, which would
            // divide by zero below.
            if (!(X * X + Y * Y > n * n / 2))
                continue;
            // Walks three pixels from the centre towards the centre of gravity, with unit steps
            // along the longer axis, and sums their similarity; a low sum means that the way there
            // leaves the similar area. For X = -400, Y = 200 the slope q is 0.5 and the offsets
            // are (-1, 1), (-2, 1) and (-3, 2).
            int test = 0;
            if (Y * Y < X * X) {
                const float q = static_cast<float>(Y) / static_cast<float>(std::abs(X));
                const int sx = X > 0 ? 1 : -1;
                for (int k = 1; k <= 3; ++k)
                    test += table(c - p[std::ptrdiff_t{nearestAway(k * q)} * W + k * sx]);
            } else {
                const float q = static_cast<float>(X) / static_cast<float>(std::abs(Y));
                const int sy = Y > 0 ? 1 : -1;
                for (int k = 1; k <= 3; ++k)
                    test += table(c - p[std::ptrdiff_t{k * sy} * W + nearestAway(k * q)]);
            }
            if (test > 290) {
                const std::ptrdiff_t i = std::ptrdiff_t{y} * W + x;
                response[i] = g - n;
                // Integer division truncates towards zero: X = -400 with n = 1000 gives -20. These
                // planes are set only where the response is positive, and only such pixels reach
                // the record function below.
                cgx[i] = 51 * X / n;
                cgy[i] = 51 * Y / n;
            }
        }
    collectCorners(response, W, H, 5, corners, [&](int x, int y) {
        const std::ptrdiff_t i = std::ptrdiff_t{y} * W + x;
        return CornerRecord{x, y, 0, cgx[i], cgy[i], image[i]};
    });
    return 1;
}

int detect_corners_fast(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g,
                        std::vector<CornerRecord>& corners, int W, int H)
{
    if (listNoCornersOfNoPixels(W, H, corners))
        return 1;
    std::fill(response, response + pixelsOf(W, H), 0);
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    // Takes the area alone as the criterion, without the centre of gravity and path tests of
    // detect_corners. The gradient is left to the record function, which runs only for pixels that
    // survive the suppression.
    for (int y = 7; y < H - 7; ++y)
        for (int x = 7; x < W - 7; ++x) {
            const int n = cornerArea(image + std::ptrdiff_t{y} * W + x, W, table, g);
            if (n < g)
                response[std::ptrdiff_t{y} * W + x] = g - n;
        }
    collectCorners(response, W, H, 7, corners, [&](int x, int y) {
        const auto px = [&](int xx, int yy) { return int(image[std::ptrdiff_t{yy} * W + xx]); };
        const auto column = [&](int xx) {
            int s = 0;
            for (int yy = y - 2; yy <= y + 2; ++yy) s += px(xx, yy);
            return s;
        };
        const auto row = [&](int yy) {
            int s = 0;
            for (int xx = x - 2; xx <= x + 2; ++xx) s += px(xx, yy);
            return s;
        };
        int block = 0;
        for (int yy = y - 2; yy <= y + 2; ++yy) block += row(yy);
        // Differences of five-pixel sums, the outer pair counted twice. A ramp rising by 3 per
        // column gives (2 x 60 + 30) / 15 = 10 for dx and 0 for dy.
        const int dx = (2 * (column(x + 2) - column(x - 2)) + (column(x + 1) - column(x - 1))) / 15;
        const int dy = (2 * (row(y + 2) - row(y - 2)) + (row(y + 1) - row(y - 1))) / 15;
        // The last field holds the truncated mean of the 5x5 block here, whereas detect_corners
        // stores the pixel itself.
        return CornerRecord{x, y, 0, dx, dy, block / 25};
    });
    return 1;
}

void draw_corners(std::uint8_t* image, const std::vector<CornerRecord>& corners, int W, int mode)
{
    if (W <= 0)
        return;  // rows of no pixels: no corner lies inside them
    for (const CornerRecord& c : corners) {
        if (c.info == kCornerListEnd)
            break;
        std::uint8_t* p = image + std::ptrdiff_t{c.y} * W + c.x;
        // Mode 0 draws a white 3x3 square with a black centre, other modes just the black pixel.
        // The square is not clipped, so a corner must lie at least one pixel inside the image,
        // which the detectors' borders ensure.
        if (mode == 0)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    p[std::ptrdiff_t{dy} * W + dx] = 255;
        *p = 0;
    }
}

int zvsn_8u(std::uint8_t* image, int W, int H, int mode, int responseOnly, int fast, float distanceThreshold,
            int threeByThree, int brightnessThreshold, int thin, int drawMode, int cornerLimit, int edgeLimit)
{
    if (W <= 0 || H <= 0)
        return 1;  // no pixel to smooth, detect or draw
    // Smoothing yields no response plane, so a request for one in mode 0 is served as an edge
    // response.
    if (responseOnly == 1 && mode == 0)
        mode = 1;
    if (mode == 0) {
        susan_classic_smoothing(threeByThree, image, W, H, make_brightness_table(brightnessThreshold, 2),
                                distanceThreshold);
        return 1;
    }
    // An unknown mode leaves the image untouched and still returns 1.
    if (mode != 1 && mode != 2)
        return 1;
    std::vector<int> response = workBuffer<int>(pixelsOf(W, H));
    const SusanBrightnessTable table = make_brightness_table(brightnessThreshold, 6);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(pixelsOf(W, H));  // may pass INT_MAX
    if (mode == 1) {
        if (responseOnly) {
            if (threeByThree)
                usan_response_3x3(image, response.data(), table, edgeLimit, W, H);
            else
                usan_response_37(image, response.data(), table, edgeLimit, W, H);
            int_to_uchar(response.data(), image, count);
            return 1;
        }
        std::vector<std::uint8_t> edges = workBuffer<std::uint8_t>(pixelsOf(W, H), kNoEdge);
        if (threeByThree)
            detect_edges_3x3(image, response.data(), edges.data(), table, edgeLimit, W, H);
        else
            detect_edges_37(image, response.data(), edges.data(), table, edgeLimit, W, H);
        // Thinning needs the responses as well as the edge marks, and must come before drawing,
        // which takes only the marks.
        if (thin)
            thin_edges(response.data(), edges.data(), W, H);
        draw_edges(image, edges.data(), W, H, drawMode);
        return 1;
    }
    if (responseOnly) {
        usan_response_37(image, response.data(), table, cornerLimit, W, H);
        int_to_uchar(response.data(), image, count);
        return 1;
    }
    std::vector<CornerRecord> corners;
    // Growing the list can throw std::bad_alloc, which leaves here as kSusanOutOfMemory; the image
    // is still unchanged then, as drawing comes afterwards.
    try {
        corners.reserve(256);
        if (fast)
            detect_corners_fast(image, response.data(), table, cornerLimit, corners, W, H);
        else
            detect_corners(image, response.data(), table, cornerLimit, corners, W, H);
    } catch (const std::bad_alloc&) {
        throw kSusanOutOfMemory;
    }
    draw_corners(image, corners, W, drawMode);
    return 1;
}

}  // namespace kp
