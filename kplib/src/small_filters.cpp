#include "kplib/src/small_filters.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_filter_div.h"
#include "platform/zvp_rankrect.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

constexpr int kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int kGauss5[25] = {2,  7, 12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                             52, 12, 7, 31, 52, 31, 7,  2,  7,  12, 7,  2};

// (w - 2 rx) x (h - 2 ry), the interior a window of radii (rx, ry) leaves in
// a w x h plane, in 64 bits: a radius past INT_MAX / 2 wrapped the doubled
// radius and the difference. A negative radius is no window, so there is no
// interior (0 x 0): the toggle filter read and wrote past the plane's rows
// with one.
zvp::Size interiorOf(int w, int h, int rx, int ry)
{
    const std::int64_t iw = std::int64_t{w} - 2 * std::int64_t{rx}, ih = std::int64_t{h} - 2 * std::int64_t{ry};
    if (rx < 0 || ry < 0 || iw <= 0 || ih <= 0)
        return zvp::Size{0, 0};
    return zvp::Size{static_cast<int>(iw), static_cast<int>(ih)};
}

template <bool kMax>
void rankFilter(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int rx, int ry)
{
    copyPlaneBorder_8u_C1(src, dst, rx, ry);
    const zvp::Size region = interiorOf(src.width, src.height, rx, ry);
    if (region.width <= 0 || region.height <= 0)
        return;
    const std::uint8_t* s = rowAt(src.data, src.step, ry) + rx;
    std::uint8_t* d = rowAt(dst.data, dst.step, ry) + rx;
    if (kMax)
        zvp::maxFilterRect8u(s, src.step, d, dst.step, region, rx, ry);
    else
        zvp::minFilterRect8u(s, src.step, d, dst.step, region, rx, ry);
}

bool anySigmaPasses(const float sigmasX[3], const float sigmasY[3])
{
    for (int k = 0; k < 3; ++k)
        if (sigmaPasses(sigmasX[k]) || sigmaPasses(sigmasY[k]))
            return true;
    return false;
}

template <class T>
void smoothSet(PlaneSet3<T>& set, const float sigmasX[3], const float sigmasY[3], T* work, int workStep)
{
    for (int k = 0; k < 3; ++k) {
        int kernelY[9], kernelX[9];
        const bool vertical = sigmaPasses(sigmasY[k]), horizontal = sigmaPasses(sigmasX[k]);
        if (vertical)
            computeGauss(kernelY, 9, sigmasY[k]);
        if (horizontal)
            computeGauss(kernelX, 9, sigmasX[k]);
        separableIntPasses(set.plane[k], set.step, set.plane[k], set.step, work, workStep, set.width, set.height,
                           vertical ? kernelY : nullptr, 4, horizontal ? kernelX : nullptr, 4);
    }
}


// The 3 x 3 Gaussian as two [1 2 1] passes through column sums: the same
// exact sum as the 2-D kernel, so the same rounding (halves to even). 8-bit
// sums fit 16 bits, which doubles the vector width. Columns go in chunks
// whose sums live on the stack.
template <class T>
void gauss3x3Inset(const T* src, int srcStep, T* dst, int dstStep, int w, int h)
{
    using Sum = std::conditional_t<std::is_same_v<T, std::uint8_t>, std::uint16_t, std::int32_t>;
    constexpr int kChunk = 256;
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 1; y < h - 1; ++y) {
        const T* a = rowAt(src, srcStep, y - 1);
        const T* b = rowAt(src, srcStep, y);
        const T* c = rowAt(src, srcStep, y + 1);
        T* d = rowAt(dst, dstStep, y);
        Sum v[kChunk + 2];
        for (int x0 = 1; x0 < w - 1; x0 += kChunk) {
            const int n = std::min(kChunk, w - 1 - x0);
            // v[i] is the column sum at x0 - 1 + i.
#pragma omp simd
            for (int i = 0; i < n + 2; ++i)
                v[i] = static_cast<Sum>(a[x0 - 1 + i] + 2 * b[x0 - 1 + i] + c[x0 - 1 + i]);
#pragma omp simd
            for (int i = 0; i < n; ++i) {
                const Sum s = static_cast<Sum>(v[i] + 2 * v[i + 1] + v[i + 2]);
                d[x0 + i] = static_cast<T>((s + 7 + ((s >> 4) & 1)) >> 4);
            }
        }
    }
}

}  // namespace

template <class T>
void fixedGaussInset(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int n)
{
    if (n == 3) {
        if (w >= 3 && h >= 3)
            gauss3x3Inset(src, srcStep, dst, dstStep, w, h);
        return;
    }
    // Only the 5x5 table is left: another side would read past it. A raster
    // without an inset has nothing to filter (and w - 4 of a width near
    // INT_MIN would not be an int).
    if (n != 5 || w <= 4 || h <= 4)
        return;
    zvp::filter2DDiv(rowAt(src, srcStep, 2) + 2, srcStep, rowAt(dst, dstStep, 2) + 2, dstStep, zvp::Size{w - 4, h - 4},
                     kGauss5, 5, 5, 571);
}

