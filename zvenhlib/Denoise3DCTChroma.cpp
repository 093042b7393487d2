// The chroma steps of the 3-D DCT denoiser and its two tiled whole-plane
// filters (bilateral-grid smoothing, one-plane wavelet denoising).
#include <algorithm>
#include <cstdint>

#include "platform/zvp_convert.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/Denoise3DCT.h"
#include "zvenhlib/cdtdwt2ddenoise.h"
#include "zvenhlib/cdtdwt2ddncbcr.h"
#include "zvenhlib/workimages.h"
#include "zvutils/BlockProcPmPnT.h"

namespace {

// The extent is taken from dst, so src must cover at least that region; the callers below create
// src at the size of the plane they copy back to.
void copyOver(const GIMG<short>* src, GIMG<short>* dst)
{
    zvp::copy<short>(src->roi, src->step, dst->roi, dst->step, {dst->roiWidth, dst->roiHeight});
    dst->status = 0;
}

void setZero(GIMG<short>* image)
{
    zvp::set<short>(0, image->roi, image->step, {image->roiWidth, image->roiHeight});
}

// Smallest and largest sample of the region.
std::pair<short, short> valueRange(const GIMG<short>* image)
{
    // The bounds start inverted so that the first sample replaces both. An empty region returns lo
    // = 32767 and hi = -32768, which the hi16 <= lo16 test in dnSmoothGrid handles like a flat
    // plane.
    short lo = 32767, hi = -32768;
    for (int y = 0; y < image->roiHeight; ++y) {
        const short* r = image->roiRow(y);
        for (int x = 0; x < image->roiWidth; ++x) {
            lo = std::min(lo, r[x]);
            hi = std::max(hi, r[x]);
        }
    }
    return {lo, hi};
}

} // namespace

// Denoises one level of planes 1 and 2 tile by tile, with plane 0 at the same level as guide.
// Results gather in separate images and reach the pyramids only after the last tile, so
// overlapping tiles read unfiltered samples and a cancelled walk leaves both levels as they were.
// The caller must have checked that three planes exist.
int CDenoise3DCT::chromaWalk(int level, int waveletLevels, float layerStrengthValue)
{
    GIMG<short>* inputs[3] = {pyramids_[0]->level(level), pyramids_[1]->level(level), pyramids_[2]->level(level)};
    WorkImages<short> outputImages;
    GIMG<short>* outputs[2] = {outputImages.add(inputs[1]->roiWidth, inputs[1]->roiHeight),
                               outputImages.add(inputs[1]->roiWidth, inputs[1]->roiHeight)};
    BlockProcPmPnT tiles;
    if (!tiles.setup(3, inputs, 2, outputs, 800, 800, 32, 12))
        throw kTileWalkRefused;
    // The wavelet and the work blocks take their size from the walk after its set-up, not from the
    // 800 asked for, so this has to follow tiles.setup.
    CDTDWT2dDnCbCr chroma;
    if (chroma.setup(tiles.tileWidth, tiles.tileHeight, waveletLevels, false) != 0)
        throw kChromaSetup;
    WorkImages<float> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.add(tiles.tileWidth, tiles.tileHeight);

    // With a plane strength of 1 and a layer strength of 0.5 this gives 1 x 2.4 x 0.5 = 1.2.
    const float cbStrength = planeStrength[1] * 2.4f * layerStrengthValue;
    const float crStrength = planeStrength[2] * 2.4f * layerStrengthValue;
    const float lumaLevel = 0.65f * tableLevel;
    // Uses the luma strengths of layer 0 whichever level is walked; 0.05 remains when those
    // strengths and chromaSmooth are 0.
    const float baseLevel = 0.2f * layerStrength[0] * planeStrength[0] + 0.05f + 4.0f * chromaSmooth;
    // The share stays a float here and is truncated at each kick: a span of 100 over 3 tiles gives
    // 31.33, so each tile adds 31.
    const float increment =
        progress ? static_cast<float>(static_cast<float>(progress->span) * 0.94 /
                                      static_cast<float>(std::int64_t{tiles.tileCountX} * tiles.tileCountY))
                 : 0.0f;
    int x, y;
    while (tiles.getABlockLoc(&x, &y)) {
        for (int i = 0; i < 3; ++i)
            tiles.getBlock(x, y, i, blocks[i]);
        if (chroma.denoiseC(blocks[0], blocks[1], blocks[2], cbStrength, crStrength, lumaLevel, baseLevel, lumaLevel) !=
            0)
            throw kChromaRun;
        tiles.saveOutBlock(x, y, 0, blocks[1]);
        tiles.saveOutBlock(x, y, 1, blocks[2]);
        if (!kick(static_cast<int>(increment)))
            return kCancelled;
    }
    for (int i = 0; i < 2; ++i) {
        // Output i belongs to input i + 1, because input 0 is the luma guide and has no output.
        tiles.fillUnwritten(i, i + 1);
        copyOver(outputs[i], inputs[i + 1]);
    }
    blocks.release();
    outputImages.release();
    return kDone;
}

