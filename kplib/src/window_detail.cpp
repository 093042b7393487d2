/*
 * Splits detail from a window of frames and measures how strongly a block varies from pixel to
 * pixel. The exported functions only choose the sample type, and two templates hold the shared
 * loops. For the split, each frame is copied into the shared work set, smoothed there and
 * subtracted in place, so the frames themselves become the residuals. The activity measure reads
 * plane 0 of its source and writes only the block given to it.
 */
#include "kplib/src/window_detail.h"

#include <cstdint>

#include "kplib/src/block_ops.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/small_filters.h"

namespace kp {

using namespace blk;

namespace {

// Overloads on the sample type let the template below call one name for both depths.
inline void copySet(const PlaneSet3<std::uint8_t>& s, PlaneSet3<std::uint8_t>& d) { copyPlaneSet3_8u(s, d); }
inline void copySet(const PlaneSet3<short>& s, PlaneSet3<short>& d) { copyPlaneSet3_16s(s, d); }
inline void smoothSet(PlaneSet3<std::uint8_t>& s, const float sig[3], Plane<std::uint8_t>& work)
{
    gaussSmoothSet_8u(s, sig, sig, work);
}
inline void smoothSet(PlaneSet3<short>& s, const float sig[3], Plane<short>& work)
{
    gaussSmoothSet_16s(s, sig, sig, work);
}

// frame = residual(frame, smoothed) per sample.
inline std::uint8_t residual(std::uint8_t f, std::uint8_t s)
{
    const int d = int(f) - int(s);
    // The added bit turns the flooring shift into rounding with halves to even: d = 1 gives 0, d =
    // 3 gives 2, d = -1 gives 0 and d = -3 gives -2. With the offset, d = 255 lands on 255, while
    // d = -255 gives -128 + 127 = -1, the one difference that needs the clamp.
    return clampSample<std::uint8_t>(((d + ((d >> 1) & 1)) >> 1) + 127);
}
inline short residual(short f, short s) { return subSat(f, s); }

template <class T>
int splitWindowDetail(PlaneSet3<T>* frames, int c, PlaneSet3<T>& work, float sigma)
{
    // A negative centre is a window of no frames: nothing is read or changed.
    if (c < 0)
        return 1;
    const float sig[3] = {sigma, sigma, sigma};
    Plane<T> smoothWork(frames[c].width, frames[c].height);
    // Frame indices up to 2 c in 64 bits: a centre past INT_MAX / 2 wrapped them.
    const std::int64_t last = 2 * std::int64_t{c};
    // With c = 3 the order is frames 0, 1, 2, 4, 5, 6, 3; with c = 0 the single step goes straight
    // to the centre.
    for (std::int64_t step = 0; step <= last; ++step) {
        // Every other frame first, the centre last.
        const std::int64_t f = step < c ? step : (step < last ? step + 1 : c);
        PlaneSet3<T>& frame = frames[f];
        // The smoothing works on a copy because the subtraction below still needs the original
        // samples of the frame.
        copySet(frame, work);
        smoothSet(work, sig, smoothWork);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < frame.height; ++y) {
                T* rf = frame.row(k, y);
                const T* rs = work.row(k, y);
#pragma omp simd
                for (int x = 0; x < frame.width; ++x)
                    rf[x] = residual(rf[x], rs[x]);
            }
    }
    return 1;
}

template <class T>
int localActivity(const PlaneSet3<T>& src, int x, int y, Plane<T>& out)
{
    if (out.width <= 0 || out.height <= 0)
        return 1;
    // The block at (x, y) of out's size, with one pixel to spare on every side.
    if (!blockInside(std::int64_t{x} - 1, std::int64_t{y} - 1, std::int64_t{out.width} + 2,
                     std::int64_t{out.height} + 2, src.width, src.height))
        return 0;
    for (int j = 0; j < out.height; ++j) {
        // The rows are offset by x, so index -1 and index out.width are the spare columns that the
        // check above guarantees.
        const T* up = src.row(0, y + j - 1) + x;
        const T* mid = src.row(0, y + j) + x;
        const T* down = src.row(0, y + j + 1) + x;
        T* ro = out.row(j);
#pragma omp simd
        for (int i = 0; i < out.width; ++i) {
            const T p = mid[i];
            const T horizontal = avg2(absDiff(p, mid[i - 1]), absDiff(p, mid[i + 1]));
            const T vertical = avg2(absDiff(p, up[i]), absDiff(p, down[i]));
            // For example P = 10 with left 14, right 10, up 10 and down 16 gives horizontal 2 and
            // vertical 3, whose mean 2.5 rounds to the even 2.
            ro[i] = avg2(horizontal, vertical);
        }
    }
    return 1;
}

}  // namespace

int splitWindowDetail_8u_P3(PlaneSet3<std::uint8_t>* frames, int c, PlaneSet3<std::uint8_t>& work, float sigma)
{
    return splitWindowDetail(frames, c, work, sigma);
}

int splitWindowDetail_16s_P3(PlaneSet3<short>* frames, int c, PlaneSet3<short>& work, float sigma)
{
    return splitWindowDetail(frames, c, work, sigma);
}

int localActivity_8u(const PlaneSet3<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& out,
                     Plane<std::uint8_t>& /*t1*/, Plane<std::uint8_t>& /*t2*/)
{
    return localActivity(src, x, y, out);
}

int localActivity_16s(const PlaneSet3<short>& src, int x, int y, Plane<short>& out)
{
    return localActivity(src, x, y, out);
}

}  // namespace kp
