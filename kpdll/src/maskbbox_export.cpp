/*
 * Checks the caller's pointers, lets findMaskBox do the search, and copies its result out, with
 * the counts only on request.
 */
#include "kpdll/src/maskbbox_export.h"

#include "zvmasklib/maskbbox.h"

ZV_EXPORT int zvMaskBBox(int sampleSize, const void* region, int step, int width, int height, int* left,
                         int* boxWidth, int* top, int* boxHeight, int* keepCount, int* cutCount, int /*unused*/,
                         int keepThreshold, int cutThreshold)
{
    if (!left || !boxWidth || !top || !boxHeight)
        return 0;
    // A null region is accepted when width or height is not positive, so an empty region still
    // reaches the search.
    if (!region && width > 0 && height > 0)
        return 0;
    const bool count = keepCount && cutCount;
    const MaskBoxResult r =
        findMaskBox(sampleSize != 0, region, step, width, height, keepThreshold, cutThreshold, count);
    *left = r.box.left;
    *boxWidth = r.box.width;
    *top = r.box.top;
    *boxHeight = r.box.height;
    if (count) {
        *keepCount = r.keepCount;
        *cutCount = r.cutCount;
    }
    return 1;
}
