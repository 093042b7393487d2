#pragma once
// Whole-pixel motion of a frame window, found by exhaustive matching of one
// block of the centre frame (in practice the frame's interior) against the
// other frames. Cost: sum of absolute differences (SAD) over the block, in
// a double. No sub-pixel steps.
//
// Candidate pattern, ranges (rx, ry):
//   1. the zero displacement, so that a still scene (and any tie with it)
//      gives zero motion;
//   2. a coarse grid of step 2: dy = 1 - ry, 3 - ry, ..., ry - 1 (outer),
//      dx = 1 - rx, ..., rx - 1 (inner); empty for a range below 1;
//   3. the four diagonal neighbours of the best so far, in the order
//      (-1, -1), (+1, -1), (-1, +1), (+1, +1) from it.
// A candidate replaces the best only with a strictly smaller cost, so equal
// costs keep the earlier one. Results lie within +-rx, +-ry.
//
// Window search (constant velocity): frame c + k is expected at k (dx, dy),
// frame c - k at -k (dx, dy); cost = sum over k = 1..c of
// SAD(centre, frame c - k at -k d) + SAD(centre, frame c + k at +k d).
// Frame-shift search: an independent search per frame f != c with cost
// SAD(centre, frame f at +d); the centre's entries are 0.
// Field search (deinterlacers): oddCentre against the fields at odd
// distances (prev1, next1, prev3, next3), evenCentre against those at even
// distances (prev2, next2, prev4, next4); field N steps before is read at
// -N d, N steps after at +N d.
//
// The block is (x, y, block->width, block->height) in the centre plane. Of a
// PlaneSet3 only plane 0 (luma) is read. Every block a candidate can reach
// must lie inside its plane: with m = c (window), 1 (frame shift) or 4
// (field), x - m rx >= 0, y - m ry >= 0, x + width + m rx <= plane width,
// y + height + m ry <= plane height (every frame of the centre's size or
// larger). Otherwise, or for an empty block, the functions write zero motion
// and return 0; else they return 1. No state, no allocation; large blocks
// are summed in parallel (on the caller's thread inside a parallel region).
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

int searchWindowMotion_8u_P3(const PlaneSet3<std::uint8_t>* frames, int c, int x, int y, const Size* block,
                             int rangeX, int rangeY, int* outDx, int* outDy);
int searchWindowMotion_8u_C1(const Plane<std::uint8_t>* frames, int c, int x, int y, const Size* block, int rangeX,
                             int rangeY, int* outDx, int* outDy);
int searchWindowMotion_16s_C1(const Plane<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                              int rangeY, int* outDx, int* outDy);
int searchWindowMotion_16s_P3(const PlaneSet3<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                              int rangeY, int* outDx, int* outDy);

// dxOfFrame and dyOfFrame have 2c + 1 entries, all written.
int searchFrameShifts_8u_P3(const PlaneSet3<std::uint8_t>* frames, int c, int x, int y, const Size* block,
                            int rangeX, int rangeY, int* dxOfFrame, int* dyOfFrame);
int searchFrameShifts_16s_P3(const PlaneSet3<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                             int rangeY, int* dxOfFrame, int* dyOfFrame);

int searchFieldMotion_8u_P3(const PlaneSet3<std::uint8_t>* evenCentre, const PlaneSet3<std::uint8_t>* oddCentre,
                            const PlaneSet3<std::uint8_t>* prev1, const PlaneSet3<std::uint8_t>* prev2,
                            const PlaneSet3<std::uint8_t>* prev3, const PlaneSet3<std::uint8_t>* prev4,
                            const PlaneSet3<std::uint8_t>* next1, const PlaneSet3<std::uint8_t>* next2,
                            const PlaneSet3<std::uint8_t>* next3, const PlaneSet3<std::uint8_t>* next4, int x, int y,
                            const Size* block, int rangeX, int rangeY, int* outDx, int* outDy);
int searchFieldMotion_8u_C1(const Plane<std::uint8_t>* evenCentre, const Plane<std::uint8_t>* oddCentre,
                            const Plane<std::uint8_t>* prev1, const Plane<std::uint8_t>* prev2,
                            const Plane<std::uint8_t>* prev3, const Plane<std::uint8_t>* prev4,
                            const Plane<std::uint8_t>* next1, const Plane<std::uint8_t>* next2,
                            const Plane<std::uint8_t>* next3, const Plane<std::uint8_t>* next4, int x, int y,
                            const Size* block, int rangeX, int rangeY, int* outDx, int* outDy);
int searchFieldMotion_16s_C1(const Plane<short>* evenCentre, const Plane<short>* oddCentre, const Plane<short>* prev1,
                             const Plane<short>* prev2, const Plane<short>* prev3, const Plane<short>* prev4,
                             const Plane<short>* next1, const Plane<short>* next2, const Plane<short>* next3,
                             const Plane<short>* next4, int x, int y, const Size* block, int rangeX, int rangeY,
                             int* outDx, int* outDy);

// SAD of the w x h blocks at a (step aStep) and b (step bStep), exact.
template <class T>
double blockSad(const T* a, int aStep, const T* b, int bStep, int w, int h);

}  // namespace kp
