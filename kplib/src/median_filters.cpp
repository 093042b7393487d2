/*
 * Runs median filters on planes and three-plane sets and leaves the result in the caller's
 * storage, using a second buffer on the way. The separable forms make two 1-D passes, plane to
 * temp and back; the forms by type copy the samples to a scratch and filter from there with one
 * cross or square window. Float samples go through 16 bits and back. Small overloads choose the
 * 8-bit or 16-bit routine, so the templates serve both. A separable form returns 0 when temp is
 * too small; the forms by type return 1 even for a type they do not list.
 */
#include "kplib/src/median_filters.h"

#include <cstring>

#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_median.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// The 1-D medians and the window medians of the platform layer, by sample type.
void medianColumn(const short* s, int ss, short* d, int ds, zvp::Size r, int n) { zvp::medianColumn16s(s, ss, d, ds, r, n); }
void medianColumn(const std::uint8_t* s, int ss, std::uint8_t* d, int ds, zvp::Size r, int n) { zvp::medianColumn8u(s, ss, d, ds, r, n); }
void medianRow(const short* s, int ss, short* d, int ds, zvp::Size r, int n) { zvp::medianRow16s(s, ss, d, ds, r, n); }
void medianRow(const std::uint8_t* s, int ss, std::uint8_t* d, int ds, zvp::Size r, int n) { zvp::medianRow8u(s, ss, d, ds, r, n); }
// The last argument changes meaning here: the line medians above take a window length, these take
// a radius, so 3 is a 3-sample line there and a 7 x 7 square here.
void medianCross(const short* s, int ss, short* d, int ds, zvp::Size z, int r) { zvp::medianCross16s(s, ss, d, ds, z, r); }
void medianCross(const std::uint8_t* s, int ss, std::uint8_t* d, int ds, zvp::Size z, int r) { zvp::medianCross8u(s, ss, d, ds, z, r); }
void medianSquare(const short* s, int ss, short* d, int ds, zvp::Size z, int r) { zvp::medianSquare16s(s, ss, d, ds, z, r); }
void medianSquare(const std::uint8_t* s, int ss, std::uint8_t* d, int ds, zvp::Size z, int r) { zvp::medianSquare8u(s, ss, d, ds, z, r); }

void copyBorder(const Plane<short>& src, Plane<short>& dst, int side, int top) { copyPlaneBorder_16s_C1(src, dst, side, top); }
void copyBorder(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int side, int top) { copyPlaneBorder_8u_C1(src, dst, side, top); }
void copyWhole(const Plane<short>& src, Plane<short>& dst) { copyPlane_16s(src, dst); }
void copyWhole(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst) { copyPlane_8u(src, dst); }

// One 1-D median pass over the inset region, src -> dst.
template <class T>
void linePass(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int inset, bool vertical, int length)
{
    // Source and destination start at the same inset position, so samples keep their coordinates.
    // A 10 x 8 plane with inset 2 gives a 6 x 4 region at (2, 2), and the window's outer samples
    // come from the border around it.
    const zvp::Size region{w - 2 * inset, h - 2 * inset};
    const T* s = rowAt(src, srcStep, inset) + inset;
    T* d = rowAt(dst, dstStep, inset) + inset;
    if (vertical)
        medianColumn(s, srcStep, d, dstStep, region, length);
    else
        medianRow(s, srcStep, d, dstStep, region, length);
}

template <class T>
int separableMedian(Plane<T>& plane, Plane<T>& temp, bool verticalFirst, int firstLength, int secondLength)
{
    // The longer window sets one inset for all four sides. Lengths 3 and 5 give 2, so two rows at
    // the top and bottom stay unfiltered even where the vertical window reaches one row.
    const int inset = (firstLength > secondLength ? firstLength : secondLength) / 2;
    const int w = plane.width, h = plane.height;
    if (temp.width < w || temp.height < h)
        return 0;  // both passes address temp at the plane's coordinates
    if (w <= 2 * inset || h <= 2 * inset)
        return 1;  // all border: nothing moves
    // The second pass reads temp beyond the region that the first pass writes, so the border must
    // be there before it runs. Without it, the outermost filtered samples would depend on whatever
    // temp held before.
    copyBorder(plane, temp, inset, inset);
    linePass(plane.data, plane.step, temp.data, temp.step, w, h, inset, verticalFirst, firstLength);
    // Writing back just the inset region leaves the plane's own border as it was.
    linePass(temp.data, temp.step, plane.data, plane.step, w, h, inset, !verticalFirst, secondLength);
    return 1;
}

// The median of `type` from src (whole plane) into the inset of dst.
template <class T>
void typedMedian(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int type)
{
    const zvp::Size size{w, h};
    // The window's side is 2 * radius + 1, so radius 2 gives 5 x 5. An unlisted type writes
    // nothing to dst, which leaves the caller's plane with its original samples.
    switch (type) {
    case kMedianCross3: medianCross(src, srcStep, dst, dstStep, size, 1); break;
    case kMedianSquare3: medianSquare(src, srcStep, dst, dstStep, size, 1); break;
    case kMedianSquare5: medianSquare(src, srcStep, dst, dstStep, size, 2); break;
    case kMedianSquare7: medianSquare(src, srcStep, dst, dstStep, size, 3); break;
    default: break;
    }
}

