#pragma once
// zvMaskAlpha: the second compute entry. Turns a whole trimap into alpha in
// place from three 8-bit colour planes, solving the matte at one working size
// -- full, half, or reduced by a factor Z -- chosen from an estimate of the
// memory the solve needs, then bringing the result back to full size with
// guided up-sampling. Finally 0 and 255 survive only where the trimap held them.
#include <cmath>
#include <cstdint>

#include "kpdll/src/zvexport.h"
#include "platform/zvp_round.h"
#include "zvutils/zvlibutils.h"

// Parameter record, only read. Fields in declaration order, natural alignment.
struct MaskAlphaParams {
    void* reserved0;            // not read
    unsigned char** planes;     // three plane pointers: red, green, blue (width x height each)
    int planeStride;            // row step in bytes shared by the planes
    unsigned char* mask;        // trimap on entry (0 CUT, 255 KEEP, others COMPUTE), alpha on return
    int maskStride;             // row step in bytes of the mask
    int width;
    int height;
    int reserved1[5];           // not read
    ProgressCallback progress;  // may be null
    void* user;                 // handed back to the callback
};

// Results besides 1 (done):
//   a thrown int code c comes back as c - 1000 (102 -> -898, 125 -> -875, ...),
//   anything else thrown as -1000; the mask is then restored to the trimap;
//   kMaskAlphaBadParams: a missing pointer, a size or stride that cannot
//     describe the buffers, a level outside 0..255, trimapHi not above
//     trimapLo, a count that is negative or not finite; nothing is touched;
//   kMaskAlphaTooSmall: the image is too small for the solver at the chosen
//     working size, or too thin for the edge rows and columns the up-sampling
//     leaves to be filled (nothing is touched), or the solver declined the
//     working region (the mask is restored to the trimap).
inline constexpr int kMaskAlphaBadParams = -1;
inline constexpr int kMaskAlphaTooSmall = -2;

// trimapHi / trimapLo: trimap levels of KEEP and CUT handed to the solver.
// alphaHi / alphaLo: levels the computed alpha is stretched between (0 and 255
// leave it as it is). computeCount: the caller's count of COMPUTE pixels, used
// only to choose the working size.
ZV_EXPORT int zvMaskAlpha(const MaskAlphaParams* params, int unused, int trimapHi, int trimapLo, int alphaHi,
                          int alphaLo, float computeCount);

using ZvMaskAlphaFn = decltype(&zvMaskAlpha);

namespace zvmaskalpha {

// Largest and smallest regions the matting solver accepts, in pixels.
inline constexpr double kSolverMaxPixels = 25000000.0;
inline constexpr double kSolverMinPixels = 10.0;

enum class WorkSize { Full, Half, Reduced };

struct Plan {
    WorkSize size;
    int width;   // working size
    int height;
    double z;    // the reduction factor the estimate asked for
};

// Chooses the working size for a width x height image with `count` COMPUTE
// pixels under a budget of `budgetBytes` (a budget below 10, or one that is
// not a number, counts as 500,000,000). The estimate 12 * pixels + 1920 * count must fit the budget
// at the working size: full size only for images under 1,500,000 pixels and
// under 400,000 COMPUTE pixels, half size up to a factor 2, else reduced by Z;
// a working size the solver would refuse for being too large is reduced further.
inline Plan planWorkSize(int width, int height, float count, double budgetBytes)
{
    if (!(budgetBytes >= 10)) budgetBytes = 500000000.0;
    const double pixels = static_cast<double>(width) * height;
    const double z = std::sqrt((12.0 * pixels + static_cast<double>(1920.0f * count)) / budgetBytes);
    if (z <= 1 && pixels < 1500000.0 && count < 400000.0f) return {WorkSize::Full, width, height, z};
    if (z <= 2 && static_cast<double>(width / 2) * (height / 2) <= kSolverMaxPixels)
        return {WorkSize::Half, width / 2, height / 2, z};
    const double reduce = std::max(z, std::sqrt(pixels / kSolverMaxPixels));
    // A count or budget the entry would refuse can still make z NaN: no working size.
    return {WorkSize::Reduced, zvp::truncSaturate<int>(width / reduce), zvp::truncSaturate<int>(height / reduce), z};
}

// Runs a computation and maps what it throws to the entry's results.
template <class Body>
int resultOf(Body&& body)
{
    try {
        return body();
    } catch (int code) {
        return code - 1000;
    } catch (...) {
        return -1000;
    }
}

}  // namespace zvmaskalpha