int CDenoise3DCT::dnChromaLayer1()
{
    // The kDone returned by these guards has the same value as kNotRun, 0, which is how callers
    // tell a refusal from kProcessed.
    if (planeCount_ < 3 || pyramids_[0]->levelCount() < 1)
        return kDone;
    // Two levels are left once dnLayer2 has collapsed the third, so that step must come first. A
    // fourth plane must pass this test too: the walk skips it, but the loop below rebuilds and
    // smooths it.
    for (int i = 1; i < planeCount_; ++i)
        if (pyramids_[i]->levelCount() != 2)
            return kDone;
    if (chromaWalk(1, 3, layerStrength[1]) == kCancelled)
        return kCancelled;
    for (int i = 1; i < planeCount_; ++i) {
        CPyramidLap16s* p = pyramids_[i];
        // The order matters: the first collapse merges the denoised level 1 with the low-pass
        // image above it, then level 0 is cleared, so the second collapse yields an enlarged level
        // 1 with no detail added.
        p->collapseTop();
        setZero(p->level(0));  // the finest chroma detail is dropped
        p->collapseTop();
        if (chromaSmooth > 0.0001f)
            dnSmoothGrid(p->level(0), chromaSmooth, chromaSmoothStep);
    }
    return kProcessed;
}

int CDenoise3DCT::dnChromaLayer0()
{
    // Luma must be fully rebuilt, as dnLayer0G leaves it, so the walk is guided by the finished
    // image rather than by a detail level.
    if (planeCount_ < 3 || pyramids_[0]->levelCount() != 0)
        return kDone;
    for (int i = 1; i < planeCount_; ++i)
        if (pyramids_[i]->levelCount() != 2)
            return kDone;
    // Both finer detail levels into level 0, the low-pass image into level 1.
    for (int i = 1; i < planeCount_; ++i) {
        // This leaves each pyramid with one level, which the collapse after the walk uses up. If
        // the walk is cancelled, recomposeAll in proc does that last collapse instead.
        pyramids_[i]->foldLevel(1);
        pyramids_[i]->collapseTop();
    }
    if (chromaWalk(0, 4, layerStrength[0]) == kCancelled)
        return kCancelled;
    for (int i = 1; i < planeCount_; ++i) {
        pyramids_[i]->collapseTop();
        if (chromaSmooth > 0.0001f)
            dnSmoothGrid(pyramids_[i]->level(0), chromaSmooth, chromaSmoothStep);
    }
    return kProcessed;
}

