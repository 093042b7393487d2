/*
 * Copies, converts, fills, compares, blends and edge-extends whole planes, three-plane sets and
 * interleaved images. The named entry points are mostly thin wrappers that fix the sample type and
 * pass data, step and size to a few shared templates or to the zvp conversion routines. Copies and
 * conversions first give the destination the source's size and only then read its pointer and
 * step, whereas fills, compares, blends and border routines work in the buffers they are given.
 * Row loops treat each row independently, which lets OpenMP share them between threads when
 * isLargeWork finds the area big enough.
 */
#include "kplib/src/plane_utils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kplib/src/row_access.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

zvp::Size zsize(int width, int height) { return zvp::Size{width, height}; }

// Gives dst the size of src (releasing and allocating only on a change).
template <class Src, class Dst>
void matchSize(const Src& src, Dst& dst)
{
    // Needs only width, height and alloc, so it serves planes, sets and images alike, also across
    // sample types. It must run before dst's data or step is read, because alloc may replace both.
    if (dst.width != src.width || dst.height != src.height)
        dst.alloc(src.width, src.height);
}

// Copies `elems` elements a row of `height` rows; rows in parallel when large.
template <class T>
void copyRows(const T* src, int srcStep, T* dst, int dstStep, int elems, int height)
{
    // Covers records without pixels and records without a buffer, so callers need no test of their
    // own.
    if (elems <= 0 || height <= 0 || src == nullptr || dst == nullptr)
        return;
    // With the same start and the same step every row would be copied onto itself, so a self-copy
    // ends here.
    if (src == dst && srcStep == dstStep)
        return;
    // Widened before the multiplication, so the byte count is not formed in int. elems counts
    // samples, not pixels: an interleaved image passes 3 * width.
    const std::size_t bytes = static_cast<std::size_t>(elems) * sizeof(T);
#pragma omp parallel for schedule(static) if (isLargeWork(elems, height))
    // memmove keeps a copy defined when a source row and its destination row overlap, which memcpy
    // would not. It covers overlap within one row pair only, since rows may run on different
    // threads.
    for (int y = 0; y < height; ++y)
        std::memmove(rowAt(dst, dstStep, y), rowAt(src, srcStep, y), bytes);
}

template <class T>
void fillRows(T value, T* dst, int step, int elems, int height)
{
    if (elems <= 0 || height <= 0 || dst == nullptr)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(elems, height))
    // Filled row by row because step may be larger than the row; the padding after each row is not
    // written.
    for (int y = 0; y < height; ++y) {
        T* d = rowAt(dst, step, y);
        std::fill(d, d + elems, value);
    }
}

template <class T>
void copyPlaneT(const Plane<T>& src, Plane<T>& dst)
{
    // When src and dst are the same plane the sizes agree, nothing is reallocated, and copyRows
    // returns at once.
    matchSize(src, dst);
    copyRows(src.data, src.step, dst.data, dst.step, src.width, src.height);
}

template <class T>
void copySetT(const PlaneSet3<T>& src, PlaneSet3<T>& dst)
{
    // The three planes of a set share one size and one step, so a single check covers them all.
    matchSize(src, dst);
    for (int k = 0; k < 3; ++k)
        copyRows(src.plane[k], src.step, dst.plane[k], dst.step, src.width, src.height);
}

// Negative sizes count as empty too, so a loop bound or byte count is never formed from them.
bool empty(int width, int height) { return width <= 0 || height <= 0; }

// Runs plane 0, 1 and 2 in turn on the calling thread; any parallel work happens inside fn.
template <class Fn>
void forPlanes3(Fn&& fn)
{
    for (int k = 0; k < 3; ++k)
        fn(k);
}

// Picks the comparison at compile time, so the pixel loop carries no test for the direction.
enum class Cmp { Greater, Less };

// Both comparisons are strict: equal samples give false, so ties leave the destination as it is
// and mark 0 in the mask.
template <Cmp C, class T>
inline bool holds(T a, T b)
{
    if constexpr (C == Cmp::Greater)
        return a > b;
    else
        return a < b;
}