// A plane of no pixels has nothing to filter (a set of no columns would
// still walk its rows).
bool noPixels(int w, int h) { return w <= 0 || h <= 0; }

template <class T>
int medianByTypeWith(Plane<T>& plane, int type, Plane<T>& scratch)
{
    // The window must see unfiltered neighbours. Filtering the plane onto itself would feed
    // finished results into the medians of later pixels.
    copyWhole(plane, scratch);
    if (!noPixels(plane.width, plane.height))
        typedMedian(scratch.data, scratch.step, plane.data, plane.step, plane.width, plane.height, type);
    return 1;
}

// Float rows to 16 bits and back, for the set form that converts plane by plane.
void rowsTo16s(const float* src, int srcStep, short* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const float* s = rowAt(src, srcStep, y);
        short* d = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            d[x] = zvp::cvt32f16s(s[x]);
    }
}

void rowsTo32f(const short* src, int srcStep, float* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const short* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            d[x] = s[x];
    }
}

}  // namespace

int medianSeparable5_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp) { return separableMedian(plane, temp, true, 5, 5); }
int medianSeparable5_16s(Plane<short>& plane, Plane<short>& temp) { return separableMedian(plane, temp, true, 5, 5); }
// The first length belongs to the vertical pass, so 3, 5 means a window 5 wide and 3 high.
int medianSeparable5x3_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp) { return separableMedian(plane, temp, true, 3, 5); }
int medianSeparable5x3_16s(Plane<short>& plane, Plane<short>& temp) { return separableMedian(plane, temp, true, 3, 5); }
int medianSeparable3_8u(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp) { return separableMedian(plane, temp, true, 3, 3); }
// Rows go first here, and the order can change the result. With length 3 and rows 1 1 0, 1 0 1, 0
// 0 0, the row medians 1, 1, 0 give 1, while the column medians 1, 0, 0 give 0.
int medianSeparable5HV_16s(Plane<short>& plane, Plane<short>& temp) { return separableMedian(plane, temp, false, 5, 5); }

int medianByType_16s(Plane<short>& plane, int type, Plane<short>& scratch) { return medianByTypeWith(plane, type, scratch); }

int medianByType_16s(Plane<short>& plane, int type)
{
    // This form allocates a scratch on each call; repeated calls can pass their own to the
    // overload above.
    Plane<short> scratch(plane.width, plane.height);
    return medianByTypeWith(plane, type, scratch);
}

int medianByType_16s(PlaneSet3<short>& set, int type)
{
    if (noPixels(set.width, set.height))
        return 1;
    // One scratch serves the three planes in turn, since each is finished before the next is
    // copied in.
    Plane<short> scratch(set.width, set.height);
    const std::size_t rowBytes = std::size_t(set.width) * sizeof(short);
    for (int k = 0; k < 3; ++k) {
        // Copying row by row lets the set and the scratch have different steps, and moves the
        // samples without any row padding.
        for (int y = 0; y < set.height; ++y)
            std::memcpy(scratch.row(y), set.row(k, y), rowBytes);
        typedMedian(scratch.data, scratch.step, set.plane[k], set.step, set.width, set.height, type);
    }
    return 1;
}

int medianByType_8u(Plane<std::uint8_t>& plane, int type, Plane<std::uint8_t>& scratch) { return medianByTypeWith(plane, type, scratch); }

int medianByType_8u(Plane<std::uint8_t>& plane, int type)
{
    Plane<std::uint8_t> scratch(plane.width, plane.height);
    return medianByTypeWith(plane, type, scratch);
}

int medianByType_32f(Plane<float>& plane, int type)
{
    Plane<short> asShort;
    // The samples become short, so fractions are lost over the whole plane, border included, and
    // even when the type is not listed.
    convertPlane_32f16s(plane, asShort);
    medianByType_16s(asShort, type);
    convertPlane_16s32f(asShort, plane);
    return 1;
}

int medianByType_32f(PlaneSet3<float>& set, const int types[3])
{
    // Nothing to filter; a set of no columns would still walk its rows,
    // INT_MAX of them at most, three times over.
    if (noPixels(set.width, set.height))
        return 1;
    Plane<short> asShort(set.width, set.height);
    // Each plane has its own entry in types, so the three can use different windows. A plane whose
    // type is not listed still comes back with its values converted to 16 bits.
    for (int k = 0; k < 3; ++k) {
        rowsTo16s(set.plane[k], set.step, asShort.data, asShort.step, set.width, set.height);
        // The short plane is filtered in place before the next line writes it back, and the
        // following plane then overwrites it.
        medianByType_16s(asShort, types[k]);
        rowsTo32f(asShort.data, asShort.step, set.plane[k], set.step, set.width, set.height);
    }
    return 1;
}

}  // namespace kp
