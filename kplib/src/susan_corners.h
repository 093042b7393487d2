#pragma once
// SUSAN corner detection on one 8-bit grey image (W x H, rows packed), the
// drawing of the corners found, and zvsn_8u, the SUSAN operator's entry.
#include <cstdint>
#include <vector>

#include "kplib/src/susan_tables.h"

namespace kp {

// One corner: position, info (0 a corner, 7 the end of a list), the centre
// of gravity direction (51 X / n, 51 Y / n; the fast form: the 5x5 intensity
// gradient) and the brightness (the pixel; the fast form: the 5x5 mean).
struct CornerRecord {
    int x, y, info, dx, dy, brightness;
};
inline constexpr int kCornerListEnd = 7;

// Full detection: USAN area below g over the 37-pixel mask (rows and columns
// 5 .. size - 6), a centre of gravity far enough from the nucleus, contiguity
// of the similar pixels towards it, and 7x7 non-maximum suppression. The
// list is replaced by the corners in raster order and an end record; it grows
// as needed, so no corner is ever lost; an image of no pixels (W or H of 0
// or less) gives the end record alone. Returns 1; a working buffer that
// cannot be had throws 403.
int detect_corners(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g,
                   std::vector<CornerRecord>& corners, int W, int H);
// The fast form: the area test alone over rows and columns 7 .. size - 8.
int detect_corners_fast(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g,
                        std::vector<CornerRecord>& corners, int W, int H);

// Every listed corner (up to the end record) becomes 0; with mode 0 its 8
// neighbours first become 255. Needs the corners one pixel inside the image;
// rows of no pixels (W of 0 or less) have none inside and are left alone.
void draw_corners(std::uint8_t* image, const std::vector<CornerRecord>& corners, int W, int mode);

// The operator entry, in place on the image. mode 0: classic smoothing
// (form-2 table of brightnessThreshold, distanceThreshold, threeByThree);
// 1: edges (form-6 table, edgeLimit; 37-pixel or 3x3 mask, thinning when
// asked, drawn with drawMode); 2: corners (cornerLimit, fast or full form,
// drawn with drawMode). responseOnly replaces the drawing by the detector's
// response stretched to 0..255 (responseOnly == 1 with mode 0 means mode 1).
// Any other mode does nothing, nor does any mode on an image of no pixels (W
// or H of 0 or less). Returns 1; allocation failures throw 403.
int zvsn_8u(std::uint8_t* image, int W, int H, int mode, int responseOnly, int fast, float distanceThreshold,
            int threeByThree, int brightnessThreshold, int thin, int drawMode, int cornerLimit, int edgeLimit);

}  // namespace kp
