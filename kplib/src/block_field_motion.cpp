#include "kplib/src/block_field_motion.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace kp {

namespace {

using u8 = std::uint8_t;

constexpr int kBlock = 16;
constexpr int kOutside = 1000000;

// Positions in 64 bits: a displacement at the end of the int range plus the
// block's rows (or a half-sample neighbour) passes it.
const u8* at(const u8* p, int step, std::int64_t x, std::int64_t y) { return p + y * step + x; }

// SAD against the reference at (x + hx/2, y + hy/2), hx, hy in {-1, 0, 1}.
int halfSad(const u8* cur, const u8* ref, int step, int x, int y, int hx, int hy)
{
    // x - 1/2 is (x - 1) + 1/2.
    const std::int64_t bx = hx < 0 ? std::int64_t{x} - 1 : x, by = hy < 0 ? std::int64_t{y} - 1 : y;
    const bool h = hx != 0, v = hy != 0;
    int sum = 0;
    for (int j = 0; j < kBlock; ++j) {
        const u8* c = at(cur, step, 0, j);
        const u8* r0 = at(ref, step, bx, by + j);
        const u8* r1 = at(ref, step, bx, by + j + 1);
        for (int i = 0; i < kBlock; ++i) {
            int p;
            if (h && v)
                p = (r0[i] + r0[i + 1] + r1[i] + r1[i + 1] + 2) / 4;
            else if (h)
                p = (r0[i] + r0[i + 1] + 1) / 2;
            else if (v)
                p = (r0[i] + r1[i] + 1) / 2;
            else
                p = r0[i];
            sum += std::abs(int(c[i]) - p);
        }
    }
    return sum;
}

bool inRange(std::int64_t x, std::int64_t y, int xmin, int xmax, int ymin, int ymax)
{
    return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
}

// Entries are addressed in 64 bits: a range whose map holds 2^31 entries or
// more (which the caller may size) overflowed an int index.
std::ptrdiff_t mapIndex(int x, int y, int xmin, int xmax, int ymin)
{
    return (std::ptrdiff_t{y} - ymin) * (std::ptrdiff_t{xmax} - xmin + 1) + (std::ptrdiff_t{x} - xmin);
}

int& mapAt(int* map, int x, int y, int xmin, int xmax, int ymin) { return map[mapIndex(x, y, xmin, xmax, ymin)]; }

// The integer stage of the diamond search from c with SAD best (> threshold).
void diamondFrom(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int& cx, int& cy,
                 int& best, int* map, int threshold)
{
    static const int kLarge[8][2] = {{-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 2}, {-1, 1}};
    static const int kSmall[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    std::fill_n(map, (std::ptrdiff_t{xmax} - xmin + 1) * (std::ptrdiff_t{ymax} - ymin + 1), -1);
    // The start has an entry only inside the range: searchBlock_8u starts
    // at (0, 0) when the prediction lies outside it, and a range that
    // excludes (0, 0) has no entry for it (its index fell before the map).
    if (inRange(cx, cy, xmin, xmax, ymin, ymax))
        mapAt(map, cx, cy, xmin, xmax, ymin) = best;
    // Tries the steps around (cx, cy); true when a point met the threshold
    // (it is then the result). moveX, moveY: the step of the best strictly
    // lower SAD, (0, 0) when none was lower.
    auto tryPattern = [&](const int (*steps)[2], int count, int& moveX, int& moveY) {
        moveX = moveY = 0;
        for (int s = 0; s < count; ++s) {
            // A step from the edge of a range at the end of the int range
            // leaves it: compared in 64 bits, an int again once inside.
            const std::int64_t sx = std::int64_t{cx} + steps[s][0], sy = std::int64_t{cy} + steps[s][1];
            if (!inRange(sx, sy, xmin, xmax, ymin, ymax))
                continue;
            const int px = static_cast<int>(sx), py = static_cast<int>(sy);
            if (mapAt(map, px, py, xmin, xmax, ymin) != -1)
                continue;
            const int v = blockSad16_8u(cur, ref, step, px, py);
            if (v <= threshold) {
                cx = px;
                cy = py;
                best = v;
                return true;
            }
            mapAt(map, px, py, xmin, xmax, ymin) = v;
            if (v < best) {
                best = v;
                moveX = steps[s][0];
                moveY = steps[s][1];
            }
        }
        return false;
    };
    for (;;) {
        int mx, my;
        const int before = best;
        if (tryPattern(kLarge, 8, mx, my))
            return;
        if (best == before)
            break;
        cx += mx;
        cy += my;
    }
    int mx, my;
    if (tryPattern(kSmall, 4, mx, my))
        return;
    cx += mx;
    cy += my;
}

void fullFrom(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int& rx, int& ry,
              int& best, int threshold)
{
    // 64-bit counters: a range ending at INT_MAX would step past it.
    for (std::int64_t y = ymin; y <= ymax; ++y)
        for (std::int64_t x = xmin; x <= xmax; ++x) {
            const int s = blockSad16_8u(cur, ref, step, static_cast<int>(x), static_cast<int>(y));
            if (s < best) {
                best = s;
                rx = static_cast<int>(x);
                ry = static_cast<int>(y);
                if (s <= threshold)
                    return;
            }
        }
}

void refineEight(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int x, int y,
                 int& best, int& hxBest, int& hyBest, int threshold)
{
    hxBest = hyBest = 0;
    for (int hy = -1; hy <= 1; ++hy)
        for (int hx = -1; hx <= 1; ++hx) {
            if (hx == 0 && hy == 0)
                continue;
            if ((hx < 0 && x <= xmin) || (hx > 0 && x >= xmax) || (hy < 0 && y <= ymin) || (hy > 0 && y >= ymax))
                continue;
            const int s = halfSad(cur, ref, step, x, y, hx, hy);
            if (s < best) {
                best = s;
                hxBest = hx;
                hyBest = hy;
                if (s <= threshold)
                    return;
            }
        }
}

// The SAD of an integer neighbour for the three-point decision.
int neighbourSad(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, const int* map,
                 std::int64_t x, std::int64_t y)
{
    if (!inRange(x, y, xmin, xmax, ymin, ymax))
        return kOutside;
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (map) {
        const int known = map[mapIndex(ix, iy, xmin, xmax, ymin)];
        if (known != -1)
            return known;
    }
    return blockSad16_8u(cur, ref, step, ix, iy);
}

// 2 v + h in half-sample units, in the short of the vector record (its low
// 16 bits, as before); doubled in 64 bits, as v may lie anywhere in the int
// range.
short halfUnits(int v, int h) { return static_cast<short>(2 * std::int64_t{v} + h); }

int halfStep(int minus, int plus, int centre)
{
    if (2 * (minus - centre) < plus - centre)
        return -1;
    if (minus - centre > 2 * (plus - centre))
        return 1;
    return 0;
}

}  // namespace

int blockSad16_8u(const u8* cur, const u8* ref, int step, int x, int y)
{
    int sum = 0;
    for (int j = 0; j < kBlock; ++j) {
        const u8* c = at(cur, step, 0, j);
        const u8* r = at(ref, step, x, std::int64_t{y} + j);
#pragma omp simd reduction(+ : sum)
        for (int i = 0; i < kBlock; ++i)
            sum += std::abs(int(c[i]) - int(r[i]));
    }
    return sum;
}

void searchFullBlock_8u(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int* x,
                        int* y, int* sad, int threshold)
{
    int best = blockSad16_8u(cur, ref, step, *x, *y);
    if (best > threshold)
        fullFrom(cur, ref, step, xmin, xmax, ymin, ymax, *x, *y, best, threshold);
    *sad = best;
}

void searchDiamondBlock_8u(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int* x,
                           int* y, int* sad, int* map, int threshold)
{
    int best = blockSad16_8u(cur, ref, step, *x, *y);
    if (best > threshold)
        diamondFrom(cur, ref, step, xmin, xmax, ymin, ymax, *x, *y, best, map, threshold);
    *sad = best;
}

void refineHalfPelBlock_8u(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int x,
                           int y, int* sad, short* vec, int threshold)
{
    int best = *sad, hx, hy;
    refineEight(cur, ref, step, xmin, xmax, ymin, ymax, x, y, best, hx, hy, threshold);
    vec[0] = halfUnits(x, hx);
    vec[1] = halfUnits(y, hy);
    *sad = best;
}

void searchBlock_8u(const u8* cur, const u8* ref, int step, int xmin, int xmax, int ymin, int ymax, int* sad,
                    short* vec, int searchMode, int subPelMode, int* map, int threshold)
{
    int x = vec[0] >> 1, y = vec[1] >> 1;
    if (!inRange(x, y, xmin, xmax, ymin, ymax))
        x = y = 0;
    int best = blockSad16_8u(cur, ref, step, x, y);
    const bool diamond = searchMode != 0;
    if (best > threshold) {
        if (diamond)
            diamondFrom(cur, ref, step, xmin, xmax, ymin, ymax, x, y, best, map, threshold);
        else
            fullFrom(cur, ref, step, xmin, xmax, ymin, ymax, x, y, best, threshold);
    }
    *sad = best;
    vec[0] = halfUnits(x, 0);
    vec[1] = halfUnits(y, 0);
    if (subPelMode == 1 || best <= threshold)
        return;
    if (diamond) {
        const std::int64_t wx = x, wy = y;
        const int l = neighbourSad(cur, ref, step, xmin, xmax, ymin, ymax, map, wx - 1, wy);
        const int r = neighbourSad(cur, ref, step, xmin, xmax, ymin, ymax, map, wx + 1, wy);
        const int u = neighbourSad(cur, ref, step, xmin, xmax, ymin, ymax, map, wx, wy - 1);
        const int d = neighbourSad(cur, ref, step, xmin, xmax, ymin, ymax, map, wx, wy + 1);
        const int hx = halfStep(l, r, best), hy = halfStep(u, d, best);
        if (hx == 0 && hy == 0)
            return;
        const int s = halfSad(cur, ref, step, x, y, hx, hy);
        if (best < s)
            return;  // the integer position stays
        vec[0] = halfUnits(x, hx);
        vec[1] = halfUnits(y, hy);
        *sad = s;
        return;
    }
    int hx, hy;
    refineEight(cur, ref, step, xmin, xmax, ymin, ymax, x, y, best, hx, hy, threshold);
    vec[0] = halfUnits(x, hx);
    vec[1] = halfUnits(y, hy);
    *sad = best;
}

int estimateBlockMotion_8u(int* vx, int* vy, const u8* ref, const u8* cur, int step, int x0, int y0, int blocksX,
                           int blocksY, int rangeX, int rangeY, int mode)
{
    // A range of 2^30 or more has a span 2 r + 1 beyond the int range (and
    // -INT_MIN is none): no reference holds its blocks, and it is refused
    // like a map that cannot be allocated, before anything is written.
    constexpr int kMaxRange = (INT_MAX - 1) / 2;
    if (rangeX < -kMaxRange || rangeX > kMaxRange || rangeY < -kMaxRange || rangeY > kMaxRange)
        throw 406;
    const bool diamond = mode == 1;
    int* map = nullptr;
    if (diamond) {
        // |2 r + 1| entries a side (a negative range is an empty one whose
        // map still takes that size); sized in 64 bits, refused when the
        // product is no array the allocator could return.
        const std::uint64_t sideX = static_cast<std::uint64_t>(std::abs(2 * rangeX + 1));
        const std::uint64_t sideY = static_cast<std::uint64_t>(std::abs(2 * rangeY + 1));
        if (sideX * sideY > static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(int))
            throw 406;
        map = new (std::nothrow) int[static_cast<std::size_t>(sideX * sideY)];
        if (!map)
            throw 406;
    }
    // Block positions and vector entries in 64 bits: a grid past 2^31
    // blocks, or one reaching past the int range from its start (a tall
    // image, or rows of step 0), overflowed them.
    for (int i = 0; i < blocksY; ++i)
        for (int j = 0; j < blocksX; ++j) {
            const std::ptrdiff_t k = std::ptrdiff_t{i} * blocksX + j;
            const std::ptrdiff_t offset = (std::ptrdiff_t{y0} + std::ptrdiff_t{kBlock} * i) * step + x0 +
                                          std::ptrdiff_t{kBlock} * j;
            const u8* c = cur + offset;
            const u8* r = ref + offset;
            // The prediction is read with the arrays' own int width.
            const int px = vx[k], py = vy[k];
            short vec[2] = {short(std::clamp(px, -32768, 32767)), short(std::clamp(py, -32768, 32767))};
            int sad;
            searchBlock_8u(c, r, step, -rangeX, rangeX, -rangeY, rangeY, &sad, vec, diamond ? 1 : 0, 0, map, 0);
            vx[k] = vec[0] - px;
            vy[k] = vec[1] - py;
        }
    delete[] map;
    return 1;
}

imatrix::imatrix(int r, int c) : rows(r), cols(c)
{
    const std::size_t n = std::size_t(std::max(r, 0)) * std::size_t(std::max(c, 0));
    data = new int[n]();
}

imatrix::~imatrix() { delete[] data; }

imatrix::imatrix(imatrix&& o) noexcept : data(std::exchange(o.data, nullptr)), rows(o.rows), cols(o.cols)
{
    o.rows = o.cols = 0;
}

}  // namespace kp
