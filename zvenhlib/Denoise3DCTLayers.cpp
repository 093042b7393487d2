// The block-matched steps of the 3-D DCT denoiser: the low-pass top and the
// detail levels 2, 1 and 0.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"
#include "zvenhlib/DctGroupFilter.h"
#include "zvenhlib/Denoise3DCT.h"
#include "zvenhlib/ImBMAnn.h"
#include "zvenhlib/omp_tasks.h"
#include "zvenhlib/workimages.h"
#include "zvutils/BlockProcPmPnT.h"

namespace {

constexpr int kTile = 128, kOverlap = 8, kMargin = 2;
constexpr float kReserved = 1000000.0f;

// Plane 0's low-pass image at level L: E(level L + 1) + level L.
GIMG<short>* buildGuide(WorkImages<short>& work, const CPyramidLap16s& pyramid, int L)
{
    const GIMG<short>* detail = pyramid.level(L);
    GIMG<short>* guide = work.add(detail->roiWidth, detail->roiHeight);
    pyramid.expandLevel(guide, 999);
    CPyramidLap16s::addInPlace(guide, detail);
    return guide;
}

void copyOver(const GIMG<short>* src, GIMG<short>* dst)
{
    zvp::copy<short>(src->roi, src->step, dst->roi, dst->step, {dst->roiWidth, dst->roiHeight});
    dst->status = 0;
}

} // namespace

// One block-matched pass over a level of several planes: blocks are matched
// on one image (the guide, or the first level) and the same groups filter
// every level.
struct CDenoise3DCT::MatchedLayer {
    std::vector<GIMG<short>*> levels;  // images to denoise, one per plane, all of one size
    std::vector<float> strengths;      // threshold scale of each
    GIMG<short>* guide = nullptr;      // image matched on; null: levels[0]
    const float* table = nullptr;      // 64 thresholds
    bool halfResolution = false;       // halfResBlockMatch, else kd-tree search at full resolution
    int referenceStep = 4;
    int trees = 2, checks = 32;        // of the full-resolution search
    // Progress: one kick per `tilesPerKick` tiles in walk order (and one for
    // a last, incomplete group), each adding (int)(span x kickShare / tile count).
    int tilesPerKick = 1;
    double kickShare = 1.0;
};

int CDenoise3DCT::denoiseMatchedLayer(const MatchedLayer& job)
{
    // matchTrees is public: no tree at all fails the matching before any
    // work image or matcher is made; a forest too large for the memory fails
    // it at the first tile, before the forest is built.
    if (!job.halfResolution && job.trees < 1)
        throw kMatchFailed;
    const int planes = static_cast<int>(job.levels.size());
    const GIMG<short>* first = job.levels[0];
    WorkImages<short> outputImages;
    std::vector<GIMG<short>*> inputs(job.levels.begin(), job.levels.end()), outputs;
    for (int p = 0; p < planes; ++p)
        outputs.push_back(outputImages.add(first->roiWidth, first->roiHeight));
    const int matchInput = job.guide ? planes : 0;
    if (job.guide)
        inputs.push_back(job.guide);

    BlockProcPmPnT tiles;
    if (!tiles.setup(static_cast<int>(inputs.size()), inputs.data(), planes, outputs.data(), kTile, kTile, kOverlap,
                     kMargin))
        throw kTileWalkRefused;
    const int W = tiles.tileWidth, H = tiles.tileHeight;

    // One slot per tile of a batch: its record, matcher, filters and blocks.
    const int batch = std::max(2, omp_get_max_threads());
    std::vector<BMResult> records(batch);
    for (BMResult& r : records)
        r.configure(W, H, 8, job.referenceStep, 8);
    std::vector<std::unique_ptr<CImBMAnn>> matchers;
    if (!job.halfResolution)
        for (int t = 0; t < batch; ++t)
            matchers.push_back(std::make_unique<CImBMAnn>(job.trees, job.checks, 0.5f));
    const BMParams halfParams;
    std::vector<std::unique_ptr<CDctGroupFilter>> filters;
    WorkImages<float> blocks;
    for (int i = 0; i < batch * planes; ++i) {
        filters.push_back(std::make_unique<CDctGroupFilter>());
        filters.back()->setup(records[0], job.table, filterGain, kReserved);
        blocks.add(W, H);
    }

    // Saturated: twice a span near the int range over a single tile has no
    // int; the kick holds the counter at the total anyway. The tile count is
    // multiplied in 64 bits.
    const int increment =
        progress ? zvp::truncSaturate<int>(static_cast<float>(progress->span) * job.kickShare /
                                           static_cast<float>(std::int64_t{tiles.tileCountX} * tiles.tileCountY))
                 : 0;
    int savedTiles = 0;
    std::vector<std::pair<int, int>> origins;
    for (;;) {
        origins.clear();
        int x, y;
        while (static_cast<int>(origins.size()) < batch && tiles.getABlockLoc(&x, &y))
            origins.emplace_back(x, y);
        const int n = static_cast<int>(origins.size());
        if (n == 0)
            break;
        zvenh::parallelTasks(n, n > 1, [&](int t) {
            GIMG<float>* block = blocks[static_cast<std::size_t>(t) * planes];
            tiles.getBlock(origins[t].first, origins[t].second, matchInput, block);
            const int matched = job.halfResolution ? halfResBlockMatch(halfParams, block, &records[t])
                                                   : matchers[t]->proc(block, &records[t]);
            if (!matched)
                throw kMatchFailed;
        });
        zvenh::parallelTasks(n * planes, n * planes > 1, [&](int i) {
            const int t = i / planes, p = i % planes;
            tiles.getBlock(origins[t].first, origins[t].second, p, blocks[i]);
            filters[i]->filter(blocks[i], records[t], job.strengths[p]);
        });
        for (int t = 0; t < n; ++t) {
            for (int p = 0; p < planes; ++p)
                tiles.saveOutBlock(origins[t].first, origins[t].second, p, blocks[static_cast<std::size_t>(t) * planes + p]);
            if (++savedTiles % job.tilesPerKick == 0 && !kick(increment))
                return kCancelled;
        }
    }
    if (savedTiles % job.tilesPerKick != 0 && !kick(increment))
        return kCancelled;
    for (int p = 0; p < planes; ++p) {
        tiles.fillUnwritten(p, p);
        copyOver(outputs[p], job.levels[p]);
    }
    blocks.release();
    outputImages.release();
    return kDone;
}

