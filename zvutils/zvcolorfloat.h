#pragma once
// Colour transforms of three float planes: luminance, a scaled luma /
// colour-difference transform and RGB <-> HLS.
//
// A plane triple is an array of three GIMG<float>* in channel order.
#include "zvutils/zvimg.h"

// dst = 0.299 r + 0.587 g + 0.114 b over dst's region, each input read from
// its own region; the products are added in that order in single precision.
void rgbToGray_32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* dst);
void rgbToGray_32f(GIMG<float>* const rgb[3], GIMG<float>* dst);

// R, G, B -> Y, C1, C2 in place over the first plane's region (from each
// plane's region origin, with its own row step): Y = 0.299 R + 0.587 G + 0.114 B, C1 about
// 0.4368 (B - Y), C2 about 0.532 (R - Y). Without offsets C1 and C2 are
// centred on 0; with offsets they are shifted by 156/255 and 137/255.
// Returns 1.
int rgbToYcc_32f(GIMG<float>* const planes[3], bool noOffsets);

// The inverse of rgbToYcc_32f with the same flag. Returns 1.
int yccToRGB_32f(GIMG<float>* const planes[3], bool noOffsets);

// R, G, B (0..1) -> H, L, S (each 0..1) in place over the first plane's
// region; each plane takes back at most its own region. Returns 1; throws 102 / 103 from its work image.
int rgbToHLS_32f(GIMG<float>* const planes[3]);

// H, L, S -> R, G, B in place; values outside 0..1 are clamped first.
int hlsToRGB_32f(GIMG<float>* const planes[3]);
