#pragma once
// zvScaleAlpha: the Mask Hardness stretch of an 8-bit mask, in place.
//
// Values at or below cutThr become 0, values at or above keepThr 255, with a
// linear ramp between: (m - cutThr) * f / 32, f = min(8160 / (keepThr - cutThr), 255),
// rounded to nearest with halves to even and saturated. Thresholds 255 and 0
// leave the mask as it is.
//
// protect == 0: plain form, every byte is stretched (used on preview copies).
// protect != 0: protecting form (the editor's OK): bytes that are exactly 0 or
// 255 keep their values, every other byte is stretched and then clamped to
// 1..254, so marked and computed pixels stay distinguishable.
//
// Thresholds with keepThr <= cutThr have no ramp: the stretch becomes a hard
// step (at or above keepThr 255, else 0; clamped to 1..254 in the protecting form).
// Always returns 1. The protecting form's work image throws the int 102 when it
// cannot be allocated and 103 when its guard row was damaged.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvScaleAlpha(unsigned char* mask, int step, int width, int height, unsigned char keepThr,
                           unsigned char cutThr, int protect);

using ZvScaleAlphaFn = decltype(&zvScaleAlpha);
