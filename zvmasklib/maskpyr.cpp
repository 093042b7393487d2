#include "zvmasklib/maskpyr.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "platform/zvp_round.h"
#include "zvenhlib/cupsample2x.h"

namespace {

// Half a level's size, odd sizes rounded up.
inline int halfUp(int n) { return n / 2 + (n & 1); }

// Rows (or columns) of a new level sampled from a finer level of n: the even
// ones below n / 2, the rest repeat. A single row or column has nothing
// before it to repeat and is sampled itself.
inline int sampledCount(int n, int coarse) { return n == 1 ? 1 : std::min(n / 2, coarse); }

// Level-k colour plane from level k-1: the 3x3 Gaussian (1 2 1 / 2 4 2 /
// 1 2 1, sum / 16, nearest with ties to even) over the source's interior, its
// one-pixel frame as it is, sampled at even rows and columns. An odd last
// column or row repeats the one before it.
void smoothAndDecimate(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst)
{
    const int W = src.roiWidth, H = src.roiHeight;
    const int w = dst.roiWidth, h = dst.roiHeight;
    const int rows = sampledCount(H, h), cols = sampledCount(W, w);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const int sy = 2 * y;
        const unsigned char* s = src.roiRow(sy);
        unsigned char* d = dst.roiRow(y);
        if (sy < 1 || sy > H - 2) {
            for (int x = 0; x < cols; ++x)
                d[x] = s[2 * x];
            continue;
        }
        const unsigned char* a = src.roiRow(sy - 1);
        const unsigned char* b = src.roiRow(sy + 1);
        d[0] = s[0];
        const int inner = std::min(cols, W / 2);  // 2x <= W - 2
        for (int x = 1; x < inner; ++x) {
            const int c = 2 * x;
            const int sum = a[c - 1] + 2 * a[c] + a[c + 1] + 2 * (s[c - 1] + 2 * s[c] + s[c + 1]) + b[c - 1] +
                            2 * b[c] + b[c + 1];
            d[x] = (unsigned char)zvp::scaleRound32(sum, 4);
        }
        for (int x = std::max(inner, 1); x < cols; ++x)
            d[x] = s[2 * x];
    }
}

void decimate(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst)
{
    const int rows = sampledCount(src.roiHeight, dst.roiHeight), cols = sampledCount(src.roiWidth, dst.roiWidth);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const unsigned char* s = src.roiRow(2 * y);
        unsigned char* d = dst.roiRow(y);
        for (int x = 0; x < cols; ++x)
            d[x] = s[2 * x];
    }
}

// Odd source sizes: the new level's last column / row repeats the one before.
void replicateOddEdge(GIMG<unsigned char>& dst, bool oddWidth, bool oddHeight)
{
    const int w = dst.roiWidth, h = dst.roiHeight;
    if (oddHeight && h >= 2)
        std::copy_n(dst.roiRow(h - 2), w, dst.roiRow(h - 1));
    if (oddWidth && w >= 2)
        for (int y = 0; y < h; ++y)
            dst.roiRow(y)[w - 1] = dst.roiRow(y)[w - 2];
}

} // namespace

void requireOneRowStep(const GIMG<unsigned char>* const planes[3])
{
    if (planes[1]->step != planes[0]->step || planes[2]->step != planes[0]->step)
        throw zvcode::kImageAlloc;
}

MaskPyr::~MaskPyr() noexcept(false)
{
    clear();
}

void MaskPyr::clear()
{
    // Delete every owned level even when one reports a damaged guard row;
    // report the first such failure afterwards.
    int failure = 0;
    GIMG<unsigned char>** groups[5] = {red, green, blue, protect, alpha};
    for (GIMG<unsigned char>** group : groups) {
        group[0] = nullptr;
        for (int k = 1; k < kMaxLevels; ++k) {
            GIMG<unsigned char>* img = group[k];
            group[k] = nullptr;
            if (!img)
                continue;
            try {
                delete img;
            } catch (int code) {
                if (!failure)
                    failure = code;
            }
        }
    }
    nLevels = -1;
    if (failure && std::uncaught_exceptions() == 0)
        throw failure;
}

