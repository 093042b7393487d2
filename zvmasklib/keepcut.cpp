/*
 * Runs one keep/cut solve from the choice of level to the full-size alpha. solveKeepCut gets a
 * level from keepCutLevel, builds the pyramid down to it, lets a MattingSolver fill the alpha
 * there and passes that alpha from level to level towards 0. Outcomes return as keepcut codes,
 * while failures travel as exceptions. The timings and the injected fault are process-wide state
 * that outlives a call.
 */
#include "zvmasklib/keepcut.h"

#include <algorithm>
#include <chrono>

#include "platform/zvp_arith.h"
#include "platform/zvp_round.h"
#include "zvenhlib/cblfrgb.h"
#include "zvmasklib/maskpyr.h"
#include "zvmasklib/mattingsolver.h"
#include "zvmasklib/tiledrefine.h"
#include "zvutils/zvlibutils.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Unknown pixels of a protect map: pixels - sum / 255, truncated, saturated
// at INT_MAX (a region that large is beyond 32 times any budget anyway).
int unknownCount(const GIMG<unsigned char>& protect)
{
    // Protected pixels hold 255, so each adds one to sum / 255: 100 pixels with 80 protected leave
    // 20. A byte between 0 and 255 counts as a fraction of a pixel.
    const double sum = zvp::sum8u(protect.roi, protect.step, zvp::Size{protect.roiWidth, protect.roiHeight});
    return zvp::truncSaturate<int>((double)protect.roiWidth * protect.roiHeight - sum / 255.0);
}

void smoothAlpha(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* alpha)
{
    unsigned char* maps[1] = {alpha->roi};
    unsigned char* guides[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    // The alpha is filtered in place, guided by the colour planes. One step is passed for all
    // three guides, so they must share it.
    CBLFRGB(alpha->roiWidth, alpha->roiHeight, maps, alpha->step, 1, guides, planes[0]->step, 3, 1, 15.0f, 0.825f,
            1e-6f);
}

// Zero means that no fault is injected.
int gInjectedFault = 0;

} // namespace

ScopedKeepCutFault::ScopedKeepCutFault(int code) : previous_(gInjectedFault)
{
    gInjectedFault = code;
}

ScopedKeepCutFault::~ScopedKeepCutFault()
{
    // Putting back the saved code rather than zero lets these objects nest, provided they end in
    // reverse order.
    gInjectedFault = previous_;
}

KeepCutTimings& keepCutTimings()
{
    static KeepCutTimings timings;
    return timings;
}

int keepCutLevel(double pixels, double unknown, int budgetUnits)
{
    // The unknown term wins once more than about 62% of the pixels are unknown (1200 / 1944). For
    // 4,000,000 pixels, 1,000,000 of them unknown, and a budget of 1,000,000 units, need is 4.8e9,
    // a is 4.8 and the level is 2.
    const double need = std::max(pixels * 1200.0, unknown * 1944.0);
    const double a = need / ((double)budgetUnits * 1000.0);
    if (a <= 1)
        return 0;
    if (a <= 4)
        return 1;
    if (a <= 8)
        return 2;
    if (a <= 16)
        return 3;
    if (a <= 32)
        return 4;
    return -1;
}

int solveKeepCut(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* trimap,
                 int highQuality, int smooth)
{
    return solveKeepCut(planes, protect, trimap, highQuality, smooth, getMemoryBudget());
}

int solveKeepCut(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* protect, GIMG<unsigned char>* trimap,
                 int highQuality, int smooth, int budgetUnits)
{
    // Further down only the first plane's step is handed to the solver and the filter, so unequal
    // steps must be stopped here.
    requireOneRowStep(planes);
    KeepCutTimings& timing = keepCutTimings();
    const double pixels = (double)trimap->roiWidth * trimap->roiHeight;
    const int unknown = unknownCount(*protect);
    int level = keepCutLevel(pixels, unknown, budgetUnits);
    if (level < 0)
        return keepcut::kTooLarge;

    progressRearm(10000, (highQuality == 1 && level >= 1) ? 181 : 909);

    auto t0 = Clock::now();
    MaskPyr pyr;
    pyr.build(planes, protect, trimap, level);
    timing.pyramid += since(t0);

    int levelUnknown = unknownCount(*pyr.protect[level]);
    // Sampling can lose a thin undecided area at a coarse level; a finer level
    // still holds it, so solve there rather than compute nothing.
    while (level > 0 && levelUnknown < 3 && unknown >= 3)
        levelUnknown = unknownCount(*pyr.protect[--level]);
    GIMG<unsigned char>* levelPlanes[3];
    pyr.planesAt(level, levelPlanes);
    GIMG<unsigned char>* levelAlpha = pyr.alpha[level];
    // Recorded after the loop above, so it is the level really solved, which may be finer than the
    // one the budget gave.
    timing.level = level;
    timing.levelWidth = levelAlpha->roiWidth;
    timing.levelHeight = levelAlpha->roiHeight;
    if (levelUnknown < 3)
        return keepcut::kDone;
    // With every pixel undecided the solve has no fixed value to start from: a 40 x 30 level with
    // 1200 unknown pixels gives 0 and stops here.
    if ((double)levelAlpha->roiWidth * levelAlpha->roiHeight - levelUnknown <= 0)
        return keepcut::kNothingKnown;

    t0 = Clock::now();
    int solved;
    {
        unsigned char* raw[3] = {levelPlanes[0]->roi, levelPlanes[1]->roi, levelPlanes[2]->roi};
        // The inner scope destroys the solver before smoothing and the tiled solves begin.
        MattingSolver solver;
        solved = solver.solveRegion(raw, levelPlanes[0]->step, levelAlpha->roiWidth, levelAlpha->roiHeight,
                                    pyr.protect[level]->roi, pyr.protect[level]->step, levelAlpha->roi,
                                    levelAlpha->step);
    }
    timing.coarseSolve += since(t0);
    // No 3x3 window holds an undecided pixel (a region one or two pixels
    // across): nothing was computed, which is not a finished mask. Nothing
    // has been written either, so the trimap stays as painted.
    if (solved == MattingSolver::kNothingSolved)
        return keepcut::kNothingKnown;
    if (smooth) {
        t0 = Clock::now();
        smoothAlpha(levelPlanes, levelAlpha);
        timing.smoothing += since(t0);
    }
    progressKick();

    // Both ends are included and step n fills level n - 1, so up(3, 2) leaves its result at level
    // 1.
    auto up = [&](int from, int to) {
        const auto tu = Clock::now();
        for (int n = from; n >= to; --n)
            pyr.upLevel(n);
        timing.upsampling += since(tu);
    };
    auto refine = [&](int at) {
        const auto tr = Clock::now();
        GIMG<unsigned char>* p[3];
        pyr.planesAt(at, p);
        refineFullRes(p, pyr.protect[at], pyr.alpha[at], smooth, budgetUnits);
        timing.tiles += since(tr);
    };
    // At level 0 no branch has work to do, since the solve already wrote the full-size alpha. From
    // level 3 in high quality, the alpha climbs to level 1, is refined there by tiles and takes
    // one last step to level 0. The refinement must follow the up-sampling that fills its level.
    if (!highQuality) {
        up(level, 1);
    } else if (level == 1) {
        up(1, 1);
        refine(0);
    } else if (level >= 2) {
        up(level, 2);
        refine(1);
        up(1, 1);
    }
    // Thrown as an int after all alpha writes, so keepCutToAlpha catches it like an engine code
    // and has a changed region to restore.
    if (gInjectedFault)
        throw gInjectedFault;
    return keepcut::kDone;
}
