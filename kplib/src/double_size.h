#pragma once
// Double-size (2x) images assembled from four phase images of the source
// size: phase 00 holds the even columns of even rows, 10 the odd columns of
// even rows, 01 the even columns of odd rows, 11 the odd columns of odd rows.
// Pixel (j, i) of phase (px, py) belongs at 2x position (2j + px, 2i + py);
// for a tile at phase origin (tx, ty), at (2(tx + j) + px, 2(ty + i) + py).
//
// Every writer clips to the 2x destination, in x as in y, and reads only
// pixels that lie inside the phase records. Converted 8-bit writes use the
// BT.601 video-range YCbCr -> RGB of platform/zvp_ycbcr.h; converted 16-bit
// writes the analogue YUV -> RGB of plane_color.h clamped to 0..32767. With
// convert 0 the phases' samples are written as they are. Scratch records in
// the signatures are kept for callers and are not needed.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// Writes the four phase sets (size of p00) into packed 2x RGB rows (three
// bytes a pixel, rows rowBytes apart) of width2x x rows2x pixels.
void phasesToRGB2X_8u(const PlaneSet3<std::uint8_t>& p00, const PlaneSet3<std::uint8_t>& p10,
                      const PlaneSet3<std::uint8_t>& p01, const PlaneSet3<std::uint8_t>& p11, std::uint8_t* rgb,
                      int rowBytes, int width2x, int rows2x, int convert, PlaneSet3<std::uint8_t>& scratch);
// The same for 16-bit sets into packed 16-bit rows strideSamples apart.
void phasesToRGB2X_16s(const PlaneSet3<short>& p00, const PlaneSet3<short>& p10, const PlaneSet3<short>& p01,
                       const PlaneSet3<short>& p11, short* rgb, int strideSamples, int width2x, int rows2x,
                       int convert);

// Tile of tileW x tileH phase pixels starting at (x0, y0) of each phase set,
// placed at phase origin (tileX, tileY), into bytes redByte .. redByte + 2
// (redByte 1: bytes 1..3, byte 0 untouched; 0: bytes 0..2, byte 3
// untouched) of four-byte host pixels of a width2x x height2x image. Returns 0 and
// writes nothing unless tileX, tileY, x0, y0 >= 0, 2 tileX < width2x,
// 2 tileY < height2x and redByte is 0 or 1; else 1.
int phasesTileToRGB2X_8u(const PlaneSet3<std::uint8_t>& p00, const PlaneSet3<std::uint8_t>& p10,
                         const PlaneSet3<std::uint8_t>& p01, const PlaneSet3<std::uint8_t>& p11, int x0, int y0,
                         std::uint8_t* pixels, int rowBytes, int width2x, int height2x, int tileX, int tileY,
                         int tileW, int tileH, int convert, PlaneSet3<std::uint8_t>& scratch, int redByte = 1);
// The same for single planes into a 2x plane, without conversion.
int placePhasesTile2X_8u(const Plane<std::uint8_t>& p00, const Plane<std::uint8_t>& p10,
                         const Plane<std::uint8_t>& p01, const Plane<std::uint8_t>& p11, int x0, int y0,
                         Plane<std::uint8_t>& out, int tileX, int tileY, int tileW, int tileH);
int placePhasesTile2X_16s(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01,
                          const Plane<short>& p11, int x0, int y0, Plane<short>& out, int tileX, int tileY, int tileW,
                          int tileH);

// Whole phases (size of p00; the others at least that large) into a 2x
// plane at least twice as large: 0 (nothing written) otherwise, else 1.
int interleavePhases2X_8u(const Plane<std::uint8_t>& p00, const Plane<std::uint8_t>& p10,
                          const Plane<std::uint8_t>& p01, const Plane<std::uint8_t>& p11, Plane<std::uint8_t>& out);
int interleavePhases2X_16s(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01,
                           const Plane<short>& p11, Plane<short>& out);
// The inverse: 0 (nothing written) unless the 2x plane is exactly twice the
// size of p00 and the other phases are at least p00's size, else 1.
int splitPhases2X_8u(const Plane<std::uint8_t>& in, Plane<std::uint8_t>& p00, Plane<std::uint8_t>& p10,
                     Plane<std::uint8_t>& p01, Plane<std::uint8_t>& p11);

}  // namespace kp