int MaskPyr::build(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protectMap,
                   GIMG<unsigned char>* alphaMap, int n)
{
    if (n < 0 || n > 5)
        return 1;
    clear();
    red[0] = planes[0];
    green[0] = planes[1];
    blue[0] = planes[2];
    protect[0] = protectMap;
    alpha[0] = alphaMap;
    nLevels = n;
    for (int k = 1; k <= n; ++k) {
        const int W = alpha[k - 1]->roiWidth, H = alpha[k - 1]->roiHeight;
        const int w = halfUp(W), h = halfUp(H);
        GIMG<unsigned char>** colour[3] = {red, green, blue};
        for (GIMG<unsigned char>** group : colour) {
            group[k] = new GIMG<unsigned char>(w, h);
            smoothAndDecimate(*group[k - 1], *group[k]);
            replicateOddEdge(*group[k], W & 1, H & 1);
        }
        const GIMG<unsigned char>* const level[3] = {red[k], green[k], blue[k]};
        requireOneRowStep(level);
        for (GIMG<unsigned char>** group : {protect, alpha}) {
            group[k] = new GIMG<unsigned char>(w, h);
            decimate(*group[k - 1], *group[k]);
            replicateOddEdge(*group[k], W & 1, H & 1);
        }
    }
    return 0;
}

void MaskPyr::upLevel(int n)
{
    if (n <= 0 || nLevels < 0)
        return;
    // nLevels is public: past the levels held it would name arrays' ends or
    // levels never made, so it is held to the coarsest complete level.
    int held = -1;
    for (int k = 0; k < kMaxLevels && red[k] && green[k] && blue[k] && protect[k] && alpha[k]; ++k)
        held = k;
    const int k = std::min({n, nLevels, held});
    if (k <= 0)
        return;
    GIMG<unsigned char>* src[1] = {alpha[k]};
    GIMG<unsigned char>* dst[1] = {alpha[k - 1]};
    GIMG<unsigned char>* guides[3] = {red[k - 1], green[k - 1], blue[k - 1]};
    CUpSampleZV2X(src, dst, 1, guides, 3, 9.0f);
    fillUnsampledEdges(alpha[k - 1], protect[k - 1], alpha[k]->roiWidth, alpha[k]->roiHeight);
}

void fillUnsampledEdges(GIMG<unsigned char>* map, const GIMG<unsigned char>* protect, int srcWidth, int srcHeight)
{
    const int W = map->roiWidth, H = map->roiHeight;
    // A source of no columns or rows (0 or fewer) places nothing, like 0:
    // held there, the counts below stay clear of INT_MIN.
    const int hw = std::max(0, std::min(W / 2, srcWidth)), hh = std::max(0, std::min(H / 2, srcHeight));
    // Last row / column the up-sampler writes: coarse-grid values (first
    // offset 0) and cell centres (first offset 1). Formed in 64 bits: a map
    // of a negative size counts a negative number placed, which doubled can
    // leave the int range (a map INT_MIN wide); any such count places nothing.
    auto lastWritten = [](int extent, int available) {
        return std::max(2 * (std::int64_t{zvenh::upsamplePlacedCount(extent, available, 0)} - 1),
                        2 * (std::int64_t{zvenh::upsamplePlacedCount(extent, available - 1, 1)} - 1) + 1);
    };
    const std::int64_t lastRow64 = lastWritten(H, hh), lastCol64 = lastWritten(W, hw);
    if (lastRow64 < 0 || lastCol64 < 0)
        return;
    // Both lie inside the map: at most 2 * (extent / 2) - 2.
    const int lastRow = static_cast<int>(lastRow64), lastCol = static_cast<int>(lastCol64);
    auto put = [&](int y, int x, unsigned char v) {
        if (protect->roiRow(y)[x] == 0)
            map->roiRow(y)[x] = v;
    };
    // Odd positions of the first row and column, from inside.
    if (lastRow >= 1)
        for (int x = 1; x <= lastCol; x += 2)
            put(0, x, map->roiRow(1)[x]);
    if (lastCol >= 1)
        for (int y = 1; y <= lastRow; y += 2)
            put(y, 0, map->roiRow(y)[1]);
    // Far edges: repeat the last written column, then the last written row.
    for (int y = 0; y <= lastRow; ++y) {
        unsigned char* r = map->roiRow(y);
        const unsigned char* p = protect->roiRow(y);
        for (int x = lastCol + 1; x < W; ++x)
            if (p[x] == 0)
                r[x] = r[lastCol];
    }
    const unsigned char* last = map->roiRow(lastRow);
    for (int y = lastRow + 1; y < H; ++y) {
        unsigned char* r = map->roiRow(y);
        const unsigned char* p = protect->roiRow(y);
        for (int x = 0; x < W; ++x)
            if (p[x] == 0)
                r[x] = last[x];
    }
}