// mask = (src at (x, y)) cmp dst over dst's size; dst (and the planes that
// follow it) = src where the mask is set. A block reaching outside the
// srcW x srcH source is left alone.
template <Cmp C, class T, int N>
void compareCopy(T* const srcPlanes[N], int srcStep, int srcW, int srcH, int x, int y, T* const dstPlanes[N],
                 int dstStep, int width, int height, Plane<std::uint8_t>& mask)
{
    // On this early return the mask is not written either and keeps its old contents, so a caller
    // cannot read it as the result of this call.
    if (empty(width, height) || !blockInside(x, y, width, height, srcW, srcH))
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(width, height))
    for (int r = 0; r < height; ++r) {
        // The offset (x, y) applies to the source only; destination and mask are addressed from
        // their own top-left corner.
        const T* s0 = rowAt(srcPlanes[0], srcStep, y + r) + x;
        T* d0 = rowAt(dstPlanes[0], dstStep, r);
        std::uint8_t* m = mask.row(r);
        for (int c = 0; c < width; ++c)
            m[c] = holds<C>(s0[c], d0[c]) ? 255 : 0;
        // The mask row is complete before any plane is written. Plane 0 is overwritten in the
        // first pass, so comparing again for planes 1 and 2 would see changed samples. With
        // Greater, source 90 over destination 70 marks 255, and all N planes take the source
        // sample there.
        for (int k = 0; k < N; ++k) {
            const T* s = rowAt(srcPlanes[k], srcStep, y + r) + x;
            T* d = rowAt(dstPlanes[k], dstStep, r);
            for (int c = 0; c < width; ++c)
                d[c] = m[c] ? s[c] : d[c];
        }
    }
}

template <Cmp C, class T>
void compareCopyPlane(const Plane<T>& src, int x, int y, Plane<T>& dst, Plane<std::uint8_t>& mask)
{
    // The cast only fits the pointer type of compareCopy, which reads through this array and never
    // writes.
    T* const s[1] = {const_cast<T*>(src.data)};
    T* const d[1] = {dst.data};
    // The region is dst's full size, so the source must cover dst.width x dst.height from (x, y)
    // on or nothing happens.
    compareCopy<C, T, 1>(s, src.step, src.width, src.height, x, y, d, dst.step, dst.width, dst.height, mask);
}

template <Cmp C>
void compareCopySet(const PlaneSet3<std::uint8_t>& src, int x, int y, PlaneSet3<std::uint8_t>& dst,
                    Plane<std::uint8_t>& mask)
{
    // A local array of the three plane pointers, in the order compareCopy expects, with the
    // deciding plane first.
    std::uint8_t* const s[3] = {src.plane[0], src.plane[1], src.plane[2]};
    compareCopy<C, std::uint8_t, 3>(s, src.step, src.width, src.height, x, y, dst.plane, dst.step, dst.width,
                                    dst.height, mask);
}

// Insertion step of a per-pixel sort across planes. It relies on the stack being ascending at
// every pixel before the call, and leaves it ascending.
template <class T>
void insertSortedT(const Plane<T>& fresh, Plane<T>* stack, int count, Plane<std::uint8_t>& mask)
{
    const int width = fresh.width, height = fresh.height;
    // With no stack planes or no pixels the mask stays untouched.
    if (count <= 0 || empty(width, height))
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(width, height))
    for (int y = 0; y < height; ++y) {
        const T* v = fresh.row(y);
        std::uint8_t* m = mask.row(y);
        for (int x = 0; x < width; ++x) {
            const T value = v[x];
            bool below = false;
            // Walks from the largest slot down, shifting larger values up by one. Inserting 4 into
            // 3, 5, 8: 8 is overwritten by 4, then 5 moves up and 4 takes its place, then 3 stops
            // it, giving 3, 4, 5. No break is needed: once a slot is not larger, the ones below it
            // are not either.
            for (int d = count - 1; d >= 0; --d) {
                T& slot = stack[d].row(y)[x];
                below = value < slot;
                if (below) {
                    // The last slot has no plane above it, so its value is the one that drops out.
                    // For the others the old value must move up before it is overwritten on the
                    // next line.
                    if (d < count - 1)
                        stack[d + 1].row(y)[x] = slot;
                    slot = value;
                }
            }
            // below now holds the outcome for slot 0, so 255 marks pixels where the fresh value
            // became the new smallest, not every pixel where it was inserted. Into 3, 5, 8 the
            // value 2 gives 255 and the value 4 gives 0.
            m[x] = below ? 255 : 0;
        }
    }
}

