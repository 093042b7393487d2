#pragma once
// The SUSAN operator's core on one 8-bit grey image (W x H, rows packed):
// the USAN area (how many neighbours are similar in brightness to the centre)
// over the 37-pixel circular mask or the 3x3 mask, the response derived from
// it, its stretch to 8 bits, and the classic SUSAN smoothing.
//
// Similarity s = table(c - v) (susan_tables.h) for centre value c and
// neighbour v. USAN area n = 100 + sum of s over the mask's other pixels.
// Responses are one int per pixel, 0 meaning none.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kplib/src/susan_tables.h"

namespace kp {

struct MaskOffset {
    int dx, dy;
};

// The 37-pixel circular mask in raster order: rows dy = -3 .. 3 of 3, 5, 7,
// 7, 7, 5, 3 pixels; the centre (index 18) included.
inline constexpr std::array<MaskOffset, 37> kUsanMask37 = {{
    {-1, -3}, {0, -3}, {1, -3},
    {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2},
    {-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {3, -1},
    {-3, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0},
    {-3, 1}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1},
    {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2},
    {-1, 3}, {0, 3}, {1, 3},
}};
inline constexpr int kUsanCentre37 = 18;
// Fixed response limit of the 3x3 mask.
inline constexpr int kUsanLimit3x3 = 730;

// An image of no columns or rows. Negative sizes count as none too: their
// product and inset bounds (H - 3, INT_MIN - 5) would wrap.
inline bool isImageOfNoPixels(int W, int H) { return W <= 0 || H <= 0; }

// Brightness table of threshold t: exponent 6 for form 6, 2 otherwise.
SusanBrightnessTable make_brightness_table(int t, int form);

// Response W x H: cleared, then over rows and columns 3 .. size - 4, g - n
// where the 37-pixel area n <= g. Returns 1; an image of no pixels is left
// alone (nothing written).
int usan_response_37(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int g, int W,
                     int H);
// The same over the 3x3 mask (rows and columns 1 .. size - 2) with the fixed
// limit 730; `limit` is not used. Returns 1.
int usan_response_3x3(const std::uint8_t* image, int* response, const SusanBrightnessTable& table, int limit, int W,
                      int H);

// out[i] = 255 (r[i] - lo) / (hi - lo) (integer, truncating) with lo and hi
// the extremes of the count values; when all are equal the output is 0. A
// count of 0 or less writes nothing. The count is a pixel count W * H, which
// may pass the int range.
void int_to_uchar(const int* response, std::uint8_t* out, std::ptrdiff_t count);

// (4th + 5th smallest) / 2 of the 8 neighbours of (x, y) in an image of
// row width W (the pixel needs a one-pixel margin).
std::uint8_t neighbour_median_8(const std::uint8_t* image, int y, int x, int W);

// Copies the image into the middle of a (W + 2b) x (H + 2b) buffer and fills
// the border with its mirror image (the outermost row and column repeated
// first). Requires b <= W and b <= H. Writes nothing for an image of no
// pixels, a negative border, a border deeper than the image's rows (its
// mirror would be read from rows outside the image) or an enlarged side past
// the int range.
void mirror_enlarge(const std::uint8_t* image, std::uint8_t* enlarged, int W, int H, int b);

// Classic SUSAN smoothing in place, mirrored border. threeByThree: each
// pixel becomes sum s v / sum s over its 8 neighbours, or their median when
// no neighbour is similar. Otherwise mask radius m = trunc(1.5 dt) + 1 and a
// spatial weight trunc(100 exp(-(dx^2 + dy^2) / dt^2)): the weighted mean of
// the window without its centre, or the neighbour median when nothing but
// the centre is similar. Returns 0 (image untouched) when dt > 15, 2m is
// not below W and H, or the mirrored image (W + 2m by H + 2m) would pass the
// int range, else 1. A working buffer that cannot be had throws 403.
int susan_classic_smoothing(int threeByThree, std::uint8_t* image, int W, int H, const SusanBrightnessTable& table,
                            float dt);

// The frame library's out-of-memory code for the SUSAN working buffers.
inline constexpr int kSusanOutOfMemory = 403;

}  // namespace kp
