/*
 * Filters a tile by transforming stacks of eight matched 8x8 blocks together, zeroing small
 * coefficients and averaging the overlapping results back into the tile. setup must succeed first:
 * it checks the geometry and creates the threshold tables and the one group buffer. filter
 * validates the match record, gathers each group into that buffer, lets shrinkGroup work on it in
 * place, and adds the blocks back with the weight it returns. Because the buffer is shared, groups
 * are handled one at a time.
 */
#include "zvenhlib/DctGroupFilter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/zvp_alloc.h"
#include "zvutils/DCT.h"

namespace {

constexpr int kBlock = 64;
constexpr int kGroup = 512;

} // namespace

CDctGroupFilter::~CDctGroupFilter()
{
    releaseBuffers();
}

void CDctGroupFilter::releaseBuffers()
{
    baseTable_.clear();
    scaledTable_.clear();
    if (group_)
        zvp::signalFree(group_);
    // A null group_ marks the object as not set up, and filter refuses to run on it.
    group_ = nullptr;
}

int CDctGroupFilter::setup(const BMResult& header, const float* table, float gainValue, float reservedValue)
{
    // The old buffers go before the header is checked, so after a refused header filter cannot run
    // on an earlier set-up.
    releaseBuffers();
    tileWidth = header.tileWidth;
    tileHeight = header.tileHeight;
    blockSize = header.blockSize;
    referenceStep = header.step;
    groupSize = header.K;
    gain = gainValue;
    // A tile of a negative side holds no block, and its position counts
    // (tileWidth - 7 within 7 of INT_MIN) would leave the int range.
    if (blockSize != 8 || groupSize != 8 || tileWidth < 0 || tileHeight < 0)
        return 0;
    // Counts the left edges a block can have: a tile 32 wide has 25, from 0 to 24, the last
    // covering columns 24 to 31.
    positionsPerRow = tileWidth - 7;
    positionRows = tileHeight - 7;
    reserved = reservedValue;
    baseTable_.assign(table, table + kBlock);
    scaledTable_.assign(kGroup, 0.0f);
    group_ = static_cast<float*>(zvp::signalMalloc(kGroup * sizeof(float)));
    if (!group_) {
        releaseBuffers();
        throw kGroupBufferAlloc;
    }
    setThresholdScale(thresholdScale);
    return 1;
}

void CDctGroupFilter::setThresholdScale(float scale)
{
    thresholdScale = scale;
    // Without tables only the scale is stored; setup applies it once they exist.
    if (scaledTable_.size() != kGroup)
        return;
    // All eight blocks of the transformed group share the same 64 thresholds: coefficient 70 uses
    // entry 6.
    for (int i = 0; i < kGroup; ++i)
        scaledTable_[i] = baseTable_[i % kBlock] * scale;
}

float CDctGroupFilter::shrinkGroup()
{
    float* g = group_;
    const float* t = scaledTable_.data();
    nDCT8x8x8(g);

    float before[kGroup];
    std::copy(g, g + kGroup, before);
    int kept = 0;
#pragma omp simd reduction(+ : kept)
    for (int i = 0; i < kGroup; ++i) {
        const float c = g[i];
        // A coefficient exactly at its threshold is kept.
        const bool small = c > -t[i] && c < t[i];
        g[i] = small ? 0.0f : c;
        kept += small ? 0 : 1;
    }
    if (kept == 0) {
        // Everything fell under the thresholds: keep the group's mean level.
        g[0] = before[0];
        kept = 1;
    }

    if (gain > 0.05f) {
        float sumAll = 0.0f, sumKept = 0.0f;
        for (int i = 0; i < kGroup; ++i) {
            sumAll += before[i];
            sumKept += g[i];
        }
        // Makes up for part of what thresholding removed. Sums of 120 before and 100 after with
        // gain 0.5 give about 1.1, unless gainCap is lower. Coefficient 0 is left out of the boost
        // so that the mean level stays.
        const float boost = std::min(gainCap, (sumAll / (sumKept + 0.001f) - 1.0f) * gain + 1.0f);
        if (boost > 1.05f)
            for (int i = 1; i < kGroup; ++i)
                g[i] *= boost;
    }

    nIDCT8x8x8(g);
    // Groups with fewer surviving coefficients weigh more in the average: one kept gives 1/2, all
    // 512 give 1/513.
    return 1.0f / static_cast<float>(kept + 1);
}

