#pragma once
// Whole host frames to and from plane sets, odd/even fields, and in-place
// colour conversions of host buffers.
//
// Packed host rows: 8-bit RGB rows of three bytes a pixel, 16-bit RGB rows
// of three 16-bit samples a pixel. 16-bit host samples are unsigned
// (0..32768) even where the buffer is typed short: they are read unsigned
// and clamped to 32767 on entry, and converted 16-bit results written to a
// host are clamped to 0..32767. The 16-bit "YCbCr" frame conversions are analogue
// YUV (plane_color.h); the 8-bit ones BT.601 video-range YCbCr.
//
// A frame with fewer rows (or, where a width is given, fewer columns) than
// the set fills the set's remaining rows (columns) by repeating the last
// one read, so the whole set is always written. Scratch records in the
// signatures are kept for callers and are not needed.
#include <cstdint>

#include "kplib/src/planes.h"
#include "platform/zvp_round.h"

namespace kp {

// min(rowCount, set height) packed RGB rows of min(width, set width) pixels
// -> YCbCr set.
void rgbToYCbCr_8u_C3P3(const std::uint8_t* rgb, int rowBytes, int width, int rowCount,
                        PlaneSet3<std::uint8_t>& ycc, PlaneSet3<std::uint8_t>& scratch);
// YCbCr set -> packed RGB rows (YCbCr -> RGB when convert is non-zero, the
// planes as they are otherwise); rows lie 3 * stridePixels bytes apart; at
// most stridePixels pixels of min(set height, rowCount) rows are written.
void yCbCrToRGB_8u_P3C3(const PlaneSet3<std::uint8_t>& ycc, std::uint8_t* rgb, int stridePixels, int rowCount,
                        int convert, PlaneSet3<std::uint8_t>& scratch);
// 16-bit packed RGB rows (strideSamples samples apart) -> analogue YUV set.
void rgbToYCbCr_16s_C3P3(const short* rgb, int strideSamples, int width, int rowCount, PlaneSet3<short>& yuv);
// Analogue YUV set -> 16-bit packed RGB rows 3 * stridePixels samples apart,
// clamped to 0..32767; with convert 0 the planes' samples are written as
// they are (interleaved Y, U, V for a later in-place conversion).
void yCbCrToRGB_16s_P3C3(const PlaneSet3<short>& yuv, short* rgb, int stridePixels, int rowCount, int convert);

// Rows field, field + 2, ... (height / 2 rows of 3 * width samples) of a
// packed image without row padding, to and from a contiguous field buffer.
// A field other than 0 or 1 does nothing.
void extractField_8u_C3(int field, const std::uint8_t* image, int width, int height, std::uint8_t* buffer);
void insertField_8u_C3(int field, std::uint8_t* image, int width, int height, const std::uint8_t* buffer);
void extractField_16s_C3(int field, const short* image, int width, int height, short* buffer);
void insertField_16s_C3(int field, short* image, int width, int height, const short* buffer);

// Host sample kinds of the in-place conversions.
enum HostSampleKind { kHost8uAC4 = 0, kHost16uAC4 = 1, kHostPassThrough = 2 };

// In place on channels 1..3 of the host pixels (channel 0 untouched):
// kind 0 8-bit YCbCr, kind 1 16-bit YCbCr (rgbToYCbCr_16u_AC4IR), kind 2
// nothing. Return 1, or 0 (nothing done) for another kind.
int argbToYCbCrInPlace(int kind, void* pixels, int rowBytes, int W, int H);
int yCbCrToARGBInPlace(int kind, void* pixels, int rowBytes, int W, int H);

// Exchanges bytes 0 and 2 of every four-byte pixel. Returns 1.
int swapRB_8u_C4IR(std::uint8_t* pixels, int rowBytes, int W, int H);

// Packed 8-bit RGB <-> analogue YUV with chroma offset 128, in place:
//   Y = 0.299 R + 0.587 G + 0.114 B, U = 0.492 (B - Y) + 128,
//   V = 0.877 (R - Y) + 128;  R = Y + 1.140 (V - 128),
//   G = Y - 0.394 (U - 128) - 0.581 (V - 128), B = Y + 2.032 (U - 128);
// rounded to nearest (halves to even), saturated. Return 1.
int rgbToYUV_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H);
int yuvToRGB_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H);

// One pixel of the two conversions above (o[0..2] = Y, U, V or R, G, B).
inline void rgbToYuvPixel_8u(float r, float g, float b, std::uint8_t o[3])
{
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    o[0] = zvp::cvt32f8u(y);
    o[1] = zvp::cvt32f8u(0.492f * (b - y) + 128.0f);
    o[2] = zvp::cvt32f8u(0.877f * (r - y) + 128.0f);
}
inline void yuvToRgbPixel_8u(float y, float u, float v, std::uint8_t o[3])
{
    u -= 128.0f;
    v -= 128.0f;
    o[0] = zvp::cvt32f8u(y + 1.140f * v);
    o[1] = zvp::cvt32f8u(y - 0.394f * u - 0.581f * v);
    o[2] = zvp::cvt32f8u(y + 2.032f * u);
}

// Packed 8-bit pixels: channel 0 unchanged, channel 1 about a * v + 128 a,
// channel 2 about b * v + 128 a. Exactly: v * (16-bit constant trunc(32 a) or
// trunc(32 b)), saturated to 16 bits, plus trunc(4096 a), divided by 32
// (nearest, halves to even), saturated to 0..255. Returns 1.
int scaleChroma_8u_C3IR(std::uint8_t* pixels, int rowBytes, int W, int H, float a, float b);

}  // namespace kp
