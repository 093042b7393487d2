#pragma once
// Luma envelopes of 8-bit YCbCr sets: per pixel the brightest and darkest
// of a pixel and its right, lower or 2 x 2 neighbours (compared by luma,
// carrying all three planes), widened by a margin; and the clamp of a value
// set into such an envelope.
//
// The source is read from the anchor (x, y) over the lower set's size; the
// lower and upper sets (and the mask, at least that size, which receives the
// last comparison: 255 true, 0 false) are written from their top-left pixel.
// Each neighbour is compared with the anchor, not with the running result:
// with two brighter neighbours the later one in the order right, below,
// below-right is kept. The margin is added to (subtracted from) all three
// planes of the upper (lower) set with saturation. Equal luma keeps the
// anchor. Every read must lie inside the source (x + 1 and y + 1 included
// where a neighbour is read); otherwise std::invalid_argument, nothing written.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

void lumaEnvelopeH_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, std::uint8_t margin,
                         PlaneSet3<std::uint8_t>& lower, PlaneSet3<std::uint8_t>& upper, Plane<std::uint8_t>& mask);
void lumaEnvelopeV_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, std::uint8_t margin,
                         PlaneSet3<std::uint8_t>& lower, PlaneSet3<std::uint8_t>& upper, Plane<std::uint8_t>& mask);
void lumaEnvelope2x2_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, std::uint8_t margin,
                           PlaneSet3<std::uint8_t>& lower, PlaneSet3<std::uint8_t>& upper, Plane<std::uint8_t>& mask);

// Over the lower set's size: where the value set's luma at (x, y) exceeds
// the upper set's, the value set's planes there take the fallback's (also
// read at (x, y)); then, where the updated luma is below the lower set's,
// likewise.
void replaceOutsideEnvelope_8u_P3(const PlaneSet3<std::uint8_t>& fallback, PlaneSet3<std::uint8_t>& values, int x,
                                  int y, const PlaneSet3<std::uint8_t>& lower, const PlaneSet3<std::uint8_t>& upper,
                                  Plane<std::uint8_t>& mask);

}  // namespace kp
