#include "zvenhlib/ctonemap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/BilateralLocalHistEq.h"
#include "zvenhlib/basedetail.h"

int CToneMap::proc(GIMG<float>* image)
{
    const int w = image->roiWidth, h = image->roiHeight;
    // A range step too fine to count its bins (gridRangeBins gives -1) is
    // refused here with the ones that need too many.
    const std::int64_t bins = smoothRange > 0.0f ? zvenh::gridRangeBins(0.0f, 1.0f, smoothRange) : -1;
    if (w != image->width || h != image->height || bins < 1 || bins > CBilateralGrid::kMaxRangeBins)
        return kRefused;
    const bool local = (localAmount > 0.01f && localSpatialStep > 3) || std::fabs(localMidGain) > 0.01f;
    const float low = std::min(localOutScale, localOutLow), high = std::max(localOutScale, localOutLow);
    if (local && !(low >= 0.0f && low < high && high <= 1.0f && localSpatialStep >= 2))
        return kRefused;
    GIMG<float> detail(w, h);
    if (splitBaseDetail(image, &detail, smoothRange, smoothSpatialStep, false) != 0)
        return kRefused;  // not reached: the settings were checked above
    if (local) {
        CBilateralLocalHistEq eq;
        eq.setup(w, h, localSpatialStep, 0, 0.0f, 1.0f, 0.02f, low, (high - low) / (1.0f - low), localMidGain, 0.5f);
        eq.filter(image, localAmount, 0.0f, localClipLimit);
    }
    addDetail(image, &detail, detailPower, detailGain, true);
    return 0;
}
