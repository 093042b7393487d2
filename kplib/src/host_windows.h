#pragma once
// Windows of the host's interleaved buffers into plane records, and regions
// of plane records back into host buffers.
//
// Host layouts: 8-bit four-byte pixels carry R, G, B (or Y, Cb, Cr) in bytes
// 1, 2, 3 and byte 0 is never written; 16-bit four-channel pixels carry them
// in channels 1, 2, 3 and channel 0 is never written. Host 16-bit samples
// (0..32768) are read unsigned and clamped to 32767 on entry: frame planes
// hold 0..32767, and full white never wraps to black.
//
// Window readers fill the destination's size from the host window whose
// top-left corner is (x, y) in a W x H host image. The window may start left
// of or above the image and run past it: every row and column that overlaps
// the image is copied and the rest repeats the nearest copied pixel. Nothing
// outside the host image is read. They return 0 (nothing written) for a null
// or empty host image, else 1.
//
// Region writers copy a w x h region of the planes starting at (x0, y0) to
// host position (x, y). They return 0 and write nothing when x < 0, y < 0,
// x >= W, y >= H (or the source origin is negative); otherwise the size is
// clipped to the host image and to the planes, and they return 1.
//
// The 8-bit YCbCr window reader and region writer also serve R, G, B, X
// pixels: their redByte (default 1) names the byte of R, either 1 (byte 0
// left alone) or 0 (byte 3 left alone); one outside 0 .. 3 is refused with 0,
// nothing read or written.
//
// 8-bit YCbCr is BT.601 video range (platform/zvp_ycbcr.h). Scratch records
// in the signatures are kept for callers; the conversions run without them
// and leave them as they were.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// --- window readers ----------------------------------------------------------
// RGB of bytes redByte .. redByte + 2 -> 8-bit YCbCr set of the set's size.
int argbToYCbCr_8u_AC4P3(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                         PlaneSet3<std::uint8_t>& ycc, PlaneSet3<std::uint8_t>& scratch, int redByte = 1);
// The same into three separate planes of lumaPlane's size (cb and cr at
// least that large); each plane is addressed with its own step.
int argbToYCbCrPlanes_8u_AC4(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                             Plane<std::uint8_t>& lumaPlane, Plane<std::uint8_t>& cb, Plane<std::uint8_t>& cr,
                             PlaneSet3<std::uint8_t>& scratch);
// Luma only: Y = 16 + 0.257 R + 0.504 G + 0.098 B, as in the YCbCr readers.
int argbToLuma_8u_AC4C1(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                        Plane<std::uint8_t>& luma);
// Channels 1..3 as they are, widened to float.
int argbToPlanes_8u32f_AC4P3(const std::uint8_t* pixels, int rowBytes, int W, int H, int x, int y,
                             PlaneSet3<float>& set, Plane<std::uint8_t>& scratch);
int argbToPlanes_16u32f_AC4P3(const unsigned short* pixels, int rowBytes, int W, int H, int x, int y,
                              PlaneSet3<float>& set, Plane<unsigned short>& scratch);
// 16-bit video-range YCbCr scaled to 0..32767 (float, truncated toward zero)
// into three planes of lumaPlane's size.
int argbToYCbCr_16s_AC4P3(const unsigned short* pixels, int rowBytes, int W, int H, int x, int y,
                          Plane<short>& lumaPlane, Plane<short>& cb, Plane<short>& cr, PlaneSet3<short>& scratch);
// Window of dst's size at (x, y) of src; 0 when src has no pixels.
int copyRegion_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst);
int copyRegion_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst);

// --- region writers ----------------------------------------------------------
// Float planes rounded to nearest (halves to even), saturated to 0..255.
int planesToARGB_32f8u_P3AC4(const PlaneSet3<float>& set, int x0, int y0, std::uint8_t* pixels, int rowBytes,
                             int W, int H, int x, int y, int w, int h, Plane<std::uint8_t>& scratch);
// Float planes rounded to nearest (halves to even), clamped to 0..32768.
int planesToARGB_32f16u_P3AC4(const PlaneSet3<float>& set, int x0, int y0, unsigned short* pixels, int rowBytes,
                              int W, int H, int x, int y, int w, int h, Plane<unsigned short>& scratch);
// YCbCr -> RGB when convert is non-zero, the planes as they are otherwise,
// into bytes redByte .. redByte + 2.
int yCbCrToARGB_8u_P3AC4(const PlaneSet3<std::uint8_t>& ycc, int x0, int y0, std::uint8_t* pixels, int rowBytes,
                         int W, int H, int x, int y, int w, int h, int convert, PlaneSet3<std::uint8_t>& scratch,
                         int redByte = 1);
int planesToARGB_8u_P3AC4(const Plane<std::uint8_t>& p0, const Plane<std::uint8_t>& p1,
                          const Plane<std::uint8_t>& p2, int x0, int y0, std::uint8_t* pixels, int rowBytes, int W,
                          int H, int x, int y, int w, int h, int convert, PlaneSet3<std::uint8_t>& scratch);
// 16-bit video-range YCbCr (range 32767) -> RGB, clamped to 0..32767, when
// convert is non-zero; the planes' samples as they are otherwise.
int planesToARGB_16s_P3AC4(const Plane<short>& lumaPlane, const Plane<short>& cb, const Plane<short>& cr, int x0,
                           int y0, unsigned short* pixels, int rowBytes, int W, int H, int x, int y, int w, int h,
                           int convert, PlaneSet3<short>& scratch);

}  // namespace kp
