#include "zvmasklib/tiledrefine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/zvp_arith.h"
#include "platform/zvp_round.h"
#include "platform/zvp_sparse_direct.h"
#include "platform/zvp_sysinfo.h"
#include "zvenhlib/cblfrgb.h"
#include "zvmasklib/mattingsolver.h"
#include "zvutils/zvlibutils.h"

namespace {

constexpr int kStripWidth = 4;

void copyBlock(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + (size_t)y * dstStep, src + (size_t)y * srcStep, (size_t)w);
}

void setBlock(unsigned char* dst, int dstStep, int w, int h, unsigned char v)
{
    for (int y = 0; y < h; ++y)
        std::memset(dst + (size_t)y * dstStep, v, (size_t)w);
}

} // namespace

TileAxis tileAxis(int size, int budgetUnits)
{
    TileAxis axis;
    // A budget of one unit or less (or a negative one, whose root is NaN)
    // gives e = 0: the count then saturates, the step comes out 0 and the
    // axis is one tile, as for every e too small to step by.
    const int e = std::min(768, zvp::truncSaturate<int>(std::sqrt((double)budgetUnits * 1000.0 / 1940.0)));
    const double f = e / 1.2;
    const int n = std::max(1, zvp::truncSaturate<int>(size / f + 0.75));
    axis.length = zvp::truncSaturate<int>(size * 1.2 / n);
    axis.step = size / n - zvp::truncSaturate<int>(axis.length * 0.2 / n);
    if (size <= e || axis.length >= size || axis.step <= 0) {
        axis.length = size;
        axis.step = size;
    }
    // The tile's end is formed in 64 bits: on an axis within a step of
    // INT_MAX the last start but one plus the length leaves the int range.
    for (int p = 0;; p += axis.step) {
        if (std::int64_t{p} + axis.length >= size) {
            axis.positions.push_back(size - axis.length);
            break;
        }
        axis.positions.push_back(p);
    }
    return axis;
}

int refineFullRes(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* alpha,
                  int smooth)
{
    return refineFullRes(planes, protect, alpha, smooth, getMemoryBudget());
}

namespace {

struct Tile {
    int x, y;                            // position on the level
    bool left, right, top, bottom;       // sides facing another tile
    double need;                         // bytes its solve may hold
    int wave;                            // tiles of one wave are independent
};

// Bytes a tile's solve may hold, from its unknown pixels (the driver's
// per-unknown charge) and its work images.
double tileNeed(int unknown, int tw, int th)
{
    return std::max(unknown * 1944.0, (double)tw * th * 16.0);
}

// Solves, smooths and writes back one tile (see the header).
void refineTile(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* alpha,
                int smooth, const Tile& tile, int tw, int th)
{
    GIMG<unsigned char> tileConstraint(tw, th);
    GIMG<unsigned char> tileAlpha(tw, th);
    const int planeStep = planes[0]->step;
    const int x = tile.x, y = tile.y;
    const unsigned char* prot = protect->roiRow(y) + x;
    unsigned char* alphaAt = alpha->roiRow(y) + x;
    copyBlock(alphaAt, alpha->step, tileAlpha.roi, tileAlpha.step, tw, th);
    copyBlock(prot, protect->step, tileConstraint.roi, tileConstraint.step, tw, th);
    // Sides facing other tiles are constraints at the current alpha.
    const int sw = std::min(kStripWidth, tw), sh = std::min(kStripWidth, th);
    if (tile.left)
        setBlock(tileConstraint.roi, tileConstraint.step, sw, th, 255);
    if (tile.right)
        setBlock(tileConstraint.roi + (tw - sw), tileConstraint.step, sw, th, 255);
    if (tile.top)
        setBlock(tileConstraint.roi, tileConstraint.step, tw, sh, 255);
    if (tile.bottom)
        setBlock(tileConstraint.roiRow(th - sh), tileConstraint.step, tw, sh, 255);

    unsigned char* tilePlanes[3];
    for (int c = 0; c < 3; ++c)
        tilePlanes[c] = planes[c]->roiRow(y) + x;
    {
        MattingSolver solver;
        // The tile's alpha is the level up-sampled from the coarser solve.
        solver.alphaIsEstimate = true;
        solver.useDirect = mattingUsesDirect(true);
        solver.solveRegion(tilePlanes, planeStep, tw, th, tileConstraint.roi, tileConstraint.step, tileAlpha.roi,
                           tileAlpha.step);
    }
    if (smooth) {
        unsigned char* maps[1] = {tileAlpha.roi};
        CBLFRGB(tw, th, maps, tileAlpha.step, 1, tilePlanes, planeStep, 3, 1, 15.0f, 0.825f, 1e-6f);
    }
    progressKick();
    // Protected pixels keep the values they had before the tile.
    for (int r = 0; r < th; ++r) {
        const unsigned char* p = prot + (size_t)r * protect->step;
        const unsigned char* a = alphaAt + (size_t)r * alpha->step;
        unsigned char* t = tileAlpha.roiRow(r);
        for (int c = 0; c < tw; ++c)
            t[c] = p[c] ? a[c] : t[c];
    }
    copyBlock(tileAlpha.roi, tileAlpha.step, alphaAt, alpha->step, tw, th);
}

} // namespace

