#pragma once
// Moves between an interleaved RGB host buffer and 16-bit planes.
//
// depth selects the host sample size: 0 for 8-bit, anything else for 16-bit.
// 16-bit host samples are unsigned (0..32768) and enter the planes limited to
// 32767. 8-bit samples are scaled into the planes by 128 for the three-plane
// moves and by 127 for the single-channel moves; each pair restores a byte
// exactly.
//
// The three-plane moves place the host region centred in the first plane's
// region (see zvyuv.h); the single-channel moves place it at the plane's
// top-left corner. Rows run in parallel. Every function returns 1.
#include "zvutils/zvimg.h"

// Host RGB to three planes: byte << 7, or min(sample, 32767).
int zvRGBPSToP3(int depth, const void* host, int step, int width, int height, GIMG<short>* const planes[3]);

// Three planes to host RGB: negative values give 0, else value >> 7 for bytes;
// max(value, 0) for 16-bit samples.
int zvRGBP3ToPS(GIMG<short>* const planes[3], int depth, void* host, int step, int width, int height);

// Host channel `channel` (clamped to 0..2) to one plane: byte * 127, or
// min(sample, 32767).
int zvPSGet1Ch(int depth, const void* host, int step, int width, int height, GIMG<short>* plane, int channel);

// One plane to host channel `channel` (clamped to 0..2): min(max(value, 0) /
// 127, 255) for bytes, max(value, 0) for 16-bit samples.
int zvPSSet1Ch(int depth, void* host, int step, int width, int height, GIMG<short>* plane, int channel);
