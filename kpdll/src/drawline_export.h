#pragma once
// zvDrawLine8u: one brush segment into the caller's trimap region, in place.
//
// Draws a thick line from (x0, y0) to (x1, y1) (region-relative) as a chain of
// discs of radius halfWidth, clipped to the region. Tool code 0 paints CUT (0),
// 1 KEEP (255), any other code COMPUTE (127). A negative half width draws
// nothing. Always returns 1.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvDrawLine8u(unsigned char* region, int step, int width, int height, int x0, int y0, int x1, int y1,
                           int halfWidth, unsigned char code);

using ZvDrawLine8uFn = decltype(&zvDrawLine8u);
