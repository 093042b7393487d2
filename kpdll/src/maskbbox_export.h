#pragma once
// zvMaskBBox: the bounding box of the undecided samples of a trimap region,
// grown by 12 on every side and clipped to the region, with the KEEP and CUT
// samples inside it counted (see zvmasklib/maskbbox.h).
//
// sampleSize 0 selects 8-bit samples, anything else 16-bit ones; step is in
// bytes. The box is written relative to the region's first sample; a box less
// than 24 rows high is empty: 0, 0, 0, 0 with counts -1. The counts are
// written only when both count pointers are given, and stop at INT_MAX.
// `unused` is not read.
// Returns 1; 0 (nothing written) when a box pointer or the region is missing.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvMaskBBox(int sampleSize, const void* region, int step, int width, int height, int* left,
                         int* boxWidth, int* top, int* boxHeight, int* keepCount, int* cutCount, int unused,
                         int keepThreshold, int cutThreshold);

using ZvMaskBBoxFn = decltype(&zvMaskBBox);
