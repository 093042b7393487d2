#pragma once
// Auto levels and channel views of 8-bit RGB previews for the host, in place
// (interleaved R, G, B; pointer to the first pixel, row step in bytes).
//
// zvPreviewAutoLevel stretches the image so that its brightest channel mean
// approaches `target` (gain at most 4, then a small lift of at most 42).
// Returns 1.
//
// zvRGB2YCbCrAutoLevel shows the image (mode 0), its BT.601 luma as grey (1),
// its chroma in colour about mid-grey luma (2), or Cb or Cr as grey (3, 4);
// with target > 1 the view is auto-levelled (brightness for 0 and 1, chroma
// excursion for 2 to 4). Returns 1; 0 for a mode outside 0..4 and -1001 when
// its work buffers cannot be allocated, the image untouched in both cases.
//
// The rules are those of zvutils/zvautolevel.h. Nothing is thrown out of
// either function.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvPreviewAutoLevel(unsigned char* rgb, int step, int width, int height, float target);
ZV_EXPORT int zvRGB2YCbCrAutoLevel(unsigned char* rgb, int step, int width, int height, int mode, int target);

using ZvPreviewAutoLevelFn = decltype(&zvPreviewAutoLevel);
using ZvRGB2YCbCrAutoLevelFn = decltype(&zvRGB2YCbCrAutoLevel);
