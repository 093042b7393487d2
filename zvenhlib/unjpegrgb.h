#pragma once
// JPEG artefact removal by shifted re-encoding.
//
// The image is encoded as JPEG many times, each time shifted by a different
// offset against the 8x8 block grid, decoded, shifted back, and all decoded
// versions are averaged: blocking and ringing sit on the block grid of one
// encoding and fall elsewhere in the others, so they average out, while the
// content every round trip reproduces stays.
#include <cstdint>

#include "platform/zvp_jpeg.h"
#include "zvutils/zvimg.h"

class UnjpegRGB {
public:
    // Chroma subsampling of the re-encodings: 0 none, 1 half horizontally
    // (4:2:2), any other value half in both directions (4:2:0).
    int subsampling = 2;
    // Step of the block-grid offsets, 1..8: the offsets are -4, -4 + step, ...
    // below 4 along each axis, ceil(8 / step)^2 round trips in all.
    int shiftStep = 2;
    std::uint8_t quality = 75;  // JPEG quality of the re-encodings, 1..100
    int ycbcr = 1;              // nonzero: the JPEG stores YCbCr, zero: RGB

    // Replaces the three planes R, G, B (values 0..1, regions of one size) by
    // the average of the round trips, values 0..255/255.5, and returns the
    // number of round trips averaged. Returns 0 with the planes untouched when
    // shiftStep lies outside 1..8 or the regions differ in size or are empty.
    // A round trip the codec fails on contributes the shifted source unchanged.
    // Throws 102 when a work image cannot be allocated and 114 when a JPEG
    // buffer cannot; the planes are then untouched.
    int Proc(GIMG<float>* planes[3]);

    // One round trip of width x height interleaved RGB pixels in place, in
    // `buffer` (grown as needed). Throws the int 0 when the codec fails and 114
    // when the buffer cannot grow. Returns 1.
    static int jpegRoundTrip(std::uint8_t* pixels, int rowBytes, int width, int height, zvp::JpegBuffer& buffer,
                             bool ycbcr, int subsampling, int quality);

    // The codec settings for the given fields.
    static zvp::JpegSettings settingsFor(bool ycbcr, int subsampling, int quality);
};

namespace zvcode {
inline constexpr int kJpegBuffer = 114;  // JPEG buffer cannot be allocated
inline constexpr int kJpegCodec = 0;     // the JPEG codec failed inside a round trip
}  // namespace zvcode