template void fixedGaussInset<std::uint8_t>(const std::uint8_t*, int, std::uint8_t*, int, int, int, int);
template void fixedGaussInset<short>(const short*, int, short*, int, int, int, int);

int gaussLuma3x3_8u(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst)
{
    fixedGaussInset(set.plane[0], set.step, dst.data, dst.step, set.width, set.height, 3);
    return 1;
}

int gaussLuma5x5_8u(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst)
{
    fixedGaussInset(set.plane[0], set.step, dst.data, dst.step, set.width, set.height, 5);
    return 1;
}

int gauss3x3_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst)
{
    fixedGaussInset(src.data, src.step, dst.data, dst.step, src.width, src.height, 3);
    return 1;
}

int gauss3x3_16s(const Plane<short>& src, Plane<short>& dst)
{
    fixedGaussInset(src.data, src.step, dst.data, dst.step, src.width, src.height, 3);
    return 1;
}

int gauss5x5_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst)
{
    for (int k = 0; k < 3; ++k)
        fixedGaussInset(src.plane[k], src.step, dst.plane[k], dst.step, src.width, src.height, 5);
    return 1;
}

void maxFilter_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int rx, int ry)
{
    rankFilter<true>(src, dst, rx, ry);
}

void minFilter_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int rx, int ry)
{
    rankFilter<false>(src, dst, rx, ry);
}

void closeFilter_8u_C1(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp, int rx, int ry, int ox, int oy)
{
    const zvp::Size region = interiorOf(plane.width, plane.height, rx, ry);
    if (region.width <= 0 || region.height <= 0)
        return;
    // The minimum's window reads temp's border ring: it holds the plane's own values.
    copyPlaneBorder_8u_C1(plane, temp, rx, ry);
    zvp::maxFilterRect8u(rowAt(plane.data, plane.step, ry) + rx, plane.step, rowAt(temp.data, temp.step, ry) + rx,
                         temp.step, region, rx, ry);
    zvp::minFilterRect8u(rowAt(temp.data, temp.step, ry) + rx, temp.step, rowAt(plane.data, plane.step, oy) + ox,
                         plane.step, region, rx, ry);
}

int toggleFilter_8u_C1(Plane<std::uint8_t>& plane, int rx, int ry, Plane<std::uint8_t>& lo, Plane<std::uint8_t>& hi,
                       Plane<std::uint8_t>& mask)
{
    const zvp::Size region = interiorOf(plane.width, plane.height, rx, ry);
    if (region.width <= 0 || region.height <= 0)
        return 1;
    std::uint8_t* r0 = rowAt(plane.data, plane.step, ry) + rx;
    zvp::minFilterRect8u(r0, plane.step, lo.data, lo.step, region, rx, ry);
    zvp::maxFilterRect8u(r0, plane.step, hi.data, hi.step, region, rx, ry);
    for (int y = 0; y < region.height; ++y) {
        std::uint8_t* p = rowAt(r0, plane.step, y);
        const std::uint8_t* l = lo.row(y);
        const std::uint8_t* h = hi.row(y);
        std::uint8_t* m = mask.row(y);
#pragma omp simd
        for (int x = 0; x < region.width; ++x) {
            const int mid = zvp::scaleRound32(l[x] + h[x], 1);
            const bool above = p[x] > mid;
            p[x] = above ? h[x] : l[x];
            m[x] = above ? 0 : 255;  // the mask as left after choosing: set where the minimum was taken
        }
    }
    return 1;
}

int gaussSmoothSet_16s(PlaneSet3<short>& set, const float sigmasX[3], const float sigmasY[3], Plane<short>& work)
{
    if (!anySigmaPasses(sigmasX, sigmasY))
        return 0;
    smoothSet(set, sigmasX, sigmasY, work.data, work.step);
    return 1;
}

int gaussSmoothSet_16s(PlaneSet3<short>& set, const float sigmasX[3], const float sigmasY[3])
{
    if (!anySigmaPasses(sigmasX, sigmasY))
        return 0;
    Plane<short> work(set.width, set.height);
    smoothSet(set, sigmasX, sigmasY, work.data, work.step);
    return 1;
}

int gaussSmoothSet_8u(PlaneSet3<std::uint8_t>& set, const float sigmasX[3], const float sigmasY[3],
                      Plane<std::uint8_t>& work)
{
    smoothSet(set, sigmasX, sigmasY, work.data, work.step);
    return 1;
}

}  // namespace kp
