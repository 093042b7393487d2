#pragma once
// SUSAN edge detection on one 8-bit grey image (W x H, rows packed): the USAN
// response (susan_response.h), an edge direction from the centre of gravity
// of the similar pixels or from their second moments, non-maximum
// suppression across the edge, optional thinning, and drawing.
//
// Edge map: one byte per pixel, filled with 100 by the caller. Values below 8
// are edge points: 1 centre-of-gravity edge, 2 second-moment edge, 3 a point
// moved into line by thinning, 4 .. 7 points added by line extension.
#include <cstdint>

#include "kplib/src/susan_tables.h"

namespace kp {

inline constexpr std::uint8_t kNoEdge = 100;

// 37-pixel response with limit g (rows and columns 3 .. size - 4), then edge
// marks over rows and columns 4 .. size - 5; images of 8 rows or columns or
// fewer get the response and no marks. Returns 1; an image of no pixels (W
// or H of 0 or less) is left alone, nothing written.
int detect_edges_37(const std::uint8_t* image, int* response, std::uint8_t* edges, const SusanBrightnessTable& table,
                    int g, int W, int H);
// The 3x3 form (fixed limit 730, `limit` unused; marks over 2 .. size - 3),
// likewise.
int detect_edges_3x3(const std::uint8_t* image, int* response, std::uint8_t* edges,
                     const SusanBrightnessTable& table, int limit, int W, int H);

// Removes isolated points, extends line ends, straightens kinks and removes
// corner points of diagonal steps, in raster order over rows and columns 4 ..
// size - 5 (stepping back where a change needs a second look). Images
// narrower or lower than 9 pixels are left alone.
void thin_edges(const int* response, std::uint8_t* edges, int W, int H);

// Edge points become 0; with mode 0 their 8 neighbours first become 255. An
// image of no pixels is left alone.
void draw_edges(std::uint8_t* image, const std::uint8_t* edges, int W, int H, int mode);

}  // namespace kp
