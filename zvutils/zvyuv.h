#pragma once
// RGB <-> YUV (analog-style, Y = 0.299 R + 0.587 G + 0.114 B, U = 0.492 (B - Y),
// V = 0.877 (R - Y)) on three 16-bit planes, in place or between planes and an
// interleaved RGB host buffer, and the same transform for noise deviations.
//
// Host buffers hold R, G, B per pixel, 8-bit or 16-bit; 16-bit host samples are
// unsigned (0..32768), never read as negative. Planes hold 8-bit data in fixed
// point (value * 128) and 16-bit data as it stands.
//
// Placement: a host image of width x height meets the planes in a region of
// min(width, plane width) x min(height, plane height) pixels, centred in the
// first plane's region (at ((plane width - region width) / 2, (plane height -
// region height) / 2)) and starting at the host's first pixel. Conversions to
// integers truncate toward zero and saturate to the 16-bit range.
// Rows run in parallel. Every function returns 1.
#include "zvutils/zvimg.h"

// Host RGB to Y, U, V planes. The 8-bit form also fills each plane's margin
// around the placed region by replicating the region's edge rows and columns.
int zvRGBToYUV(const unsigned char* rgb, int step, int width, int height, GIMG<short>* const yuv[3]);
int zvRGBToYUV(const short* rgb, int step, int width, int height, GIMG<short>* const yuv[3]);

// Y, U, V planes to host RGB, clamped to 0..255 (8-bit, after dividing the
// plane values by 128) or 0..32767 (16-bit).
int zvYUVToRGB(GIMG<short>* const yuv[3], unsigned char* rgb, int step, int width, int height);
int zvYUVToRGB(GIMG<short>* const yuv[3], short* rgb, int step, int width, int height);

// In place over the first plane's region: R, G, B -> Y, U, V and back (the
// inverse clamps to 0..32767).
int zvP3RGB2YUV(GIMG<short>* const planes[3]);
int zvP3YUV2RGB(GIMG<short>* const planes[3]);

// Per-channel standard deviations carried through the squared transform
// matrices, for independent channel noise; the two undo each other (a negative
// variance estimate is taken as 0).
void sigmaRGBToYUV(const float rgb[3], float yuv[3]);
void sigmaYUVToRGB(const float yuv[3], float rgb[3]);
