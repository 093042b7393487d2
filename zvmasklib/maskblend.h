#pragma once
// Small 8-bit mask utilities: a feathered blend of one image over another, a
// two-stage smoothing of a mask, and filling the border strips of an image.
//
// Buffers are single-channel 8-bit rasters given by their first pixel and a
// row step in bytes. Work images throw the int 102 when they cannot be
// allocated and 103 when their guard rows were damaged.
#include "zvutils/zvimg.h"

// Lays `first` over `second` (the result goes into `second`): the middle shows
// `first`, and over `frame` pixels at every edge it fades to `second`; in the
// corners the row and column ramps multiply. A frame wider than half the image
// is limited to (size - 2) / 2. Returns 1.
int featherBlend_8u(const unsigned char* first, int firstStep, unsigned char* second, int secondStep, int width,
                    int height, int frame);

// Smooths a mask in place: mode 0 a 3x3 cross median then a 5x5 Gaussian (the
// outer 3 pixels keep their values), mode 1 a 5x5 cross median then the 5x5
// Gaussian (the outer 4 pixels keep their values); any other mode changes
// nothing. Images too small for the chosen filters are left as they are. Returns 1.
int smoothMask_8u(unsigned char* buffer, int step, int width, int height, int mode);

// Sets the left, right, top and bottom strips of the image's region of
// interest to 255, in that order; strips of width 0 or less are skipped and
// wider strips are limited to the region.
void setBorder255_8u(GIMG<unsigned char>* image, int left, int right, int top, int bottom);
