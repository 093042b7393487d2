#pragma once
// Guided 2x up-sampling of maps under full-resolution guide planes.
//
// Destination pixels on the coarse grid (even row, even column) take the
// source value. Every other written pixel is the weighted mean of its four
// nearest known neighbours, a neighbour's weight being table[sum over guides
// of |guide(neighbour) - guide(pixel)|]:
//   stage 1, cell centres (odd, odd): the four diagonal coarse-grid values;
//   stage 2, (even, odd): left and right coarse-grid values, up and down
//            stage-1 results;
//   stage 3, (odd, even): up and down coarse-grid values, left and right
//            stage-1 results.
// Stage-1 results are rounded to the map type before stages 2 and 3 read them.
//
// Work size: hw = min(dst->roiWidth / 2, src->roiWidth), hh likewise, taken
// from the first map. Along an axis with destination extent N, K available
// values and first position o, m = min(N / 2, K) values are placed when
// N / 2 > o + 2 * (m - 1), else m - 1. A 2N x 2N destination is therefore
// written in rows and columns 0 .. 2N - 4 only: row 0 and column 0 at odd
// positions and the last three rows and columns keep their previous values;
// callers that need them fill them afterwards.
//
// Images are addressed through their region (roi, step, roiWidth, roiHeight).
#include "zvutils/zvimg.h"

// 8-bit form. table[i] = (int)(255 * exp(-0.5 * i / scale)), values below 1.4
// taken as 1, so every weight is 1..255 and the weight sum is never 0.
// Difference sums saturate at 255; means are rounded to nearest, ties to even.
// Returns 1 when done; 0, with nothing written, when guideCount is above 4,
// mapCount is outside 1..4, a pointer is missing, a source is smaller than
// hw x hh or a guide smaller than 2hw x 2hh. Throws zvcode::kImageAlloc when
// its work images cannot be allocated.
int CUpSampleZV2X(GIMG<unsigned char>** src, GIMG<unsigned char>** dst, int mapCount,
                  GIMG<unsigned char>** guides, int guideCount, float scale);

// Unsigned 16-bit form. table[i] = (int)(65535 * exp(-0.5 * i / sigma)),
// values below 1.4 taken as 1, and table[65535] = 1 (a saturated difference
// sum means unrelated pixels whatever sigma is). Difference sums saturate at
// 65535; products weight x value and their sums are single precision; means
// are rounded to nearest, ties to even. Returns and throws as the 8-bit form.
int CUpSampleZV2X(GIMG<unsigned short>** src, GIMG<unsigned short>** dst, int mapCount,
                  GIMG<unsigned short>** guides, int guideCount, float sigma);

// Signed 16-bit form: the unsigned form on the samples with their top bit
// flipped (signed order mapped onto unsigned order). Sources, guides and the
// destination pixels the unsigned form leaves alone come back unchanged.
int CUpSampleZV2X(GIMG<short>** src, GIMG<short>** dst, int mapCount, GIMG<short>** guides, int guideCount,
                  float sigma);

// Float form: plain difference sums, weights from a piecewise-linear table
// of exp(-x) over 13 knots (knot positions scaled by 2 * scale), and results
// kept in float (no rounding). Same placement and results as the 8-bit form.
int CUpSampleZV2X(GIMG<float>** src, GIMG<float>** dst, int mapCount,
                  GIMG<float>** guides, int guideCount, float scale);

namespace zvenh {

// The 8-bit form's weight table, exposed for inspection.
void upsampleWeightTable(float scale, unsigned char table[256]);
// The 16-bit form's weight table: kUpsampleTable16uSize entries.
inline constexpr int kUpsampleTable16uSize = 65537;
void upsampleWeightTable16u(float sigma, unsigned short* table);
// The float form's weight for a summed guide difference.
float upsampleWeightLinear(float difference, float scale);

// Number of values placed along one axis (see above).
int upsamplePlacedCount(int destinationExtent, int available, int firstOffset);

} // namespace zvenh
