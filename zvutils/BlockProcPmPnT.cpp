#include "zvutils/BlockProcPmPnT.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"
#include "zvutils/zvblockgrid.h"

namespace {

template <class T>
T* rowAt(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

template <class T>
const T* rowAt(const T* base, int step, int y)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// The value a band pixel takes: the block value when nothing was written
// there yet, else the blend, truncated toward zero.
inline short blend(float b, short v, float w)
{
    const float mixed = v == BlockProcPmPnT::kUnwritten ? b : b * w + static_cast<float>(v) * (1.0f - w);
    return static_cast<short>(static_cast<int>(mixed));
}

inline short innerValue(float b) { return zvp::cvt32f16s(b); }
inline short innerValue(short b) { return b; }

} // namespace

int BlockProcPmPnT::setup(int inCount, GIMG<short>* const* inputPlanes, int outCount,
                          GIMG<short>* const* outputPlanes, int wantedWidth, int wantedHeight, int tileOverlap,
                          int tileMargin)
{
    if (inCount < 0 || inCount > kMaxPlanes || outCount < 1 || outCount > kMaxPlanes || !outputPlanes ||
        (inCount > 0 && !inputPlanes))
        return 0;
    for (int i = 0; i < inCount; ++i)
        if (!inputPlanes[i])
            return 0;
    for (int i = 0; i < outCount; ++i)
        if (!outputPlanes[i])
            return 0;
    const int W = outputPlanes[0]->roiWidth, H = outputPlanes[0]->roiHeight;
    if (W <= 0 || H <= 0)
        return 0;
    // The write-back starts `margin` and `overlap - margin` pixels into a
    // tile: a negative one would write outside the tile, before the plane's
    // first column or row at the first tile. A tile larger than the plane
    // (an overlap beyond the wanted tile, a wanted size of 0 or less) would
    // read and write past its far edge.
    if (tileMargin < 0 || tileOverlap < tileMargin)
        return 0;
    int gridWidth, gridStepX, gridHeight, gridStepY;
    const int countX = blockGridEven(W, wantedWidth, tileOverlap, &gridWidth, &gridStepX);
    const int countY = blockGridEven(H, wantedHeight, tileOverlap, &gridHeight, &gridStepY);
    if (gridWidth > W || gridHeight > H)
        return 0;

    inputCount = inCount;
    outputCount = outCount;
    for (int i = 0; i < kMaxPlanes; ++i) {
        inputs[i] = i < inCount ? inputPlanes[i] : nullptr;
        outputs[i] = i < outCount ? outputPlanes[i] : nullptr;
    }
    overlap = tileOverlap;
    margin = tileMargin;
    for (int i = 0; i < outCount; ++i) {
        GIMG<short>* o = outputs[i];
        zvp::set<short>(kUnwritten, o->roi, o->step, {o->roiWidth, o->roiHeight});
    }
    tileCountX = countX;
    tileWidth = gridWidth;
    stepX = gridStepX;
    tileCountY = countY;
    tileHeight = gridHeight;
    stepY = gridStepY;
    cursorX = cursorY = 0;
    return 1;
}

void BlockProcPmPnT::advance()
{
    const int W = outputs[0]->roiWidth, H = outputs[0]->roiHeight;
    if (cursorX + tileWidth < W) {
        cursorX = nextBlockStart(cursorX, tileWidth, stepX, W);
    } else if (cursorY + tileHeight < H) {
        cursorX = 0;
        cursorY = nextBlockStart(cursorY, tileHeight, stepY, H);
    } else {
        cursorX = W;
        cursorY = H;
    }
}

bool BlockProcPmPnT::getABlockLoc(int* x, int* y)
{
    bool found = false;
#pragma omp critical(zv_blockproc_tiles)
    {
        if (outputs[0] && cursorY < outputs[0]->roiHeight) {
            *x = cursorX;
            *y = cursorY;
            advance();
            found = true;
        }
    }
    return found;
}

int BlockProcPmPnT::nextBlock()
{
    if (!outputs[0] || cursorY >= outputs[0]->roiHeight)
        return 0;
    advance();
    return cursorY < outputs[0]->roiHeight ? 1 : 0;
}

int BlockProcPmPnT::getBlock(int x, int y, int plane, GIMG<float>* block)
{
    const GIMG<short>* in = inputs[plane];
    const short* src = in->roi + x;
    const float scale = inputScale;
    for (int r = 0; r < block->roiHeight; ++r) {
        const short* s = rowAt(src, in->step, y + r);
        float* d = block->roiRow(r);
#pragma omp simd
        for (int c = 0; c < block->roiWidth; ++c)
            d[c] = static_cast<float>(s[c]) * scale;
    }
    block->status = 0;
    return 1;
}

int BlockProcPmPnT::getBlock(int x, int y, int plane, GIMG<short>* block)
{
    const GIMG<short>* in = inputs[plane];
    zvp::copy<short>(rowAt(in->roi, in->step, y) + x, in->step, block->roi, block->step,
                     {block->roiWidth, block->roiHeight});
    block->status = 0;
    return 1;
}

template <class Block>
void BlockProcPmPnT::writeBack(int x, int y, int plane, const Block* block)
{
    GIMG<short>* out = outputs[plane];
    const int bw = tileWidth, bh = tileHeight;
    const int M = margin, E = overlap - margin;
    // In 64 bits: setup takes a margin up to the overlap, and twice a margin
    // past INT_MAX / 2 leaves the int range.
    const float T = static_cast<float>(std::int64_t{overlap} - 2 * std::int64_t{margin});
    auto outRow = [&](int r) { return rowAt(out->roi, out->step, y + r) + x; };
    auto blockRow = [&](int r) { return rowAt(block->roi, block->step, r); };
    auto weight = [&](int u) { return std::clamp(static_cast<float>(u) / T, 0.0f, 1.0f); };

    for (int r = E; r < bh - E; ++r) {
        short* o = outRow(r);
        const auto* b = blockRow(r);
#pragma omp simd
        for (int c = E; c < bw - E; ++c)
            o[c] = innerValue(b[c]);
    }
    // Bands of T pixels between the margin and the inner part; top and bottom
    // span the columns inside the margin, left and right the rows inside it.
    // Band positions from bh - M (bw - M) on lie outside the tile on both
    // sides: the loops stop there, so a huge overlap costs no empty steps.
    const int bands = E - M;
    const int rowBands = std::min(bands, std::max(0, bh - M));
    const int colBands = std::min(bands, std::max(0, bw - M));
    for (int u = 0; u < rowBands; ++u) {
        const float w = weight(u);
        for (int r : {M + u, bh - 1 - M - u}) {
            if (r < 0 || r >= bh)
                continue;
            short* o = outRow(r);
            const auto* b = blockRow(r);
            for (int c = M; c < bw - M; ++c)
                o[c] = blend(static_cast<float>(b[c]), o[c], w);
        }
    }
    for (int u = 0; u < colBands; ++u) {
        const float w = weight(u);
        for (int c : {M + u, bw - 1 - M - u}) {
            if (c < 0 || c >= bw)
                continue;
            for (int r = M; r < bh - M; ++r)
                outRow(r)[c] = blend(static_cast<float>(blockRow(r)[c]), outRow(r)[c], w);
        }
    }
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int plane, GIMG<float>* block)
{
    const float scale = outputScale;
    // A NaN would pass the clamp and has no 16-bit value: such a block is
    // refused whole, and its pixels stay marked for fillUnwritten.
    bool hasNaN = false;
    for (int r = 0; r < block->roiHeight; ++r) {
        float* b = block->roiRow(r);
#pragma omp simd reduction(|| : hasNaN)
        for (int c = 0; c < block->roiWidth; ++c) {
            hasNaN = hasNaN || b[c] != b[c];
            b[c] = std::clamp(b[c] * scale, -32767.0f, 32767.0f);
        }
    }
    if (hasNaN) {
        block->resetRoi();
        return 0;
    }
#pragma omp critical(zv_blockproc_tiles)
    writeBack(x, y, plane, block);
    block->resetRoi();
    return 1;
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int plane, GIMG<short>* block)
{
    for (int r = 0; r < block->roiHeight; ++r) {
        short* b = block->roiRow(r);
        for (int c = 0; c < block->roiWidth; ++c)
            b[c] = std::max<short>(b[c], -32767);
    }
#pragma omp critical(zv_blockproc_tiles)
    writeBack(x, y, plane, block);
    return 1;
}

int BlockProcPmPnT::fillUnwritten(int outputPlane, int inputPlane)
{
    if (outputPlane < 0 || outputPlane >= outputCount || inputPlane < 0 || inputPlane >= inputCount)
        return 0;
    GIMG<short>* out = outputs[outputPlane];
    const GIMG<short>* in = inputs[inputPlane];
    const int W = out->roiWidth, H = out->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(W) * H > 65536)
    for (int r = 0; r < H; ++r) {
        short* o = out->roiRow(r);
        const short* s = in->roiRow(r);
#pragma omp simd
        for (int c = 0; c < W; ++c)
            o[c] = o[c] == kUnwritten ? s[c] : o[c];
    }
    return 1;
}
