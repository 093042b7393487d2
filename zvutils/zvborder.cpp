/*
 * Fills the margins of an image region from its own inner pixels, from another image or with a
 * constant. The public functions mostly just fix the element type, the channel count and the
 * argument order; the work is done by replicate, which reads and writes one buffer, and
 * copyStrips, which goes from one buffer to another. Both cut the widths to the region first, then
 * move whole rows and afterwards the side columns. setBorderStrips_8u and extendReplicate_32f have
 * loops of their own. A null image or an empty region leaves the pixels as they were.
 */
#include "zvutils/zvborder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// Below this many elements a parallel region costs more than it saves.
constexpr std::int64_t kParallelElements = 256 * 1024;

// Steps count bytes, not elements, so the offset is added on a char pointer that keeps the
// constness of E. The product is formed in ptrdiff_t because y * step can pass the int range on a
// large image.
template <class E>
E* rowOf(E* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<E>, const char, char>;
    return reinterpret_cast<E*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when its
// bounds are reversed.
int clampWidth(int v, int limit)
{
    return std::clamp(v, 0, std::max(limit, 0));
}

// Replication on w x h pixels of `channels` elements each.
template <class E>
void replicate(E* data, int step, int w, int h, int channels, int top, int bottom, int left, int right)
{
    if (!data || w <= 0 || h <= 0)
        return;
    // Each side keeps at least one source row or column inside the region.
    top = clampWidth(top, h - 1);
    bottom = clampWidth(bottom, h - 1);
    left = clampWidth(left, w - 1);
    right = clampWidth(right, w - 1);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * channels * sizeof(E);

    // With h = 10, top = 2 and bottom = 3, rows 0 and 1 take row 2, and rows 7 to 9 take row 6.
    // Source and target rows never coincide, as memcpy requires.
    for (int y = 0; y < top; ++y)
        std::memcpy(rowOf(data, step, y), rowOf(data, step, top), rowBytes);
    for (int y = h - bottom; y < h; ++y)
        std::memcpy(rowOf(data, step, y), rowOf(data, step, h - bottom - 1), rowBytes);

    if (left == 0 && right == 0)
        return;
    // Summed in 64 bits: two margins of a region wider than 2^30 pass the int range.
    const std::int64_t margins = static_cast<std::int64_t>(left) + right;
    // For example, 4000 rows with margins of 8 + 8 and three channels make 192000 elements, below
    // the 262144 limit, so the loop stays on one thread.
    const bool large = static_cast<std::int64_t>(h) * margins * channels > kParallelElements;
#pragma omp parallel for schedule(static) if (large)
    // Each pass reads and writes its own row only, so the rows may run in any order. The top and
    // bottom rows must already be filled, because their corners are taken from the inner columns
    // of the same row.
    for (int y = 0; y < h; ++y) {
        E* row = rowOf(data, step, y);
        const E* inner = row + static_cast<std::ptrdiff_t>(left) * channels;
        for (int x = 0; x < left; ++x)
            for (int c = 0; c < channels; ++c)
                row[static_cast<std::ptrdiff_t>(x) * channels + c] = inner[c];
        // The last column that keeps its value: with w = 10 and right = 3 it is column 6, repeated
        // into columns 7 to 9.
        const E* last = row + static_cast<std::ptrdiff_t>(w - right - 1) * channels;
        for (int x = w - right; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                row[static_cast<std::ptrdiff_t>(x) * channels + c] = last[c];
    }
}

// Copies the frame of a w x h region (one-channel elements).
template <class E>
void copyStrips(const E* src, int srcStep, E* dst, int dstStep, int w, int h, int top, int bottom, int left,
                int right)
{
    if (!src || !dst || w <= 0 || h <= 0)
        return;
    // The limit is the full height here, not h - 1 as in replicate: the pixels come from another
    // buffer, so no source row has to be left over.
    top = clampWidth(top, h);
    bottom = clampWidth(bottom, h);
    left = clampWidth(left, w);
    right = clampWidth(right, w);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(E);
    for (int y = 0; y < top; ++y)
        std::memcpy(rowOf(dst, dstStep, y), rowOf(src, srcStep, y), rowBytes);
    // When top + bottom exceeds h, the rows in the middle are copied twice with the same values.
    // The two buffers must not overlap, since the copies use memcpy.
    for (int y = h - bottom; y < h; ++y)
        std::memcpy(rowOf(dst, dstStep, y), rowOf(src, srcStep, y), rowBytes);
    if (left == 0 && right == 0)
        return;
    // Runs over every row, including those already copied whole; there it only writes the same
    // values again.
    for (int y = 0; y < h; ++y) {
        const E* s = rowOf(src, srcStep, y);
        E* d = rowOf(dst, dstStep, y);
        if (left > 0)
            std::memcpy(d, s, static_cast<std::size_t>(left) * sizeof(E));
        if (right > 0)
            std::memcpy(d + (w - right), s + (w - right), static_cast<std::size_t>(right) * sizeof(E));
    }
}

template <class E>
void copyStripsBetween(const GIMG<E>* src, GIMG<E>* dst, int top, int bottom, int left, int right)
{
    if (!src || !dst)
        return;
    const int w = std::min(src->roiWidth, dst->roiWidth);
    const int h = std::min(src->roiHeight, dst->roiHeight);
    copyStrips<E>(src->roi, src->step, dst->roi, dst->step, w, h, top, bottom, left, right);
}

// Turns the container order (left, top, right, bottom) into the order replicate takes (top,
// bottom, left, right). The channel count C comes from the image type, so three-channel images
// move whole pixels.
template <class E, int C>
void replicateIn(IMG<E, C>* image, int left, int top, int right, int bottom)
{
    if (image)
        replicate(image->roi, image->step, image->roiWidth, image->roiHeight, C, top, bottom, left, right);
}

} // namespace

void replicateBorder_8u(GIMG<unsigned char>* image, int left, int top, int right, int bottom)
{
    replicateIn(image, left, top, right, bottom);
}

void replicateBorder_16s(GIMG<short>* image, int left, int top, int right, int bottom)
{
    replicateIn(image, left, top, right, bottom);
}

void replicateBorder_16u(GIMG<unsigned short>* image, int left, int top, int right, int bottom)
{
    replicateIn(image, left, top, right, bottom);
}

void replicateBorder_32f(GIMG<float>* image, int left, int top, int right, int bottom)
{
    replicateIn(image, left, top, right, bottom);
}

void replicateBorder_32f_C3(IMG3<float>* image, int left, int top, int right, int bottom)
{
    replicateIn(image, left, top, right, bottom);
}

void replicateBorderRaw_8u(unsigned char* data, int step, zvp::Size size, int top, int bottom, int left, int right)
{
    replicate(data, step, size.width, size.height, 1, top, bottom, left, right);
}

void replicateBorderRaw_8u_C3(unsigned char* data, int step, zvp::Size size, int top, int bottom, int left,
                              int right)
{
    replicate(data, step, size.width, size.height, 3, top, bottom, left, right);
}

void replicateBorderRaw_32f(float* data, int step, zvp::Size size, int top, int bottom, int left, int right)
{
    replicate(data, step, size.width, size.height, 1, top, bottom, left, right);
}

void copyBorderStrips_32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right)
{
    copyStripsBetween(src, dst, top, bottom, left, right);
}

