#include "kpdll/src/maskalpha_export.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>

#include "platform/zvp_arith.h"
#include "zvenhlib/cblfrgb.h"
#include "zvenhlib/cdnsample2x.h"
#include "zvenhlib/cupsample2x.h"
#include "zvmasklib/mattingsolver.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvimg.h"

namespace {

using Img = GIMG<unsigned char>;
using zvmaskalpha::Plan;
using zvmaskalpha::WorkSize;

constexpr float kGuideScale = 10.0f;  // guided up-sampling back to full size

// Thrown when the solver declines the working region.
struct SolveRefused {};

// Rows and columns at the right and bottom that the guided up-sampling leaves
// unwritten, and the frame width replicated at the left and top, per path.
struct EdgeFill {
    int left, top, right, bottom;
};
constexpr EdgeFill kHalfEdges{1, 1, 3, 3};
constexpr EdgeFill kReducedEdges{2, 2, 9, 9};

bool validLevel(int v) { return v >= 0 && v <= 255; }

bool validParams(const MaskAlphaParams* p, int trimapHi, int trimapLo, int alphaHi, int alphaLo, float count)
{
    if (!p || !p->planes || !p->mask) return false;
    for (int i = 0; i < 3; ++i)
        if (!p->planes[i]) return false;
    if (p->width <= 0 || p->height <= 0) return false;
    if (p->planeStride < p->width || p->maskStride < p->width) return false;
    if (!validLevel(trimapHi) || !validLevel(trimapLo) || !validLevel(alphaHi) || !validLevel(alphaLo)) return false;
    if (trimapHi <= trimapLo) return false;  // the solver cannot tell KEEP from CUT
    return std::isfinite(count) && count >= 0.0f;
}

// Whether the solve and the edge fill can run for this image and plan.
bool solvable(const MaskAlphaParams& p, const Plan& plan)
{
    if (plan.width < 1 || plan.height < 1) return false;
    if (static_cast<double>(plan.width) * plan.height < zvmaskalpha::kSolverMinPixels) return false;
    if (plan.size == WorkSize::Full) return true;
    const EdgeFill e = plan.size == WorkSize::Half ? kHalfEdges : kReducedEdges;
    return p.width > e.left + e.right && p.height > e.top + e.bottom;
}

void copyRows(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstStep, src + static_cast<std::ptrdiff_t>(y) * srcStep,
                    static_cast<std::size_t>(width));
}

// Solve at the working size, smooth, stretch the alpha levels. Width, height
// and plane step come from the first plane's region.
int maskAlphaCore(Img* const planes[3], Img* trimap, int trimapHi, int trimapLo, int alphaHi, int alphaLo)
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight, planeStep = planes[0]->step;
    unsigned char* planePtrs[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    {
        MattingSolver solver;
        solver.trimapHi = static_cast<unsigned char>(trimapHi);
        solver.trimapLo = static_cast<unsigned char>(trimapLo);
        solver.postWeight = 3.0f;
        // A refused region leaves the trimap as it was: a failure, never a result.
        // (4, no window touching an unknown pixel, is a finished solve.)
        const int solved = solver.solveTrimap(planePtrs, planeStep, w, h, trimap->roi, trimap->step);
        if (solved != 0 && solved != 4) throw SolveRefused{};
        progressKick();
    }

    unsigned char* maps[1] = {trimap->roi};
    CBLFRGB(w, h, maps, trimap->step, 1, planePtrs, planeStep, 3, 1, 10.0f, 0.825f, 1e-6f);
    progressKick();

    int spread = alphaHi - alphaLo;
    if (spread <= 0) spread = 1;
    if (spread < 255) {
        const zvp::Size size{w, h};
        zvp::subC_8u_IRSfs(static_cast<unsigned char>(alphaLo), trimap->roi, trimap->step, size, 0);
        zvp::mulC_8u_IRSfs(static_cast<unsigned char>(std::min(16320 / spread, 255)), trimap->roi, trimap->step,
                           size, 6);
    }
    return 1;
}

// Brings the three colour planes down to the working size, one plane per
// thread. Nothing thrown leaves the parallel region: the first code is kept
// and rethrown after it.
template <class Shrink>
void shrinkPlanes(Img* const full[3], Img* const small[3], Shrink shrink)
{
    int failure = 0;
    bool foreign = false;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 3; ++i) {
        try {
            shrink(full[i], small[i]);
        } catch (int code) {
#pragma omp critical(zvMaskAlphaFailure)
            if (!failure && !foreign) failure = code;
        } catch (...) {
#pragma omp critical(zvMaskAlphaFailure)
            if (!failure) foreign = true;
        }
    }
    if (failure) throw failure;
    if (foreign) throw std::bad_alloc();
}