// dst is not resized, and strip positions come from src's size: in a larger dst the bottom and
// right strips land at src's edges, not at dst's.
template <class T>
void copyBorderT(const Plane<T>& src, Plane<T>& dst, int side, int top)
{
    const int w = src.width, h = src.height;
    if (empty(w, h))
        return;
    if (top > 0) {
        // Limited to the plane height. With top = 5 and h = 3 both strips cover all three rows and
        // simply write the same samples twice.
        const int rows = std::min(top, h);
        copyRows(src.data, src.step, dst.data, dst.step, w, rows);
        // With h = 100 and top = 4 this copies rows 96 to 99.
        copyRows(src.row(h - rows), src.step, dst.row(h - rows), dst.step, w, rows);
    }
    // The columns run over the full height, so the corners are copied again with equal values; a
    // count of 0 or less skips its strips.
    if (side > 0) {
        const int cols = std::min(side, w);
        copyRows(src.data, src.step, dst.data, dst.step, cols, h);
        copyRows(src.data + (w - cols), src.step, dst.data + (w - cols), dst.step, cols, h);
    }
}

}  // namespace

// Works in place and takes its values from the inner area, so at least one inner row and one inner
// column must remain. Height 10 with top 4 and bottom 5 leaves row 4 as the source for both
// strips; top 4 and bottom 6 leave none, and then the whole call does nothing, including the left
// and right columns.
template <class T>
void replicateBorder(T* data, int step, int width, int height, int top, int bottom, int left, int right)
{
    // Negative counts are treated as no border on that side.
    top = std::max(top, 0);
    bottom = std::max(bottom, 0);
    left = std::max(left, 0);
    right = std::max(right, 0);
    // In 64 bits: two margins near INT_MAX wrapped below the size.
    if (data == nullptr || empty(width, height) || std::int64_t{top} + bottom >= height ||
        std::int64_t{left} + right >= width)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(T);
    // Whole rows are copied first, outer columns included; those columns are still unextended here
    // and are put right by the column loop below. Row top itself is never a target, so memcpy has
    // no overlap.
    for (int y = 0; y < top; ++y)
        std::memcpy(rowAt(data, step, y), rowAt(data, step, top), rowBytes);
    for (int y = height - bottom; y < height; ++y)
        std::memcpy(rowAt(data, step, y), rowAt(data, step, height - bottom - 1), rowBytes);
    // Without side borders the row copies above are already the full result.
    if (left == 0 && right == 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(left + right, height))
    // Must follow the row copies and cover the border rows too, or the corners would keep the old
    // outer samples of the inner rows.
    for (int y = 0; y < height; ++y) {
        T* r = rowAt(data, step, y);
        // The sample read lies just outside the filled range, so the fill cannot alter it. With
        // width 8, left 2 and right 3, columns 0 and 1 take column 2, and columns 5 to 7 take
        // column 4.
        std::fill(r, r + left, r[left]);
        std::fill(r + width - right, r + width, r[width - right - 1]);
    }
}

// The header only declares the template, so other source files can link only against the sample
// types instantiated here. A new type needs its own line.
template void replicateBorder<std::uint8_t>(std::uint8_t*, int, int, int, int, int, int, int);
template void replicateBorder<short>(short*, int, int, int, int, int, int, int);
template void replicateBorder<unsigned short>(unsigned short*, int, int, int, int, int, int, int);
template void replicateBorder<float>(float*, int, int, int, int, int, int, int);

// --- copy and convert family -------------------------------------------------

void copyPlane_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst) { copyPlaneT(src, dst); }
void copyPlane_16s(const Plane<short>& src, Plane<short>& dst) { copyPlaneT(src, dst); }
void copyPlane_32f(const Plane<float>& src, Plane<float>& dst) { copyPlaneT(src, dst); }

// Pattern of the conversions that use zvp: match the size, then convert only when there are
// pixels, so the library is not called with a zero or negative size.
void convertPlane_8u32f(const Plane<std::uint8_t>& src, Plane<float>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_8u32f(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height));
}

void convertPlane_16s32f(const Plane<short>& src, Plane<float>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_16s32f(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height));
}

void convertPlane_8u16u(const Plane<std::uint8_t>& src, Plane<unsigned short>& dst)
{
    matchSize(src, dst);
    const int w = src.width, h = src.height;
    if (empty(w, h))
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.row(y);
        unsigned short* d = dst.row(y);
        // Plain widening without scaling: 200 stays 200, not stretched to the 16-bit range.
        for (int x = 0; x < w; ++x)
            d[x] = s[x];
    }
}