int refineFullRes(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* alpha,
                  int smooth, int budgetUnits)
{
    const int W = alpha->roiWidth, H = alpha->roiHeight;
    const TileAxis ax = tileAxis(W, budgetUnits);
    const TileAxis ay = tileAxis(H, budgetUnits);
    const int nx = (int)ax.positions.size(), ny = (int)ay.positions.size();
    // A small budget gives up to one tile per pixel: the product is formed in 64 bits.
    progressRearm(10000, std::max(0, (int)(8000 / (11 * (std::int64_t)nx * ny))));
    const int tw = ax.length, th = ay.length;

    // Tiles to solve, in the serial order (rows top to bottom, left to right).
    // A tile reads and writes only its own rectangle, so two tiles depend on
    // each other exactly when they overlap: each tile goes one wave after the
    // latest earlier tile it overlaps, and tiles of one wave run concurrently
    // with the same result as the serial order, whatever the thread count.
    std::vector<Tile> tiles;
    for (int iy = 0; iy < ny; ++iy) {
        const int y = ay.positions[iy];
        for (int ix = 0; ix < nx; ++ix) {
            const int x = ax.positions[ix];
            const double known = zvp::sum8u(protect->roiRow(y) + x, protect->step, zvp::Size{tw, th});
            const int unknown = zvp::truncSaturate<int>((double)tw * th - known / 255.0);
            if (unknown <= 5)
                continue;
            Tile t{x, y, x != 0, ix + 1 < nx, y != 0, iy + 1 < ny, tileNeed(unknown, tw, th), 0};
            // Earlier tiles come in rows of non-decreasing y: once one lies a
            // whole tile height above, so do all before it (a small budget
            // makes many tiles, and this keeps the search to the nearby rows).
            for (auto e = tiles.rbegin(); e != tiles.rend() && y - e->y < th; ++e)
                if (std::abs(e->x - x) < tw)
                    t.wave = std::max(t.wave, e->wave + 1);
            tiles.push_back(t);
        }
    }
    int waves = 0;
    for (const Tile& t : tiles)
        waves = std::max(waves, t.wave + 1);

    // Within a wave, tiles run together while their summed need stays within
    // the memory budget (a tile alone may use all of it). Under an
    // address-space limit each also needs the room of the BLAS buffer its
    // factorisation maps.
    const double budget = (double)budgetUnits * 1000.0;
    const double perTile = zvp::addressSpaceRoomBytes() != 0 ? (double)zvp::kSparseBlasBufferBytes : 0.0;
    for (int wave = 0; wave < waves; ++wave) {
        std::vector<const Tile*> pending;
        for (const Tile& t : tiles)
            if (t.wave == wave)
                pending.push_back(&t);
        for (size_t begin = 0; begin < pending.size();) {
            size_t end = begin + 1;
            double need = pending[begin]->need + perTile;
            while (end < pending.size() && need + pending[end]->need + perTile <= budget)
                need += pending[end++]->need + perTile;
            const int count = (int)(end - begin);
            if (count == 1) {
                refineTile(planes, protect, alpha, smooth, *pending[begin], tw, th);
                begin = end;
                continue;
            }
            std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1)
            for (int i = 0; i < count; ++i) {
                ProgressDeferral deferred;
                try {
                    refineTile(planes, protect, alpha, smooth, *pending[begin + i], tw, th);
                } catch (...) {
#pragma omp critical(zv_tiledrefine_failure)
                    if (!failure)
                        failure = std::current_exception();
                }
            }
            progressFlushDeferred();
            if (failure)
                std::rethrow_exception(failure);
            begin = end;
        }
    }
    return 0;
}
