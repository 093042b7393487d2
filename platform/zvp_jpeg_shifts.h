#pragma once
// The core of JPEG artefact removal by shifted re-encoding.
//
// An image is JPEG-encoded and decoded many times, each time shifted by a
// different offset against the 8x8 block grid, and the decoded versions,
// shifted back, are summed. Blocking and ringing sit on the block grid of one
// encoding and elsewhere in the others, so they average out in the sum,
// while what every round trip reproduces stays.
#include <cstdint>

#include "platform/zvp_jpeg.h"

namespace zvp {

// Offsets along one axis for a shift step s >= 1: -4, -4 + s, ... up to 3,
// (s + 7) / s of them (a single one for every s >= 8, 0 for s < 1); the
// round trips are all pairs of them.
int jpegShiftsPerAxis(int step);

// Offset of round trip i: vertical offsets outer, horizontal inner. For a
// step below 1 (no round trips) or an index whose offset leaves the int
// range, *dx and *dy are left as they were.
void jpegShiftOffset(int index, int step, int* dx, int* dy);

enum class JpegShiftStatus {
    Ok,
    NoCanvas,  // a canvas could not be allocated
    NoBuffer,  // a JPEG buffer could not be allocated or grown
};

// For every offset (dx, dy) of the step: places the width x height RGB source
// (3 bytes per pixel) at (4 + dx, 4 + dy) of a (width + 8) x (height + 8)
// canvas whose other pixels repeat the nearest source pixel, round-trips the
// canvas through the codec and adds its decoded pixels at the source's place
// to `sum` (3 floats per pixel, row step sumStep bytes). A round trip the
// codec fails on adds the canvas as it stands (the shifted source when the
// encoding failed) and still counts.
// With `parallel` the round trips run on the OpenMP team (dynamic schedule,
// one at a time) and the additions are serialised; each adds whole numbers, so
// the sum is the same in any order. Returns Ok with *count round trips added,
// or the first allocation failure, after which the sum is incomplete.
// A width or height below 1 or a step below 1 adds no round trip (Ok, with
// *count 0 and the sum untouched); a canvas whose row bytes or rows leave the
// int range is NoCanvas, before anything is added.
JpegShiftStatus sumShiftedJpegRoundTrips(const std::uint8_t* src, int srcStep, int width, int height,
                                         const JpegSettings& settings, int step, bool parallel, float* sum,
                                         int sumStep, int* count);

}  // namespace zvp