void convertPlane_16s8u(const Plane<short>& src, Plane<std::uint8_t>& dst)
{
    matchSize(src, dst);
    const int w = src.width, h = src.height;
    if (empty(w, h))
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        const short* s = src.row(y);
        std::uint8_t* d = dst.row(y);
        // Limits instead of scaling: 300 becomes 255 and -5 becomes 0. Without the clamp the cast
        // would keep only the low 8 bits, turning 300 into 44.
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<std::uint8_t>(std::clamp<int>(s[x], 0, 255));
    }
}

void convertPlane_32f8u(const Plane<float>& src, Plane<std::uint8_t>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_32f8u(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height));
}

void convertPlane_32f16s(const Plane<float>& src, Plane<short>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_32f16s(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height));
}

void copyPlaneSet3_8u(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst) { copySetT(src, dst); }
void copyPlaneSet3_16s(const PlaneSet3<short>& src, PlaneSet3<short>& dst) { copySetT(src, dst); }
void copyPlaneSet3_32f(const PlaneSet3<float>& src, PlaneSet3<float>& dst) { copySetT(src, dst); }

// The planes of a set are separate single-channel images with a common step, so each is converted
// by its own call after one size check.
void convertPlaneSet3_16s32f(const PlaneSet3<short>& src, PlaneSet3<float>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        forPlanes3([&](int k) {
            zvp::convert_16s32f(src.plane[k], src.step, dst.plane[k], dst.step, zsize(src.width, src.height));
        });
}

void convertPlaneSet3_16u32f(const PlaneSet3<unsigned short>& src, PlaneSet3<float>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        forPlanes3([&](int k) {
            zvp::convert_16u32f(src.plane[k], src.step, dst.plane[k], dst.step, zsize(src.width, src.height));
        });
}

void convertPlaneSet3_32f16s(const PlaneSet3<float>& src, PlaneSet3<short>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        forPlanes3([&](int k) {
            zvp::convert_32f16s(src.plane[k], src.step, dst.plane[k], dst.step, zsize(src.width, src.height));
        });
}

void convertPlaneSet3_32f16u(const PlaneSet3<float>& src, PlaneSet3<unsigned short>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        forPlanes3([&](int k) {
            zvp::convert_32f16u(src.plane[k], src.step, dst.plane[k], dst.step, zsize(src.width, src.height));
        });
}

void copyImageC3_8u(const ImageC3<std::uint8_t>& src, ImageC3<std::uint8_t>& dst)
{
    matchSize(src, dst);
    // A record without pixels may be of any width: 3 * width is only formed
    // for one that holds rows of that many samples.
    if (!empty(src.width, src.height))
        copyRows(src.data, src.step, dst.data, dst.step, 3 * src.width, src.height);
}

void convertImageC3_16s32f(const ImageC3<short>& src, ImageC3<float>& dst)
{
    matchSize(src, dst);
    // The size stays in pixels and the channel count 3 is passed separately, unlike
    // copyImageC3_8u, which multiplies the width itself.
    if (!empty(src.width, src.height))
        zvp::convert_16s32f(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height), 3);
}

void convertImageC3_16u32f(const ImageC3<unsigned short>& src, ImageC3<float>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_16u32f(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height), 3);
}

void convertImageC3_32f16s(const ImageC3<float>& src, ImageC3<short>& dst)
{
    matchSize(src, dst);
    // The rounding mode is written out here because the channel count comes after it in the
    // argument list.
    if (!empty(src.width, src.height))
        zvp::convert_32f16s(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height),
                            zvp::RoundMode::Near, 3);
}

void convertImageC3_32f16u(const ImageC3<float>& src, ImageC3<unsigned short>& dst)
{
    matchSize(src, dst);
    if (!empty(src.width, src.height))
        zvp::convert_32f16u(src.data, src.step, dst.data, dst.step, zsize(src.width, src.height),
                            zvp::RoundMode::Near, 3);
}

void copyPlaneSet3ToC3_16s(const PlaneSet3<short>& src, ImageC3<short>& dst)
{
    matchSize(src, dst);
    const int w = src.width, h = src.height;
    if (empty(w, h))
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y) {
        const short* p0 = src.row(0, y);
        const short* p1 = src.row(1, y);
        const short* p2 = src.row(2, y);
        short* d = dst.row(y);
        // Three samples are written per pixel: a row of two pixels fills d[0] to d[5] with p0[0],
        // p1[0], p2[0], p0[1], p1[1], p2[1].
        for (int x = 0; x < w; ++x) {
            d[3 * x] = p0[x];
            d[3 * x + 1] = p1[x];
            d[3 * x + 2] = p2[x];
        }
    }
}

