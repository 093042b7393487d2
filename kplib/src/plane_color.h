#pragma once
// Colour conversions of the frame library on float working copies.
//
// Analogue BT.601 YUV (chroma centred on 0, no offsets), between an
// interleaved RGB buffer and a Y, U, V plane set:
//   R = Y + 1.14 V,  G = Y - 0.394 (U + 1.4746193 V),  B = Y + 2.032 U
//   Y = 0.299 R + 0.587 G + 0.114 B
//   U = -0.147 R - 0.289 G + 0.436 B,  V = 0.615 R - 0.515 G - 0.100 B
// BT.601 video-range YCbCr scaled to a range r = high - low (luma offset
// 16/255 r, chroma offset 128/255 r), in place on a float set or on the
// colour channels 1..3 of host 16-bit four-channel pixels.
//
// Every result is formed in single precision in a fixed order of operations
// (the float results are part of the contract: no fused multiply-add). The
// chained multipliers of RGB -> YUV reuse the previous product, e.g. the G
// term of U is (G * 0.587) * -0.49233389.
//
// 16-bit frame planes hold 0..32767: unsigned 16-bit inputs are clamped to
// 32767 on entry. Float-to-integer results round to nearest (halves to even)
// and saturate.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

// Region conversions between a YUV float set and a float RGB buffer; both
// are addressed at (x, y) of the region. Return 0 (nothing written) unless
// the region lies inside both records.
int convertYUVToRGB_32f_P3C3(const PlaneSet3<float>& yuv, ImageC3<float>& rgb, const Rect& region);
int convertRGBToYUV_32f_C3P3(const ImageC3<float>& rgb, PlaneSet3<float>& yuv, const Rect& region);

// 16-bit forms: the output takes the input's size; the region is converted
// and every output sample outside it is set to 0. RGB results above 32767
// become 32767; the unsigned form also maps negatives to 0. Return 0 (output
// untouched) when the region does not lie inside the input, else 1.
int convertYUVToRGB_16s16u_P3C3(const PlaneSet3<short>& yuv, ImageC3<unsigned short>& rgb, const Rect& region);
int convertYUVToRGB_16s_P3C3(const PlaneSet3<short>& yuv, ImageC3<short>& rgb, const Rect& region);
int convertRGBToYUV_16u16s_C3P3(const ImageC3<unsigned short>& rgb, PlaneSet3<short>& yuv, const Rect& region);

// In place on interleaved signed 16-bit Y, U, V pixels (rows rowBytes apart):
// to R, G, B, saturated to -32768..32767. Returns 1.
int convertYUVToRGB_32f16s_C3IR(short* pixels, int rowBytes, int width, int height);

// Video-range YCbCr in place on a float set (R, G, B <-> Y, Cb, Cr), with
// r = high - low. No clamping. Return 1.
int rgbToYCbCr_32f_P3IR(PlaneSet3<float>& set, float low, float high);
int yCbCrToRGB_32f_P3IR(PlaneSet3<float>& set, float low, float high);

// The same on channels 1..3 of host 16-bit four-channel pixels with range
// 32768 (channel 0 untouched): results clamped to 0..32768. Return 1.
int rgbToYCbCr_16u_AC4IR(unsigned short* pixels, int rowBytes, Size size);
int yCbCrToRGB_16u_AC4IR(unsigned short* pixels, int rowBytes, Size size);

// The third host sample kind carries no colour conversion: nothing changes.
int rgbToYCbCr_kind2(void* pixels, int rowBytes, Size size);
int yCbCrToRGB_kind2(void* pixels, int rowBytes, Size size);

// Per-sample building blocks of the routines above, for callers that fuse
// the conversions into their own loops. Results are exactly those of the
// routines.
struct Rgb32f {
    float r, g, b;
};
struct Yuv32f {
    float y, u, v;
};

inline Rgb32f yuvToRgb32f(float y, float u, float v)
{
    Rgb32f o;
    o.r = v * 1.14f + y;
    o.b = u * 2.032f + y;
    float t = v * 1.4746193f;
    t += u;
    t *= -0.394f;
    o.g = t + y;
    return o;
}

inline Yuv32f rgbToYuv32f(float r, float g, float b)
{
    Yuv32f o;
    o.y = r * 0.299f;
    o.u = r * -0.147f;
    o.v = r * 0.615f;
    float t = g * 0.587f;
    o.y += t;
    t *= -0.49233389f;
    o.u += t;
    t *= 1.7820069f;
    o.v += t;
    t = b * 0.114f;
    o.y += t;
    t *= 3.8245614f;
    o.u += t;
    t *= -0.22935781f;
    o.v += t;
    return o;
}

// Offsets of video-range YCbCr for a range r.
struct VideoRangeOffsets {
    float luma, chroma;
};
inline VideoRangeOffsets videoRangeOffsets(float low, float high)
{
    const float r = high - low;
    return VideoRangeOffsets{0.0627451f * r, 0.50196081f * r};
}

inline Yuv32f rgbToYCbCr32f(float r, float g, float b, VideoRangeOffsets off)
{
    Yuv32f o;
    float s = r * 0.257f;
    s += g * 0.504f;
    s += b * 0.098f;
    o.y = s + off.luma;
    s = r * -0.148f;
    s += g * -0.291f;
    s += b * 0.439f;
    o.u = s + off.chroma;
    s = r * 0.439f;
    s += g * -0.368f;
    s += b * -0.071f;
    o.v = s + off.chroma;
    return o;
}

inline Rgb32f yCbCrToRgb32f(float y, float cb, float cr, VideoRangeOffsets off)
{
    y += -off.luma;
    cb += -off.chroma;
    cr += -off.chroma;
    Rgb32f o;
    const float luma = y * 1.164f;
    o.r = luma + cr * 1.596f;
    float g = luma + cr * -0.813f;
    o.g = g + cb * -0.392f;
    o.b = luma + cb * 2.017f;
    return o;
}

}  // namespace kp