bool CDctGroupFilter::matchesFit(const BMResult& matches) const
{
    // The record is the caller's: its header must be this tile's and every
    // position a block of it, or the gather would read outside the tile (the
    // geometry fields are public too: they must still be the tile's).
    const std::int64_t refs = std::int64_t{matches.refCols} * matches.refRows;
    if (positionsPerRow != std::int64_t{tileWidth} - 7 || positionRows != std::int64_t{tileHeight} - 7 ||
        groupSize != 8 || matches.nx != positionsPerRow || matches.K != groupSize || matches.refCols < 0 ||
        matches.refRows < 0 || refs > std::numeric_limits<int>::max() ||
        static_cast<std::size_t>(refs) * 8 > matches.positions.size())
        return false;
    // A tile under 8 pixels on a side has no block position: two negative
    // counts would otherwise multiply into positions that name rows above it.
    const std::int64_t last =
        positionsPerRow > 0 && positionRows > 0 ? std::int64_t{positionsPerRow} * positionRows : 0;
    const std::size_t used = static_cast<std::size_t>(refs) * 8;
    // A position is row * positionsPerRow + column, so a 32x32 tile allows 0 to 624. Entries past
    // the used ones are not checked.
    for (std::size_t i = 0; i < used; ++i)
        if (matches.positions[i] < 0 || matches.positions[i] >= last)
            return false;
    return true;
}

int CDctGroupFilter::filter(GIMG<float>* tile, const BMResult& matches, float strength)
{
    if (!group_ || tile->roiWidth != tileWidth || tile->roiHeight != tileHeight || !matchesFit(matches))
        return kWrongTileSize;
    setThresholdScale(strength);

    const int W = tileWidth, H = tileHeight;
    // Groups are gathered from this copy because the tile itself becomes the running weighted sum,
    // and later groups must still see unfiltered pixels.
    GIMG<float> source(W, H);
    GIMG<float> weights(W, H);
    for (int y = 0; y < H; ++y) {
        float* s = source.row(y);
        float* w = weights.row(y);
        float* t = tile->roiRow(y);
#pragma omp simd
        for (int x = 0; x < W; ++x) {
            s[x] = t[x];
            // Each pixel enters its own average with priorWeight. With a positive prior, a pixel
            // no block covers is divided by that same weight and comes back unchanged.
            w[x] = priorWeight;
            t[x] *= priorWeight;
        }
    }

    const int perRow = matches.nx;
    for (int j = 0; j < matches.referenceCount(); ++j) {
        const int* pos = matches.matchPositions(j);
        for (int k = 0; k < 8; ++k) {
            // With 25 positions per row, position 60 means column 10, row 2.
            const int x = pos[k] % perRow, y = pos[k] / perRow;
            for (int r = 0; r < 8; ++r)
                std::copy(source.row(y + r) + x, source.row(y + r) + x + 8, group_ + kBlock * k + 8 * r);
        }
        const float w = shrinkGroup();
        for (int k = 0; k < 8; ++k) {
            const int x = pos[k] % perRow, y = pos[k] / perRow;
            for (int r = 0; r < 8; ++r) {
                float* t = tile->roiRow(y + r) + x;
                float* wr = weights.row(y + r) + x;
                const float* g = group_ + kBlock * k + 8 * r;
#pragma omp simd
                for (int c = 0; c < 8; ++c) {
                    t[c] += g[c] * w;
                    wr[c] += w;
                }
            }
        }
    }

    for (int y = 0; y < H; ++y) {
        float* t = tile->roiRow(y);
        const float* w = weights.row(y);
#pragma omp simd
        for (int x = 0; x < W; ++x)
            t[x] /= w[x];
    }
    return kDone;
}