// 0 and 255 only where the trimap held them.
void keepExactValuesToMarks(Img& mask, const Img& trimap)
{
    const int w = mask.roiWidth, h = mask.roiHeight;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        unsigned char* m = mask.roiRow(y);
        const unsigned char* t = trimap.roiRow(y);
        for (int x = 0; x < w; ++x) {
            if (m[x] == 0 && t[x] != 0) m[x] = 1;
            else if (m[x] == 255 && t[x] != 255) m[x] = 254;
        }
    }
}

int computeMaskAlpha(const MaskAlphaParams& p, const Plan& plan, Img& backup, int trimapHi, int trimapLo,
                     int alphaHi, int alphaLo)
{
    Img red(p.width, p.height, p.planes[0], p.planeStride);
    Img green(p.width, p.height, p.planes[1], p.planeStride);
    Img blue(p.width, p.height, p.planes[2], p.planeStride);
    Img mask(p.width, p.height, p.mask, p.maskStride);
    Img* const full[3] = {&red, &green, &blue};

    if (plan.size == WorkSize::Full) {
        maskAlphaCore(full, &mask, trimapHi, trimapLo, alphaHi, alphaLo);
    } else {
        Img sr(plan.width, plan.height), sg(plan.width, plan.height), sb(plan.width, plan.height);
        Img smallTrimap(plan.width, plan.height);
        Img* const small[3] = {&sr, &sg, &sb};
        Img* fullGuides[3] = {&red, &green, &blue};
        Img* src[1] = {&smallTrimap};
        Img* dst[1] = {&mask};
        if (plan.size == WorkSize::Half) {
            shrinkPlanes(full, small, [](Img* f, Img* s) { CDnsampleZV2X(f, s, true); });
            CDnsampleZV2X(&mask, &smallTrimap, false);
            progressKick();
            maskAlphaCore(small, &smallTrimap, trimapHi, trimapLo, alphaHi, alphaLo);
            CUpSampleZV2X(src, dst, 1, fullGuides, 3, kGuideScale);
            replicateBorder_8u(&mask, kHalfEdges.left, kHalfEdges.top, kHalfEdges.right, kHalfEdges.bottom);
        } else {
            shrinkPlanes(full, small, [](Img* f, Img* s) { CDnsampleZV2XCombined(f, s, true); });
            CDnsampleZV2XCombined(&mask, &smallTrimap, false);
            progressKick();
            maskAlphaCore(small, &smallTrimap, trimapHi, trimapLo, alphaHi, alphaLo);
            upsampleToSize(src, dst, 1, fullGuides, 3, kGuideScale);
            replicateBorder_8u(&mask, kReducedEdges.left, kReducedEdges.top, kReducedEdges.right,
                               kReducedEdges.bottom);
        }
    }
    keepExactValuesToMarks(mask, backup);
    return 1;
}

}  // namespace

ZV_EXPORT int zvMaskAlpha(const MaskAlphaParams* params, int, int trimapHi, int trimapLo, int alphaHi, int alphaLo,
                          float computeCount)
{
    if (!validParams(params, trimapHi, trimapLo, alphaHi, alphaLo, computeCount)) return kMaskAlphaBadParams;
    const MaskAlphaParams& p = *params;

    const Plan plan = zvmaskalpha::planWorkSize(p.width, p.height, computeCount,
                                                static_cast<double>(getMemoryBudget()) * 1000.0);
    if (!solvable(p, plan)) return kMaskAlphaTooSmall;

    return zvmaskalpha::resultOf([&]() -> int {
        progressInit(p.progress, p.user, 130, 10);
        // The trimap as it came in: for the final rules, and to give the caller
        // back an untouched trimap when the computation fails half-way.
        Img backup(p.width, p.height);
        copyRows(p.mask, p.maskStride, backup.roi, backup.step, p.width, p.height);
        try {
            return computeMaskAlpha(p, plan, backup, trimapHi, trimapLo, alphaHi, alphaLo);
        } catch (const SolveRefused&) {
            copyRows(backup.roi, backup.step, p.mask, p.maskStride, p.width, p.height);
            return kMaskAlphaTooSmall;
        } catch (...) {
            copyRows(backup.roi, backup.step, p.mask, p.maskStride, p.width, p.height);
            throw;
        }
    });
}
