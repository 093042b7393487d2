#pragma once
// Writing engine float images back into host pixel buffers (see
// zvhostcodes.h).
//
// Each writer first multiplies its source in place by 256 (8-bit codes) or
// 32768 (16-bit codes) -- the caller's floats ARE changed -- then rounds to
// the nearest sample with saturation and stores the engine channels into
// their host channels (the first channel of a four-channel pixel is never
// written). 16-bit results above 32768 are lowered to 32768.
//
// Sizes come from the source's region of interest (plane 0's for the plane
// writers). Each returns 1, or 0 for a code it does not handle, in which case
// neither the source nor the host buffer is touched; writeHostImage_C3 does
// the same for a source region wider than INT_MAX / 3 pixels, whose rows hold
// more floats than an int counts. Temporaries that cannot be allocated throw
// 102.
#include "platform/zvp_arith.h"
#include "zvutils/zvimg.h"

// Codes 1, 3, 5, 6.
int writeHostImage_C3(IMG3<float>* src, int code, unsigned char* pixel, int stride);
int writeHostImage_P3(GIMG<float>** planes, int code, unsigned char* pixel, int stride);
// Three bare planes with their own row steps (bytes) and one shared size.
int writeHostPlanes_P3(float** planes, int* steps, const zvp::Size* size, int code, unsigned char* pixel,
                       int stride);
// Codes 7, 8.
int writeHostGrey(GIMG<float>* src, int code, unsigned char* pixel, int stride);