int CDenoise3DCT::dnBaseLayer()
{
    if (planeCount_ < 1)
        return kDone;
    const int n = pyramids_[0]->levelCount();
    if (n <= 0)
        return kDone;
    MatchedLayer job;
    for (int i = 0; i < planeCount_; ++i)
        if (pyramids_[i]->levelCount() == n) {
            job.levels.push_back(pyramids_[i]->level(n));
            job.strengths.push_back(planeStrength[i] * layerStrength[3]);
        }
    job.table = thresholdTable[3];
    job.referenceStep = gridStep[3];
    job.trees = matchTrees[3];
    job.checks = matchChecks[3];
    return denoiseMatchedLayer(job);
}

int CDenoise3DCT::dnLayer2()
{
    if (planeCount_ < 1)
        return kDone;
    const int n = pyramids_[0]->levelCount();
    if (n <= 0)
        return kDone;
    const int L = n - 1;
    WorkImages<short> work;
    MatchedLayer job;
    std::vector<int> planes;
    for (int i = 0; i < planeCount_; ++i)
        if (pyramids_[i]->levelCount() == n) {
            planes.push_back(i);
            job.levels.push_back(pyramids_[i]->level(L));
            job.strengths.push_back(planeStrength[i] * layerStrength[L]);
        }
    job.guide = buildGuide(work, *pyramids_[0], L);
    job.table = thresholdTable[L];
    job.halfResolution = true;
    if (denoiseMatchedLayer(job) == kCancelled)
        return kCancelled;
    for (int i : planes)
        pyramids_[i]->collapseTop();
    work.release();
    return kDone;
}

int CDenoise3DCT::dnLayer1G()
{
    if (planeCount_ < 1)
        return kDone;
    const int n = pyramids_[0]->levelCount();
    if (n <= 0)
        return kDone;
    const int L = n - 1;
    WorkImages<short> work;
    MatchedLayer job;
    job.levels = {pyramids_[0]->level(L)};
    job.strengths = {planeStrength[0] * layerStrength[L]};
    job.guide = buildGuide(work, *pyramids_[0], L);
    job.table = thresholdTable[L];
    job.halfResolution = true;
    job.tilesPerKick = 2;
    job.kickShare = 2.0;
    if (denoiseMatchedLayer(job) == kCancelled)
        return kCancelled;
    pyramids_[0]->collapseTop();
    work.release();
    return kDone;
}

int CDenoise3DCT::dnLayer0G()
{
    if (planeCount_ < 1 || pyramids_[0]->levelCount() != 1)
        throw kTileWalkRefused;
    WorkImages<short> work;
    MatchedLayer job;
    job.levels = {pyramids_[0]->level(0)};
    job.strengths = {planeStrength[0] * layerStrength[0]};
    job.guide = buildGuide(work, *pyramids_[0], 0);
    job.table = thresholdTable[0];
    job.halfResolution = true;
    job.tilesPerKick = 2;
    job.kickShare = 1.88;
    if (denoiseMatchedLayer(job) == kCancelled)
        return kCancelled;
    pyramids_[0]->collapseTop();
    if (lumaSmooth > 0.0001f)
        dnSmoothGrid(pyramids_[0]->level(0), lumaSmooth, lumaSmoothStep);
    work.release();
    const int last = progress ? static_cast<int>(static_cast<float>(progress->span) * 0.1) : 0;
    return kick(last) ? kDone : kCancelled;
}
