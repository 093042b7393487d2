#pragma once
// Float Y, U, V planes (0..255 scale, chroma centred on 128) to an
// interleaved 8-bit RGB image, with luma and chroma adjustments, an optional
// region and an optional stretch to square pixels.
//
// Per pixel, in single precision:
//   Y' = Y * lumaGain + lumaOffset
//   U' = U * chromaGain + (1 - chromaGain * uBalance) * 128
//   V' = V * chromaGain + (1 - chromaGain) * 128
// rounded to 8 bits (nearest, halves to even, saturated), then to R, G, B by
// the analogue YUV of host_frames.h (the inverse of FrameStore's conversion).
//
// Pixel aspect a (width of a pixel over its height), output size in single
// precision from the region's w x h:
//   a < 1: w x trunc(h / a), resize factors 1 across and 1 / a down;
//   else:  trunc(w * a) x h,  factors a across and 1 down.
// The picture is stretched by the cubic resize of zvp_resize_cubic.h only
// when |a - 1| > 0.0001; otherwise out is the converted region as it is.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

struct PlaneRenderSettings {
    float lumaOffset = 0.0f;
    float lumaGain = 1.0f;
    float chromaGain = 1.0f;
    float uBalance = 1.0f;
    float aspect = 1.0f;
    // Part of the planes to render; a width or height of 0 means the whole
    // of the Y plane.
    Rect region{0, 0, 0, 0};

    // The neutral values above (a new record already holds them).
    void reset() { *this = PlaneRenderSettings{}; }
};

// Renders the region of the three planes into `out`, which is reallocated
// only when its size differs. Throws std::invalid_argument, with out
// untouched, when the region does not lie inside all three planes or the
// aspect is not positive and finite; MemoryException when a buffer cannot be
// allocated (out then keeps its old contents).
void renderYUVPlanes(const PlaneRenderSettings& settings, const Plane<float>& y, const Plane<float>& u,
                     const Plane<float>& v, ImageC3<std::uint8_t>& out);

}  // namespace kp
