#pragma once
// Linear filters on float and 16-bit rasters: 1-D row and column passes and a
// separable filter that extends the image by one of four border kinds.
//
// Kernels are applied by correlation around an anchor tap: with anchor a,
//   row pass:    dst[y][x] = sum_i k[i] * src[y][x + i - a]
//   column pass: dst[y][x] = sum_i k[i] * src[y + i - a][x]
// Float sums are formed in single precision in tap order (k[0] first), so a
// result does not depend on the thread count or on vector width.
//
// Rasters are addressed by a pointer to their first element and a row step in
// bytes; sizes are in pixels.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Status values of the filters; 0 is success.
inline constexpr int kFilterOk = 0;
inline constexpr int kFilterBadSize = -6;     // empty image or kernel
inline constexpr int kFilterNullPointer = -8;
inline constexpr int kFilterNoMemory = -9;    // a work buffer could not be allocated
inline constexpr int kFilterBadDivisor = -51; // integer filter divisor of 0

// How samples outside the image are made up.
enum class BorderKind {
    Constant,   // the border value
    Replicate,  // the edge sample repeated: a a a | a b c
    Mirror,     // mirrored with the edge repeated: c b a | a b c
    Wrap,       // periodic: b c | a b c
};

// The anchor a kernel of `length` taps is centred on: (length - 1) / 2, so an
// even kernel has one tap more on the right of its anchor than on the left.
// Formed in 64 bits, where length - 1 of INT_MIN still has a half in int.
inline int kernelAnchor(int length) { return static_cast<int>((static_cast<std::int64_t>(length) - 1) / 2); }

// Index of a sample at position i (any integer) of a line of n >= 1 samples
// under a replicating, mirroring or wrapping border; -1 for a line of no
// samples (n < 1), which has no index to give.
int borderIndex(int i, int n, BorderKind kind);

// Row pass without border: dst[y][x] for x in 0..size.width-1 reads src[y][x - anchor
// .. x - anchor + length - 1], which the caller keeps inside its buffer.
// src and dst must not overlap.
void filterRow32f(const float* src, int srcStep, float* dst, int dstStep, Size size,
                  const float* kernel, int length, int anchor);

// Column pass through a table of row pointers: dst row y is the sum of
// kernel[i] * rows[y + i], so `rows` holds size.height + length - 1 entries and the
// anchor is implied by where the caller starts the table.
void filterColumnRows32f(const float* const* rows, float* dst, int dstStep, Size size, const float* kernel,
                         int length);

// Column pass without border: dst row y reads src rows y - anchor ..
// y - anchor + length - 1, which the caller keeps inside its buffer. Allocates
// nothing.
void filterColumn32f(const float* src, int srcStep, float* dst, int dstStep, Size size, const float* kernel,
                     int length, int anchor);

// Separable filter of a size.width x size.height image: first every row with rowKernel,
// then every column with colKernel, each anchored by kernelAnchor(). Samples
// outside the image follow `border`: the row pass extends each row, the column
// pass extends the row-filtered image (constant border rows hold the border
// value itself). The whole row-filtered image is kept before the column pass
// writes, so src and dst may be the same buffer.
// Returns kFilterOk, kFilterBadSize, kFilterNullPointer or kFilterNoMemory (also
// for an image whose rows or columns, extended by a kernel, leave the int
// range); on failure dst is untouched.
int filterSeparable32f(const float* src, int srcStep, float* dst, int dstStep, Size size,
                       const float* colKernel, int colLength, const float* rowKernel, int rowLength,
                       BorderKind border, float borderValue);

// The same for 16-bit samples with integer kernels. Each pass divides its
// integer sum by `divisor`, rounds to nearest with halves to even and
// saturates to the 16-bit range; the row-filtered image is stored as 16-bit.
// Also returns kFilterBadDivisor for a divisor of 0.
int filterSeparable16s(const short* src, int srcStep, short* dst, int dstStep, Size size,
                       const int* colKernel, int colLength, const int* rowKernel, int rowLength,
                       BorderKind border, short borderValue, int divisor);

}  // namespace zvp