void copyPlaneFromSet_8u(const PlaneSet3<std::uint8_t>& set, unsigned index, Plane<std::uint8_t>& dst)
{
    // The index is unsigned, so a negative argument turns into a large value and is refused by the
    // same test. dst then keeps both its size and its contents.
    if (index > 2)
        return;
    matchSize(set, dst);
    copyRows(set.plane[index], set.step, dst.data, dst.step, set.width, set.height);
}

// --- fills ---------------------------------------------------------------------

void setPlane_8u(std::uint8_t value, Plane<std::uint8_t>& plane)
{
    // Fills the plane at its present size; nothing is allocated, and a plane without a buffer is
    // left alone.
    fillRows(value, plane.data, plane.step, plane.width, plane.height);
}

void setPlane_16s(short value, Plane<short>& plane) { fillRows(value, plane.data, plane.step, plane.width, plane.height); }

void setPlane_32f(float value, Plane<float>& plane) { fillRows(value, plane.data, plane.step, plane.width, plane.height); }

void setPlaneSet3_16s(short value, PlaneSet3<short>& set)
{
    forPlanes3([&](int k) { fillRows(value, set.plane[k], set.step, set.width, set.height); });
}

void setPlaneSet3_32f(float value, PlaneSet3<float>& set)
{
    forPlanes3([&](int k) { fillRows(value, set.plane[k], set.step, set.width, set.height); });
}

void setPlaneSet3_8u(const std::uint8_t values[3], PlaneSet3<std::uint8_t>& set)
{
    forPlanes3([&](int k) { fillRows(values[k], set.plane[k], set.step, set.width, set.height); });
}

void reallocPlane_32f(Plane<float>& plane, int width, int height)
{
    // A change of size may replace the buffer, so row pointers taken earlier must not be used
    // after this call.
    if (plane.width != width || plane.height != height)
        plane.alloc(width, height);
}

void extractRect_16s_C1(const Plane<short>& src, const Rect& rect, Plane<short>& dst)
{
    // Checked before any pointer is formed from rect. dst is not resized to fit: one that is too
    // small refuses the copy, and a larger one keeps its samples outside the rectangle.
    if (empty(rect.width, rect.height) ||
        !blockInside(rect.x, rect.y, rect.width, rect.height, src.width, src.height) || dst.width < rect.width ||
        dst.height < rect.height)
        return;
    // The offset applies to the source only: for a rect at (8, 4), source sample (8, 4) lands at
    // (0, 0) of dst.
    copyRows(src.row(rect.y) + rect.x, src.step, dst.data, dst.step, rect.width, rect.height);
}

void maxInto_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& mask)
{
    std::uint8_t* const s[1] = {src.data};
    // The region is src's size and the offset is 0, so the source check passes for any src with
    // pixels. The sizes of dst and mask are not tested and must be at least src's. The address of
    // dst.data serves as a one-element plane array.
    compareCopy<Cmp::Greater, std::uint8_t, 1>(s, src.step, src.width, src.height, 0, 0, &dst.data, dst.step,
                                               src.width, src.height, mask);
}

void minInto_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& mask)
{
    std::uint8_t* const s[1] = {src.data};
    compareCopy<Cmp::Less, std::uint8_t, 1>(s, src.step, src.width, src.height, 0, 0, &dst.data, dst.step,
                                            src.width, src.height, mask);
}

void copyWhereGreater_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst,
                            Plane<std::uint8_t>& mask)
{
    compareCopyPlane<Cmp::Greater>(src, x, y, dst, mask);
}

void copyWhereLess_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst,
                         Plane<std::uint8_t>& mask)
{
    compareCopyPlane<Cmp::Less>(src, x, y, dst, mask);
}

void copyWhereGreater_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst, Plane<std::uint8_t>& mask)
{
    compareCopyPlane<Cmp::Greater>(src, x, y, dst, mask);
}

void copyWhereLess_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst, Plane<std::uint8_t>& mask)
{
    compareCopyPlane<Cmp::Less>(src, x, y, dst, mask);
}

// Planes 1 and 2 are never compared; they follow the decision made on plane 0, which keeps the
// three samples of a pixel together.
void copyWhereGreater_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, PlaneSet3<std::uint8_t>& dst,
                            Plane<std::uint8_t>& mask)
{
    compareCopySet<Cmp::Greater>(src, x, y, dst, mask);
}

