#pragma once
// 2x down-sampling of 8-bit images and resizing to any size, the companions
// of the guided up-sampler for solving a matte at a reduced size.
//
// Halving takes every second pixel from the top-left one on: destination
// (r, c) = T(2r, 2c) for r < min(T rows / 2, destination rows), likewise for
// columns; destination pixels beyond keep their values, and an odd last
// source row or column is never sampled. T is the source itself (plain
// decimation, for trimaps) or, when smoothing, the source under the 3x3
// Gaussian (1 2 1 / 2 4 2 / 1 2 1, sum / 16, nearest with ties to even) with
// its one-pixel outer ring left unfiltered -- so the destination's first row
// and first column are plain source samples.
//
// Images are addressed through their region (roi, step, roiWidth, roiHeight);
// a source to be smoothed must have its region equal to the whole image.
// Work images throw the int 102 when they cannot be allocated and 103 when
// their guard rows were damaged.
#include "zvutils/zvimg.h"

// Halves src into dst. Returns 1.
int CDnsampleZV2X(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, bool smooth);

// Brings src to the size of dst's region: halves it as CDnsampleZV2X does and,
// when dst is not exactly half the size (sizes rounded down), resizes the half
// image to dst with cubic interpolation. Returns 1.
int CDnsampleZV2XCombined(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, bool smooth);

// Guided up-sampling of mapCount (1..4) coarse maps to destinations of any
// size: when the sources are not exactly half the first destination (sizes
// rounded down) they are first resized to that with cubic interpolation, then
// CUpSampleZV2X runs with the given guides and scale. Returns CUpSampleZV2X's
// result (1 done, 0 nothing written); 0 for a map count outside 1..4.
int upsampleToSize(GIMG<unsigned char>** src, GIMG<unsigned char>** dst, int mapCount,
                   GIMG<unsigned char>** guides, int guideCount, float scale);
