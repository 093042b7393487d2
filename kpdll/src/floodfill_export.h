#pragma once
// zvFloodFillAlpha: turns the connected area of one trimap class around a
// clicked point into another class, in place on the caller's trimap region.
//
// Classes: a byte v is CUT when v <= cutThr, else KEEP when v >= keepThr, else
// COMPUTE. Tool codes 0 CUT, 1 KEEP, 2 COMPUTE paint 0, 255 and 127.
// Connectivity 0 fills 4-connected, anything else 8-connected.
// changedBox receives left, top, width, height of the filled area
// (region-relative; all zero when nothing was filled).
// Returns 1 when done (also when nothing needed to change), -3 when the seed
// lies outside the region, -1 when the fill's work memory cannot be had or the
// region or the changed box is missing (nothing is written then).
// The class map's own allocation failure (102) and a damaged guard row (103)
// are thrown as ints to the caller.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvFloodFillAlpha(unsigned char* region, int step, int width, int height, int seedX, int seedY,
                               unsigned char keepThr, unsigned char cutThr, unsigned char code, int connectivity,
                               int* changedBox);

using ZvFloodFillAlphaFn = decltype(&zvFloodFillAlpha);
