/*
 * Finds edge points from a response map, thins them and draws them into an image. A detector first
 * has the whole response computed, then marks each pixel whose response is the largest across the
 * edge, taking the direction from the similar pixels around it. The thinning reads that same
 * response and rewrites the edge map in place, and the drawing turns the final map into black
 * points. Detectors write only the marks they find, so the map must hold the no-edge value
 * beforehand, and detection, thinning and drawing must run in that order.
 */
#include "kplib/src/susan_edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "kplib/src/row_access.h"
#include "kplib/src/susan_response.h"

namespace kp {
namespace {

// Rows count downwards: {1, 0} compares with the pixels below and above, {-1, 1} with the upper
// right and lower left.
struct Step {
    int a, b;  // row step, column step of the suppression direction
};

inline bool isEdge(std::uint8_t v) { return v < 8; }

// Direction from the centre of gravity (X, Y).
Step gravityStep(int X, int Y)
{
    const float z = X == 0 ? 1000000.0f : static_cast<float>(Y) / static_cast<float>(X);
    if (std::fabs(z) < 0.5f)
        return {0, 1};
    if (std::fabs(z) > 2.0f)
        return {1, 0};
    // Slopes from 0.5 to 2 in size are diagonal. X and Y of the same sign pull towards the lower
    // right or upper left, hence {1, 1}.
    return z > 0.0f ? Step{1, 1} : Step{-1, 1};
}

// Direction from the second moments.
Step momentStep(int XX, int YY, int XY)
{
    // Similar pixels stacked along a vertical line give a large YY and a small XX, so a small
    // ratio means stepping sideways, across the line.
    const float z = YY == 0 ? 1000000.0f : static_cast<float>(XX) / static_cast<float>(YY);
    if (z < 0.5f)
        return {0, 1};
    if (z > 2.0f)
        return {1, 0};
    // XY above 0 means a line falling to the right, so the step across it goes to the upper right.
    return XY > 0 ? Step{-1, 1} : Step{1, 1};
}

// Non-maximum suppression along s: one or two steps either way.
bool isMaximum(const int* r, int W, int x, int y, Step s, bool twoSteps)
{
    const auto at = [&](int k) { return r[std::ptrdiff_t{y + k * s.a} * W + x + k * s.b]; };
    const int m = at(0);
    // One side is strict and the other is not, so two equal peaks leave one point: in 5, 9, 9, 4
    // along s the first 9 fails against the second, which passes.
    if (!(m > at(1) && m >= at(-1)))
        return false;
    return !twoSteps || (m > at(2) && m >= at(-2));
}

// Marks (x, y) from the similarities of its mask pixels.
template <class Offsets>
void markEdge(const std::uint8_t* image, const int* r, std::uint8_t* edges, const SusanBrightnessTable& table, int W,
              int x, int y, int n, const Offsets& offsets, int nOffsets, int gravityArea, double gravityFactor,
              bool twoSteps)
{
    const std::uint8_t* p = image + std::ptrdiff_t{y} * W + x;
    const int c = *p;
    // Only a large area tries the centre of gravity; smaller ones, and those whose centre lies too
    // near the pixel, use the second moments below.
    if (n > gravityArea) {
        int X = 0, Y = 0;
        for (int k = 0; k < nOffsets; ++k) {
            const int s = table(c - p[std::ptrdiff_t{offsets[k].dy} * W + offsets[k].dx]);
            X += s * offsets[k].dx;
            Y += s * offsets[k].dy;
        }
        // X and Y are not divided by the area, so the limit is multiplied by n instead. With n =
        // 1000 and factor 0.9, sums of (800, 600) have length 1000 > 900 and pass.
        const float distance = std::sqrt(static_cast<float>(X * X + Y * Y));
        if (static_cast<double>(distance) > gravityFactor * n) {
            if (isMaximum(r, W, x, y, gravityStep(X, Y), twoSteps))
                edges[std::ptrdiff_t{y} * W + x] = 1;
            // Once the centre of gravity has given a direction, a pixel that is no maximum stays
            // unmarked; the moments get no second try.
            return;
        }
    }
    int XX = 0, YY = 0, XY = 0;
    for (int k = 0; k < nOffsets; ++k) {
        const int dx = offsets[k].dx, dy = offsets[k].dy;
        const int s = table(c - p[std::ptrdiff_t{dy} * W + dx]);
        XX += s * dx * dx;
        YY += s * dy * dy;
        XY += s * dx * dy;
    }
    if (isMaximum(r, W, x, y, momentStep(XX, YY, XY), twoSteps))
        edges[std::ptrdiff_t{y} * W + x] = 2;
}

// The order is fixed: thin_edges names its flags by it and picks the extension row with the same
// index.
constexpr MaskOffset kRing8[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

std::array<MaskOffset, 36> mask37WithoutCentre()
{
    std::array<MaskOffset, 36> m{};
    int j = 0;
    for (int k = 0; k < 37; ++k)
        if (k != kUsanCentre37)
            m[j++] = kUsanMask37[k];
    return m;
}

}  // namespace

int detect_edges_37(const std::uint8_t* image, int* response, std::uint8_t* edges, const SusanBrightnessTable& table,
                    int g, int W, int H)
{
    // This must finish before marking starts, because suppression reads responses up to two rows
    // away on both sides.
    usan_response_37(image, response, table, g, W, H);
    if (H <= 8 || W <= 8)
        return 1;
    const std::array<MaskOffset, 36> mask = mask37WithoutCentre();
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    // Each pass writes just its own byte of the map and reads finished data, so rows can run in
    // parallel.
    for (int y = 4; y < H - 4; ++y)
        for (int x = 4; x < W - 4; ++x) {
            // The response is g - n, so the area comes back as g - m; an area exactly at the limit
            // has response 0 and is not marked.
            const int m = response[std::ptrdiff_t{y} * W + x];
            if (m > 0)
                markEdge(image, response, edges, table, W, x, y, g - m, mask, 36, 600, 0.9, true);
        }
    return 1;
}

int detect_edges_3x3(const std::uint8_t* image, int* response, std::uint8_t* edges,
                     const SusanBrightnessTable& table, int limit, int W, int H)
{
    // Checked before the loop bounds, where H - 2 could wrap for an extreme negative size.
    if (isImageOfNoPixels(W, H))
        return 1;
    usan_response_3x3(image, response, table, limit, W, H);
#pragma omp parallel for schedule(static) if (isLargeWork(W, H))
    for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
            const int m = response[std::ptrdiff_t{y} * W + x];
            if (m > 0)
                markEdge(image, response, edges, table, W, x, y, kUsanLimit3x3 - m, kRing8, 8, 250, 0.4, false);
        }
    return 1;
}

namespace {

// Extension weights by the position (0 .. 7 in the order of kRing8) of the
// one existing neighbour, for the 3x3 block in raster order (centre unused).
constexpr int kExtension[8][9] = {
    {0, 0, 2, 0, 0, 3, 2, 3, 4},  // top-left
    {0, 0, 0, 2, 0, 2, 3, 4, 3},  // top
    {2, 0, 0, 3, 0, 0, 4, 3, 2},  // top-right
    {0, 2, 3, 0, 0, 4, 0, 2, 3},  // left
    {3, 2, 0, 4, 0, 0, 3, 2, 0},  // right
    {2, 3, 4, 0, 0, 3, 0, 0, 2},  // bottom-left
    {3, 4, 3, 2, 0, 2, 0, 0, 0},  // bottom
    {4, 3, 2, 3, 0, 0, 2, 0, 0},  // bottom-right
};

}  // namespace

void thin_edges(const int* response, std::uint8_t* edges, int W, int H)
{
    // Below 9 pixels the range 4 .. size - 5 is empty.
    if (W < 9 || H < 9)
        return;
    const auto mapAt = [&](int x, int y) -> std::uint8_t& { return edges[std::ptrdiff_t{y} * W + x]; };
    const auto r = [&](int x, int y) { return response[std::ptrdiff_t{y} * W + x]; };
    // The scan edits the map it reads and moves its own counters back, so the result depends on
    // raster order and rows cannot run in parallel.
    for (int i = 4; i < H - 4; ++i)
        for (int j = 4; j < W - 4; ++j) {
            std::uint8_t& centre = mapAt(j, i);
            if (!isEdge(centre))
                continue;
            bool set[8];
            int k = 0;
            for (int q = 0; q < 8; ++q) {
                set[q] = isEdge(mapAt(j + kRing8[q].dx, i + kRing8[q].dy));
                k += set[q];
            }
            const bool ul = set[0], up = set[1], ur = set[2], lf = set[3], rt = set[4], dl = set[5], dn = set[6],
                       dr = set[7];
            // The loop's own ++j follows, so from column 20, row 10 the scan resumes at column 19,
            // row 9, the upper-left neighbour.
            const auto stepBack = [&] {
                i = std::max(i - 1, 4);
                j = std::max(j - 2, 4);
            };
            if (k == 0) {
                centre = kNoEdge;
            } else if (k == 1 && centre < 6) {
                const int existing = static_cast<int>(std::find(set, set + 8, true) - set);
                int best = 0, bestPos = -1;
                for (int pos = 0; pos < 9; ++pos) {
                    const int w = kExtension[existing][pos];
                    if (w == 0)
                        continue;
                    // The weight favours going straight on: with the neighbour on the left, a
                    // response of 100 on the right scores 400 and beats 130 at the upper right,
                    // 390. A response of 0 never wins.
                    const int v = w * r(j + pos % 3 - 1, i + pos / 3 - 1);
                    if (v > best) {
                        best = v;
                        bestPos = pos;
                    }
                }
                if (bestPos >= 0) {
                    const int dx = bestPos % 3 - 1, dy = bestPos / 3 - 1;
                    // The value counts the extension: 4, then 5, then 6, where the test for values
                    // below 6 stops it.
                    mapAt(j + dx, i + dy) = static_cast<std::uint8_t>(centre < 4 ? 4 : centre + 1);
                    // A new point above or to the left has already been passed, so the scan goes
                    // back to visit it next.
                    if (dy < 0 || (dy == 0 && dx < 0)) {
                        i = std::max(i + dy, 4);
                        j = std::max(j + dx - 1, 4);
                    }
                }
            } else if (k == 2) {
                const int corners = ul + ur + dl + dr;
                const int sides = up + dn + lf + rt;
                // Two corners on the same side form a kink; opposite corners are a straight
                // diagonal and are left alone.
                if (corners == 2 && (ul || dr) && (ur || dl)) {
                    const int dx = (ul && dl) ? -1 : ((ur && dr) ? 1 : 0);
                    const int dy = (ul && ur) ? -1 : ((dl && dr) ? 1 : 0);
                    const float ratio = static_cast<float>(r(j + dx, i + dy)) / static_cast<float>(r(j, i));
                    bool clear = true;
                    // The three pixels beyond the new place must be empty, or the moved point
                    // would touch another line.
                    for (int s = -1; s <= 1; ++s)
                        clear = clear && !isEdge(dy != 0 ? mapAt(j + s, i + 2 * dy) : mapAt(j + 2 * dx, i + s));
                    if (ratio > 0.7f && clear) {
                        centre = kNoEdge;
                        mapAt(j + dx, i + dy) = 3;
                    }
                } else if (sides == 2 && (up || dn) && (lf || rt)) {
                    // In an L shape the two side neighbours already touch diagonally, so the
                    // corner can go when the line continues diagonally beyond one of them.
                    const bool diagonalStep =
                        (up && (isEdge(mapAt(j - 1, i - 2)) || isEdge(mapAt(j + 1, i - 2)))) ||
                        (lf && (isEdge(mapAt(j - 2, i - 1)) || isEdge(mapAt(j - 2, i + 1)))) ||
                        (rt && (isEdge(mapAt(j + 2, i - 1)) || isEdge(mapAt(j + 2, i + 1)))) ||
                        (dn && (isEdge(mapAt(j - 1, i + 2)) || isEdge(mapAt(j + 1, i + 2))));
                    if (diagonalStep) {
                        centre = kNoEdge;
                        stepBack();
                    }
                }
            } else if (k > 2 && up + dn + lf + rt >= 2) {
                const int p1 = ul || up, p2 = ur || rt, p3 = dr || dn, p4 = dl || lf;
                // The difference counts the separate groups of neighbours. Up, upper right and
                // right give 2 - 1 = 1, so the centre goes; up, upper right and down give 3 - 1 =
                // 2, and removing it would break the line.
                const int joins = (up && p2) + (rt && p3) + (dn && p4) + (lf && p1);
                if (p1 + p2 + p3 + p4 - joins < 2) {
                    centre = kNoEdge;
                    stepBack();
                }
            }
        }
}

void draw_edges(std::uint8_t* image, const std::uint8_t* edges, int W, int H, int mode)
{
    if (isImageOfNoPixels(W, H))
        return;
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H; };
    if (mode == 0)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (isEdge(edges[std::ptrdiff_t{y} * W + x]))
                    for (const MaskOffset& o : kRing8)
                        if (inside(x + o.dx, y + o.dy))
                            image[std::ptrdiff_t{y + o.dy} * W + x + o.dx] = 255;
    // Runs after all the white surrounds, so that one point's surround cannot cover a neighbouring
    // edge point.
    for (std::size_t i = 0; i < static_cast<std::size_t>(W) * H; ++i)
        if (isEdge(edges[i]))
            image[i] = 0;
}

}  // namespace kp
