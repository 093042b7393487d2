#pragma once
// JPEG artefact removal for host buffers by shifted re-compression.
//
// The image is re-encoded and decoded with the 8x8 block grid shifted to
// every offset of a grid and the shifted-back results are averaged, so that
// the block edges of the single round trips fall in different places and
// cancel (see platform/zvp_jpeg_shifts.h). Step s gives the offsets -4,
// -4 + s, ... up to 3 along each axis: n = (s + 7) / s of them, n^2 round trips
// (64 for s = 1, 16 for 2, 9 for 3, 4 for 4, 1 from 8 on).
//
// Host buffers: three colour samples at the start of every pixel, 8-bit or
// 16-bit unsigned (0..32768); pixel and row strides counted in samples, so a
// pixel stride of 4 skips a fourth channel, which is never touched. 16-bit
// samples are coded as min(v >> 7, 255) and come back scaled by 128, so they
// never exceed 32640. Results are truncated toward zero and saturated.
//
// Mode byte: high nibble 0 codes YCbCr, any other high nibble RGB; low nibble
// 0 no chroma subsampling, 1 4:2:2, any other value 2x2 subsampling ("4:1:1").
//
// The host buffer is written only when every round trip is done: a failure
// leaves it unchanged. A round trip the codec fails on counts with its canvas
// unchanged. Compressed data goes to a growing buffer, so no quality or
// content is too large for it.
#include <cstdint>

#include "platform/zvp_jpeg.h"

namespace kp {

// Thrown when a JPEG buffer cannot be allocated or grown.
inline constexpr int kJpegBufferError = 401;

// The codec settings of a quality byte and a mode byte.
zvp::JpegSettings jpegSettingsForMode(std::uint8_t quality, std::uint8_t mode);

// One round trip of W x H interleaved RGB pixels in place through `buffer`.
// subsampling: 0 none, 1 4:2:2, other 2x2. Returns 1 when it succeeded, 0 when
// a codec step failed (the pixels then hold what the codec had written).
// Throws kJpegBufferError when the buffer cannot grow.
int jpegRoundTripC3(std::uint8_t* rgb, int rowBytes, int width, int height, zvp::JpegBuffer& buffer, bool ycbcr,
                    int subsampling, int quality);

// Replaces the colour samples by the average of the n^2 round trips, which
// run in parallel; returns n^2. A negative row stride addresses the rows
// bottom-up from `host`. Returns 0, writing nothing, when the step is below 1,
// the host is null, a size is below 1, the pixel stride below 3, or the row
// stride's magnitude shorter than a row's samples. Throws MemoryException,
// before the host is read, when a canvas would hold 2^31 bytes or more, and
// when a working image or canvas cannot be allocated; kJpegBufferError for a
// JPEG buffer.
int zr_unJpeg(bool sixteenBit, void* host, int pixelStride, int rowStride, int width, int height,
              std::uint8_t quality, std::uint8_t mode, int step);

// As zr_unJpeg with the round trips in order on the calling thread, then,
// when any u[k] > 1 or h[k] > 0.05 (widened to double, so a float 0.05
// passes), every channel goes through three passes
// of the oriented edge filter (zywledgeClip_16s_C1IR, no median, 4
// orientations, factor 3, weights in [0.1, u[k]], noise h[k] in 8-bit units,
// times 128 for 16-bit data) on 16-bit values, with low-pass splits of sigma
// 4, 2 and 1 for the passes k = 0, 1, 2.
int zr_unJpegEdge(bool sixteenBit, void* host, int pixelStride, int rowStride, int width, int height,
                  std::uint8_t quality, std::uint8_t mode, int step, const float h[3], const float u[3]);

}  // namespace kp