void copyWhereLess_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, PlaneSet3<std::uint8_t>& dst,
                         Plane<std::uint8_t>& mask)
{
    compareCopySet<Cmp::Less>(src, x, y, dst, mask);
}

void insertSorted_8u(const Plane<std::uint8_t>& fresh, Plane<std::uint8_t>* stack, int count,
                     Plane<std::uint8_t>& mask)
{
    insertSortedT(fresh, stack, count, mask);
}

void insertSorted_16s(const Plane<short>& fresh, Plane<short>* stack, int count, Plane<std::uint8_t>& mask)
{
    insertSortedT(fresh, stack, count, mask);
}

// The result replaces b over a's size. b and both weight planes must be at least that large, as
// only a's size is looked at. The weights are read again for each of the three planes, so they
// must not share storage with b.
void blendWeighted_8u_P3(const PlaneSet3<std::uint8_t>& a, const Plane<std::uint8_t>& wA,
                         PlaneSet3<std::uint8_t>& b, const Plane<std::uint8_t>& wB, Plane<float>& /*scratch*/)
{
    constexpr float kInv255 = 0.003921569f;
    const int w = a.width, h = a.height;
    if (empty(w, h))
        return;
    for (int k = 0; k < 3; ++k) {
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* pa = a.row(k, y);
            const std::uint8_t* wa = wA.row(y);
            const std::uint8_t* wb = wB.row(y);
            std::uint8_t* pb = b.row(k, y);
#pragma omp simd
            for (int x = 0; x < w; ++x) {
                // Both products and their sum are integers below 2^24: exact in float.
                float s = static_cast<float>(pa[x]) * static_cast<float>(wa[x]);
                // The old value of b is read here before the next line overwrites it. Samples 200
                // and 50 with weights 100 and 155 give 20000 + 7750 = 27750, times 1 / 255 about
                // 108.8, stored as 109.
                s += static_cast<float>(pb[x]) * static_cast<float>(wb[x]);
                pb[x] = zvp::cvt32f8u(s * kInv255);
            }
        }
    }
}

void replicatePlaneBorder_8u_C1(Plane<std::uint8_t>& p, int top, int bottom, int left, int right)
{
    replicateBorder(p.data, p.step, p.width, p.height, top, bottom, left, right);
}

void replicatePlaneBorder_16s_C1(Plane<short>& p, int top, int bottom, int left, int right)
{
    replicateBorder(p.data, p.step, p.width, p.height, top, bottom, left, right);
}

void replicatePlaneBorder_16u_C1(Plane<unsigned short>& p, int top, int bottom, int left, int right)
{
    replicateBorder(p.data, p.step, p.width, p.height, top, bottom, left, right);
}

// All three planes have the same size, so the same border counts apply to each and are accepted or
// ignored for all of them alike.
void replicatePlaneBorder_8u_P3(PlaneSet3<std::uint8_t>& s, int top, int bottom, int left, int right)
{
    forPlanes3([&](int k) { replicateBorder(s.plane[k], s.step, s.width, s.height, top, bottom, left, right); });
}

void replicatePlaneBorder_16s_P3(PlaneSet3<short>& s, int top, int bottom, int left, int right)
{
    forPlanes3([&](int k) { replicateBorder(s.plane[k], s.step, s.width, s.height, top, bottom, left, right); });
}

void replicatePlaneBorder_32f_P3(PlaneSet3<float>& s, int top, int bottom, int left, int right)
{
    forPlanes3([&](int k) { replicateBorder(s.plane[k], s.step, s.width, s.height, top, bottom, left, right); });
}

// Here left and right come before top and bottom; the call below puts them back into the order
// replicateBorder takes. All four are int, so the compiler cannot notice a mix-up.
void replicatePlaneBorder_32f_C1(Plane<float>& p, int left, int right, int top, int bottom)
{
    replicateBorder(p.data, p.step, p.width, p.height, top, bottom, left, right);
}

// side comes before top in this family, the reverse of the replicate routines, where the row
// counts mostly lead.
void copyPlaneBorder_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int side, int top)
{
    copyBorderT(src, dst, side, top);
}

void copyPlaneBorder_16s_C1(const Plane<short>& src, Plane<short>& dst, int side, int top)
{
    copyBorderT(src, dst, side, top);
}

void copyPlaneBorder_32f_C1(const Plane<float>& src, Plane<float>& dst, int side, int top)
{
    copyBorderT(src, dst, side, top);
}

}  // namespace kp
