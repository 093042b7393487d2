#pragma once
// Adapters from whole packed frames, host frames and interleaved channels
// to the zoom and enhance kernels (tile adapters of the 2x zoom:
// zoom_adapters.h).
//
// Packed 8-bit RGB frames: three bytes a pixel, rows of exactly 3 width
// bytes; 2x outputs have rows of 6 width bytes. The whole-frame 2x adapters
// pad every frame by 38 replicated edge pixels before the kernel runs, so
// the whole 2x output, its outer rows and columns included, is computed
// from the frames. diagnostic != 0 writes Y, Cb, Cr unconverted.
//
// Results: 1 when the kernel ran and the output was written, 0 (nothing
// written) when the adapter refused its arguments. The kernels' own
// refusals pass the centre frame (or its interpolation) through, and the
// adapter still returns 1. Allocation failures throw MemoryException before
// the output is written, also for work records (a size plus its margins)
// past the int range. Calls keep no state and run on the caller's thread.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Seven frames (centre must be 3) through the four-phase kernel
// sr_2X_7YFrameYCbCr; out: 2 width x 2 height pixels.
int frameZoom2X_8u_C3(const std::uint8_t* const* frames, int centre, int width, int height, std::uint8_t* out,
                      const float strength[4], const float baseWeight[4], int slotCount, int diagnostic);
// Seven frames (centre must be 3) through sr_2XRankSmooth_NFrameYCbCr with
// its settings: strength c, baseWeight d, chromaWeight e, slots f, balance
// g, spatial sigmas s, temporal sigmas t.
int frameZoom2XSmooth_8u_C3(const std::uint8_t* const* frames, int centre, int width, int height, std::uint8_t* out,
                            float sharpen, const float* c, const float* d, const float* e, const int* f,
                            const float* g, const float* s, const float* t, int diagnostic);
// 2n + 1 frames (n = 0..4) through sr_1XRankSmooth_NFrameYCbCr (ranges 4
// and 4); the result replaces frame n.
int frameEnhanceSmooth_8u_C3(std::uint8_t* const* frames, int n, int width, int height, const int* slots,
                             const float* smoothing, float strength, float sharpen, float baseWeight,
                             float chromaWeight, float balance, int diagnostic);
// Its 16-bit member: 2n + 1 packed frames of samples 0..32767 (n = 0..3)
// through sr_1XRankSmooth_NFrameYCbCr_16s (ranges 4 and 4, strength in
// 16-bit cost units); the result replaces frame n, with diagnostic != 0
// as unconverted Y, U, V.
int frameEnhance_16s_C3(short* const* frames, int n, int width, int height, const int* slots, const float* smoothing,
                        float strength, float sharpen, float baseWeight, float chromaWeight, float balance,
                        int diagnostic);

// One packed frame zoomed in place: the input of width/2 x height/2 pixels
// (halves rounded down) in the top-left corner of a buffer of width x height
// (rows of 3 width samples) becomes its 2x zoom by sr_2X_1FrameYCbCr (a, b,
// secondClamp: its settings), over a frame padded by 8 replicated pixels.
// When g0 > 1.01 the zoom is edge-enhanced in YCbCr (gain offset g0,
// smoothing g1 on both axes, gain factor g2, chroma blur 1, chroma
// realignment 1.5 / 0.5) and converted to RGB whatever `diagnostic` says;
// otherwise it is written converted unless `diagnostic` is set. The 16-bit
// member works on samples 0..32767. A width whose rows (3 width samples)
// pass INT_MAX bytes is refused: 0, nothing written.
int singleZoom2X_8u_C3(std::uint8_t* buffer, int width, int height, const float* a, const float* b,
                       int secondClamp, float g0, float g1, float g2, int diagnostic);
int singleZoom2X_16s_C3(short* buffer, int width, int height, const float* a, const float* b, int secondClamp,
                        float g0, float g1, float g2, int diagnostic);

// One tile of 3, 5, 7 or 9 host frames (four-byte pixels, R, G, B in bytes
// 1..3, byte 0 never touched; with redByte 0 in bytes 0..2, byte 3 never
// touched) through sr_1XRank_NFrameYCbCr with margin m = 4 (count / 2) + 12
// and ranges 4 and 4; writes the tile's w x h pixels of out (W x H).
// variant 0 runs; 1 and 2 return 1 and write nothing; any other value,
// another count or a redByte other than 0 or 1 returns 0.
int tileEnhance_8u_AC4(int variant, const std::uint8_t* const* frames, const int* strides, int W, int H, int count,
                       int x, int y, int tw, int th, std::uint8_t* out, int outStride, const int* slots,
                       int diagnostic, float strength, float sharpen, float baseWeight, float chromaWeight,
                       float balance, int redByte = 1);

// One channel of an interleaved 8-bit image (pixelStep bytes from pixel to
// pixel) doubled by rounded means: fy must be 2 (line doubling with fx = 1,
// both ways with fx = 2); the samples past the last row and column repeat
// the edge. dst receives (fx width) x (2 height) samples with the same
// pixel step. fx or fy outside {1, 2}, or fy = 1: 0, nothing written.
int channelZoom2X_8u(const std::uint8_t* src, int pixelStep, int srcStride, int width, int height, std::uint8_t* dst,
                     int dstStride, int fx, int fy);

}  // namespace kp
