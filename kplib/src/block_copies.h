#pragma once
// Blocks between host four-channel pixels and packed three-sample work
// buffers, for tiled pipelines (see tile_grid.h).
//
// Readers copy the bw x bh block at host position (x, y) into the work
// buffer; parts of the block outside the W x H host image repeat the nearest
// host pixel (a block may overhang any side, also two opposite ones), and
// nothing outside the host image is read. Writers copy w x h work pixels from
// work position (wx, wy) to host position (x, y) without clipping: the
// caller keeps the rectangle inside both. All return 1.
//
// The AC4 forms use bytes 0, 1, 2 of each host pixel and leave byte 3; the
// ARGB forms use bytes (16-bit: channels) 1, 2, 3 and leave byte 0. Host
// 16-bit samples are read unsigned and clamped to 32767; 16-bit samples
// written to a host are clamped to 0..32767. Strides of 16-bit buffers count
// samples.
#include <cstdint>

namespace kp {

int copyBlockAC4ToC3_8u(std::uint8_t* work, int workStride, int bw, int bh, const std::uint8_t* host,
                        int hostRowBytes, int W, int H, int x, int y);
int copyBlockARGBToC3_8u(std::uint8_t* work, int workStride, int bw, int bh, const std::uint8_t* host,
                         int hostRowBytes, int W, int H, int x, int y);
int copyBlockARGBToC3_16u(unsigned short* work, int workStride, int bw, int bh, const unsigned short* host,
                          int hostStride, int W, int H, int x, int y);
// The same as copyBlockARGBToC3_16u (the clamp to 32767 applies to every
// 16-bit reader), for a signed work buffer.
int copyBlockARGBToC3Clamp_16u(short* work, int workStride, int bw, int bh, const unsigned short* host,
                               int hostStride, int W, int H, int x, int y);

int copyBlockC3ToAC4_8u(std::uint8_t* host, int hostRowBytes, int x, int y, int w, int h, const std::uint8_t* work,
                        int workStride, int wx, int wy);
int copyBlockC3ToARGB_8u(std::uint8_t* host, int hostRowBytes, int x, int y, int w, int h, const std::uint8_t* work,
                         int workStride, int wx, int wy);
int copyBlockC3ToARGB_16u(unsigned short* host, int hostStride, int x, int y, int w, int h,
                          const unsigned short* work, int workStride, int wx, int wy);
// Negative work samples become 0.
int copyBlockC3ToARGBClamp_16s(unsigned short* host, int hostStride, int x, int y, int w, int h, const short* work,
                               int workStride, int wx, int wy);

}  // namespace kp
