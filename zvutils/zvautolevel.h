#pragma once
// Auto levels and channel views of 8-bit RGB previews, in place.
//
// Images are interleaved R, G, B bytes: a pointer to the first pixel, a row
// step in bytes, a width and a height. "Scaling by k/8" means v * k / 8
// rounded to nearest, halves to even, saturated at 255.
//
// Brightness auto level towards a target t:
//   m = the largest channel mean + 0.0001, g = t / m;
//   g > 4: offset = trunc((g - 4) * 42 * 0.25), at most 42, and g = 4;
//   g <= 1: nothing changes; otherwise every value is scaled by k/8 with
//   k = trunc(8 g) and then raised by the offset (saturated).
//
// Chroma auto level of a plane P towards t (neutral value 128):
//   dev = max(mean of max(P - 128, 0), mean of max(128 - P, 0)),
//   l = min(4, t / (dev + 1)); when l > 1.12, k = trunc(8 l) and
//   s = 128 - 1024 / k, every value becomes max(P - s, 0) scaled by k/8,
//   which stretches P about 128 by k/8.
//
// View modes (YCbCr planes by BT.601 studio range, or G, Db, Dr planes with
// Db = (B - G) / 2 + 128 and Dr = (R - G) / 2 + 128 truncated):
//   0 the image itself, brightness auto level
//   1 plane 0 as grey, brightness auto level
//   2 chroma in colour: plane 0 set to 128, chroma pair auto level, rebuilt
//     through the YCbCr to RGB conversion
//   3, 4 plane 1 or plane 2 as grey after a chroma auto level
// The auto levels of the views run only when the target is greater than 1.
#include "zvutils/zvimg.h"

// The brightness auto level. Returns 1.
int zvBrightnessAutoLevel(unsigned char* rgb, int step, int width, int height, float target);

// 0 (nothing touched) for a target below 1, else 1.
int autoLevelChroma(unsigned char* plane, int step, int width, int height, int target);
// The pair form: dev is the larger of the two planes' mean excursions above
// 128, and the same stretch is applied to both.
int autoLevelChromaPair(unsigned char* c1, unsigned char* c2, int step, int width, int height, int target);

// Mode 0 as is; 1, 2, 3 first copy R, G or B into all three channels; then,
// when target > 1, the brightness auto level. 0 for a mode outside 0..3.
int zvRGBAutoLevel(unsigned char* rgb, int step, int width, int height, int mode, int target);

// The views above over YCbCr or G/Db/Dr planes. 0 for a mode outside 0..4
// (nothing touched), else 1. The view is built row by row through small
// per-thread row buffers, allocated before the image is touched; when they
// cannot be had std::bad_alloc is thrown.
enum class ViewPlanes { YCbCr, GDbDr };
int zvChannelViewAutoLevel(ViewPlanes planes, unsigned char* rgb, int step, int width, int height, int mode,
                           int target);
inline int zvRGB2GDbDrAutoLevel(unsigned char* rgb, int step, int width, int height, int mode, int target)
{
    return zvChannelViewAutoLevel(ViewPlanes::GDbDr, rgb, step, width, height, mode, target);
}