// One width serves two opposite sides: y becomes top and bottom, x becomes left and right.
void copyBorderStrips_8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int x, int y)
{
    copyStripsBetween(src, dst, y, y, x, x);
}

void copyBorderStrips_16s(const GIMG<short>* src, GIMG<short>* dst, int x, int y)
{
    copyStripsBetween(src, dst, y, y, x, x);
}

void copyBorderStrips_16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int x, int y)
{
    copyStripsBetween(src, dst, y, y, x, x);
}

void copyBorderStripsRaw_16s(const short* src, int srcStep, short* dst, int dstStep, zvp::Size size, int x, int y)
{
    copyStrips(src, srcStep, dst, dstStep, size.width, size.height, y, y, x, x);
}

void setBorderStrips_8u(GIMG<unsigned char>* image, unsigned char value, int x, int y)
{
    if (!image || !image->roi)
        return;
    const int w = image->roiWidth, h = image->roiHeight;
    if (w <= 0 || h <= 0)
        return;
    // After the cut x may still exceed half the width; the two fills below then overlap but stay
    // inside the row.
    x = clampWidth(x, w);
    y = clampWidth(y, h);
    for (int r = 0; r < h; ++r) {
        unsigned char* row = image->roiRow(r);
        // With h = 10 and y = 3, rows 0 to 2 and 7 to 9 are filled across their whole width, and
        // only rows 3 to 6 need the side columns.
        if (r < y || r >= h - y) {
            std::memset(row, value, static_cast<std::size_t>(w));
        } else if (x > 0) {
            std::memset(row, value, static_cast<std::size_t>(x));
            std::memset(row + (w - x), value, static_cast<std::size_t>(x));
        }
    }
}

int extendReplicate_32f(const GIMG<float>* src, GIMG<float>* dst)
{
    if (!src || !dst)
        return 1;
    const int w = src->roiWidth, h = src->roiHeight;
    const int W = dst->roiWidth, H = dst->roiHeight;
    const int cw = std::min(w, W), ch = std::min(h, H);
    if (cw <= 0 || ch <= 0)
        return 1;   // nothing to copy, nothing to repeat
    const std::size_t copyBytes = static_cast<std::size_t>(cw) * sizeof(float);
    for (int y = 0; y < ch; ++y)
        std::memcpy(dst->roiRow(y), src->roiRow(y), copyBytes);
    // Only the first cw elements are repeated here, because the columns beyond them have not been
    // filled yet.
    for (int y = ch; y < H; ++y)
        std::memcpy(dst->roiRow(y), dst->roiRow(ch - 1), copyBytes);
    if (W > cw) {
        // Covers the repeated rows as well. From a 6 x 4 source to an 8 x 5 target, row 4 first
        // repeats row 3, then columns 6 and 7 repeat column 5 in all five rows, which puts the
        // source's last pixel in the corner.
        for (int y = 0; y < H; ++y) {
            float* row = dst->roiRow(y);
            std::fill(row + cw, row + W, row[cw - 1]);
        }
    }
    return 1;
}