int CDenoise3DCT::dnSmoothGrid(GIMG<short>* plane, float strength, float step)
{
    // The grid needs a spatial step of at least 2 cells; a step is clamped
    // before it becomes an int (a tile is at most 400 pixels).
    if (!plane)
        throw kTileWalkRefused;
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(step >= 2.0f))
        return kNotRun;
    const int gridStep = static_cast<int>(std::min(step, 1024.0f));
    // The grid's range axis spans the plane's own values, so smoothing never
    // clips them; the range step keeps its meaning in sample units / 32768.
    const auto [lo16, hi16] = valueRange(plane);
    if (hi16 <= lo16)
        return kProcessed;  // a flat plane is its own smoothing
    // For samples from -8192 to 8192, lo is -0.25 and span 0.5, so a strength of 0.05 becomes a
    // range step of 0.1 on the normalised axis. The lower bound keeps that axis to about 245 steps
    // however small the strength.
    const float lo = lo16 / 32768.0f, span = (hi16 - lo16) / 32768.0f;
    const float rangeStep = std::max(0.0040816325f, strength / span);

    WorkImages<short> outputImages;
    GIMG<short>* output = outputImages.add(plane->roiWidth, plane->roiHeight);
    BlockProcPmPnT tiles;
    if (!tiles.setup(1, &plane, 1, &output, 400, 400, 40, 16))
        throw kTileWalkRefused;
    CBilateralGrid grid;
    if (grid.setup(tiles.tileWidth, tiles.tileHeight, gridStep, 0, 0.0f, 1.0f, rangeStep) != 0)
        return kNotRun;
    WorkImages<float> blocks;
    GIMG<float>* block = blocks.add(tiles.tileWidth, tiles.tileHeight);
    const float toUnit = 1.0f / span;
    int x, y;
    while (tiles.getABlockLoc(&x, &y)) {
        tiles.getBlock(x, y, 0, block);
        for (int r = 0; r < block->roiHeight; ++r) {
            float* b = block->roiRow(r);
#pragma omp simd
            // Maps the plane's range onto the 0..1 the grid was set up for; with lo = -0.25 and
            // span = 0.5, a sample of 0 becomes 0.5.
            for (int c = 0; c < block->roiWidth; ++c)
                b[c] = (b[c] - lo) * toUnit;
        }
        grid.filter(block, block, 0.0f);
        for (int r = 0; r < block->roiHeight; ++r) {
            float* b = block->roiRow(r);
#pragma omp simd
            // Undoes the mapping before the block is saved, since saveOutBlock takes the same
            // sample / 32768 scale that getBlock delivers.
            for (int c = 0; c < block->roiWidth; ++c)
                b[c] = b[c] * span + lo;
        }
        tiles.saveOutBlock(x, y, 0, block);
    }
    tiles.fillUnwritten(0, 0);
    copyOver(output, plane);
    blocks.release();
    outputImages.release();
    return kProcessed;
}

int CDenoise3DCT::dnPlaneWavelet(GIMG<short>* plane, float a, float b)
{
    if (!plane)
        throw kTileWalkRefused;
    WorkImages<short> outputImages;
    GIMG<short>* output = outputImages.add(plane->roiWidth, plane->roiHeight);
    BlockProcPmPnT tiles;
    if (!tiles.setup(1, &plane, 1, &output, 400, 400, 40, 16))
        throw kTileWalkRefused;
    CDTDWT2dDenoise wavelet;
    if (wavelet.setup(tiles.tileWidth, tiles.tileHeight, 2) != 0)
        throw kChromaSetup;
    WorkImages<float> blocks;
    GIMG<float>* block = blocks.add(tiles.tileWidth, tiles.tileHeight);
    // Truncated once, before the walk: a span of 1000 over 10 tiles adds 47 per tile, and a small
    // span over many tiles can add 0, though the callback is still asked.
    const int increment =
        progress ? static_cast<int>(static_cast<float>(progress->span) * 0.47 /
                                    static_cast<float>(std::int64_t{tiles.tileCountX} * tiles.tileCountY))
                 : 0;
    int x, y;
    while (tiles.getABlockLoc(&x, &y)) {
        tiles.getBlock(x, y, 0, block);
        wavelet.denoise(block, a, b);
        tiles.saveOutBlock(x, y, 0, block);
        if (!kick(increment))
            return kNotRun;  // cancelled: the plane is left untouched
    }
    tiles.fillUnwritten(0, 0);
    // The plane is first written here, after every tile has been read from it.
    copyOver(output, plane);
    blocks.release();
    outputImages.release();
    return kProcessed;
}
