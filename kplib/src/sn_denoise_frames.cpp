/*
 * Splits packed frames into planar sets, smooths the reference with its neighbours' help and
 * merges the result back over the reference buffer. Both frame entries check their indices and
 * then share smoothFrames, which picks its routines through overloads on the sample type. The set
 * R carries the result: it starts as the converted reference, serves as comparison base and output
 * of the smoothing calls, and is merged at the end. That merge has to come last, because the
 * buffer it writes is also an input. Return values of the smoothing calls are dropped, so a
 * refused pass does not stop the run.
 */
#include "kplib/src/sn_denoise_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kplib/src/host_frames.h"
#include "kplib/src/packed_planes.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/sn_smoothing_32f.h"
#include "kplib/src/sn_smoothing_8u.h"
#include "kplib/src/similarity_walk.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

constexpr unsigned kYuv = 0x01, kYuvOut = 0x02, kSmooth = 0x04, kExcludeCentre = 0x10;
// Applied in float before the conversion to Sample, so 40000.0 is stored as 32766 in a 16-bit
// frame. There is no matching lower limit here; negative values reach the rounding call unchanged.
constexpr float kMax16 = 32766.0f;

// The snSmoothing routines by sample type.
int smoothPlane(const Plane<float>* const* im, int n, Plane<float>& d, const Rect& r, const float* w, int inc, float t,
                float s)
{
    return snSmoothing_32fFn(im, n, d, r, w, inc, t, s);
}
int smoothPlane(const Plane<std::uint8_t>* const* im, int n, Plane<std::uint8_t>& d, const Rect& r, const float* w,
                int inc, float t, float s)
{
    return snSmoothing_8uFn(im, n, d, r, w, inc, t, s);
}
int smoothYUV(const PlaneSet3<float>* const* im, int n, PlaneSet3<float>& d, const Rect& r, const float* t,
              const float* s, const float* w, int inc)
{
    return snSmoothing_32fYUVFn(im, n, d, r, t, s, w, inc);
}
int smoothYUV(const PlaneSet3<std::uint8_t>* const* im, int n, PlaneSet3<std::uint8_t>& d, const Rect& r,
              const float* t, const float* s, const float* w, int inc)
{
    return snSmoothing_8uYUVFn(im, n, d, r, t, s, w, inc);
}
int smoothRGB(const PlaneSet3<float>* const* im, int n, PlaneSet3<float>& d, const Rect& r, const float* t,
              const float* s, const float* w, int inc)
{
    return snSmoothing_32fRGBFn(im, n, d, r, t, s, w, inc);
}
int smoothRGB(const PlaneSet3<std::uint8_t>* const* im, int n, PlaneSet3<std::uint8_t>& d, const Rect& r,
              const float* t, const float* s, const float* w, int inc)
{
    return snSmoothing_8uRGBFn(im, n, d, r, t, s, w, inc);
}

void copySet(const PlaneSet3<float>& s, PlaneSet3<float>& d) { copyPlaneSet3_32f(s, d); }
void copySet(const PlaneSet3<std::uint8_t>& s, PlaneSet3<std::uint8_t>& d) { copyPlaneSet3_8u(s, d); }

template <class T>
void copyPlaneOf(const PlaneSet3<T>& set, int k, Plane<T>& p)
{
    p.alloc(set.width, set.height);
    for (int y = 0; y < set.height; ++y)
        std::copy(set.row(k, y), set.row(k, y) + set.width, p.row(y));
}

// The loop bounds come from the set, so p must be at least as large; this is not checked.
template <class T>
void copyIntoSet(const Plane<T>& p, PlaneSet3<T>& set, int k)
{
    for (int y = 0; y < set.height; ++y)
        std::copy(p.row(y), p.row(y) + set.width, set.row(k, y));
}

// The smoothing of both entries once every frame is a set of type T:
// returns the result R. `convert(i, set)` fills the set of frame i.
template <class T, class Convert>
void smoothFrames(int n, int ref, const Rect& roi, const float t[3], const float sigma[3], int passes,
                  unsigned flags, Convert convert, PlaneSet3<T>& R)
{
    const bool yuv = flags & kYuv;
    const int include = (flags & kExcludeCentre) ? 0 : 1;
    float weights[kSimilarityMaxImages];
    // framesAccepted has bounded n, so the fixed array cannot overrun. With n = 3 and ref = 1 the
    // weights are 0.9, 1, 0.9.
    for (int i = 0; i < n; ++i)
        weights[i] = snFrameWeight(i, ref);
    // Scaled once and then reused by the frame pass and the later passes: t = 8 gives 6
    // throughout. All three elements of t are read, even in YUV mode.
    const float scaled[3] = {0.75f * t[0], 0.75f * t[1], 0.75f * t[2]};
    const float one[1] = {1.0f};
    {
        // Both vectors get their final size here, so the pointers kept in images stay valid. The
        // inner scope frees the converted sets before P is filled below.
        std::vector<PlaneSet3<T>> sets(static_cast<std::size_t>(n));
        std::vector<const PlaneSet3<T>*> images(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            sets[i].alloc(R.width, R.height);
            convert(i, sets[i]);
            images[i] = &sets[i];
        }
        // The smoothing routines take the destination's content as the reference values, so R must
        // hold the converted reference before the first call.
        copySet(sets[ref], R);
        if (yuv) {
            Plane<T> source, luma;
            // source keeps the unsmoothed samples, while luma is both comparison base and output.
            // U and V of R are still unsmoothed when the frame pass starts.
            copyPlaneOf(R, 0, source);
            copyPlaneOf(R, 0, luma);
            const Plane<T>* only[1] = {&source};
            smoothPlane(only, 1, luma, roi, one, include, t[0], sigma[0]);
            copyIntoSet(luma, R, 0);
            // R now holds the pre-smoothed luma, so samples are compared with that, while the
            // averaged values still come from the untouched sets, the reference's own among them.
            smoothYUV(images.data(), n, R, roi, scaled, sigma, weights, include);
        } else {
            const PlaneSet3<T>* only[1] = {&sets[ref]};
            smoothRGB(only, 1, R, roi, t, sigma, one, include);
            smoothRGB(images.data(), n, R, roi, scaled, sigma, weights, include);
        }
    }
    PlaneSet3<T> P;
    for (int k = 0; k < passes; ++k) {
        // P is a snapshot of the last result and supplies the samples, while R is compared against
        // and overwritten. P starts out unsized, so copySet has to size it as well as fill it.
        copySet(R, P);
        const PlaneSet3<T>* only[1] = {&P};
        if (yuv)
            smoothYUV(only, 1, R, roi, scaled, sigma, one, 1);
        else
            smoothRGB(only, 1, R, roi, scaled, sigma, one, 1);
    }
}

bool framesAccepted(int n, int ref) { return n >= 1 && n <= kSimilarityMaxImages && ref >= 0 && ref < n; }

// Float set -> packed frame of Sample, with the entry's output rules.
template <class Sample>
void writeFloatFrame(PlaneSet3<float>& R, Sample* frame, unsigned flags, const Rect& roi, float chromaOffset)
{
    const auto store = [](float v) {
        v = v > kMax16 ? kMax16 : v;
        if constexpr (sizeof(Sample) == 1)
            return zvp::cvt32f8u(v);
        else
            return zvp::cvt32f16u(v);
    };
    if ((flags & kYuv) && (flags & kYuvOut)) {
        // The region's far edges in 64 bits: the caller's roi is not checked
        // here, and x + width near the ends of the int range wrapped.
        const int x0 = std::max(roi.x, 0);
        // With x = 10 and width = 2147483640 the sum is 2147483650, which an int cannot hold; in
        // 64 bits the minimum picks R.width, and the cast back fits.
        const int x1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{roi.x} + roi.width, R.width));
        const int y0 = std::max(roi.y, 0);
        const int y1 = static_cast<int>(std::min<std::int64_t>(std::int64_t{roi.y} + roi.height, R.height));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                R.row(1, y)[x] += chromaOffset;
                R.row(2, y)[x] += chromaOffset;
            }
    }
    const bool toRgb = (flags & kYuv) && !(flags & kYuvOut);
    mergePacked(R, frame, [&](float a, float b, float c, Sample* o) {
        if (toRgb) {
            const Rgb32f p = yuvToRgb32f(a, b, c);
            a = p.r;
            b = p.g;
            c = p.b;
        }
        o[0] = store(a);
        o[1] = store(b);
        o[2] = store(c);
    });
}

template <class Sample>
void readFloatSet(const Sample* frame, PlaneSet3<float>& set, bool yuv)
{
    // RGB samples become floats without scaling, so t is in sample units: a byte frame spans 0 to
    // 255, an unsigned 16-bit frame 0 to 65535.
    splitPacked(frame, set, [yuv](Sample r, Sample g, Sample b, float o[3]) {
        if (yuv) {
            const Yuv32f c = rgbToYuv32f(r, g, b);
            o[0] = c.y;
            o[1] = c.u;
            o[2] = c.v;
        } else {
            o[0] = r;
            o[1] = g;
            o[2] = b;
        }
    });
}

template <class Sample>
int denoiseFloatFrames(Sample* const* frames, int n, int ref, int width, int height, const Rect& roi,
                       const float t[3], const float sigma[3], int passes, unsigned flags, float chromaOffset)
{
    const bool yuv = flags & kYuv;
    PlaneSet3<float> R(width, height);
    // YUV without smoothing converts the reference alone and leaves the neighbours unread; flags
    // 0x03 thus amount to a plain conversion to interleaved YUV.
    if (yuv && !(flags & kSmooth))
        readFloatSet(frames[ref], R, true);
    else
        smoothFrames<float>(
            n, ref, roi, t, sigma, passes, flags,
            [&](int i, PlaneSet3<float>& set) { readFloatSet(frames[i], set, yuv); }, R);
    writeFloatFrame(R, frames[ref], flags, roi, chromaOffset);
    return 1;
}

}  // namespace

// |i - ref| in double: exact, where the int difference of far-apart indices
// wrapped.
float snFrameWeight(int i, int ref)
{
    return static_cast<float>(std::pow(0.9, std::fabs(static_cast<double>(i) - static_cast<double>(ref))));
}

int snDenoiseFrames_C3(int is16, void* const* frames, int n, int ref, int width, int height, int roiX, int roiY,
                       int roiW, int roiH, const float t[3], const float sigma[3], int passes, unsigned flags)
{
    // Tested before the indices, so flags == 0 returns 1 even with an n or ref that would be
    // refused.
    if (flags == 0)
        return 1;
    if (!framesAccepted(n, ref))
        return 0;
    const Rect roi{roiX, roiY, roiW, roiH};
    if (is16) {
        std::vector<unsigned short*> f(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            f[i] = static_cast<unsigned short*>(frames[i]);
        return denoiseFloatFrames(f.data(), n, ref, width, height, roi, t, sigma, passes, flags, 16384.0f);
    }
    std::vector<std::uint8_t*> f(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        f[i] = static_cast<std::uint8_t*>(frames[i]);
    return denoiseFloatFrames(f.data(), n, ref, width, height, roi, t, sigma, passes, flags, 128.0f);
}

int snDenoiseFrames_8uC3(std::uint8_t* const* frames, int n, int ref, int width, int height, int roiX, int roiY,
                         int roiW, int roiH, const float t[3], const float sigma[3], int passes, unsigned flags)
{
    if (flags == 0)
        return 1;
    if (!framesAccepted(n, ref))
        return 0;
    const bool yuv = flags & kYuv;
    // RGB without smoothing would come out as it went in, so the call ends before a plane is
    // allocated.
    if (!yuv && !(flags & kSmooth))
        return 1;
    const auto readSet = [&](int i, PlaneSet3<std::uint8_t>& set) {
        if (yuv)
            splitPacked(frames[i], set, [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t o[3]) {
                rgbToYuvPixel_8u(r, g, b, o);
            });
        else
            splitPacked(frames[i], set);
    };
    PlaneSet3<std::uint8_t> R(width, height);
    if (yuv && !(flags & kSmooth))
        readSet(ref, R);
    else
        smoothFrames<std::uint8_t>(n, ref, Rect{roiX, roiY, roiW, roiH}, t, sigma, passes, flags, readSet, R);
    // Unlike the float path, no chroma offset is added here: with kYuvOut the planes are merged as
    // rgbToYuvPixel_8u and the smoothing left them.
    const bool toRgb = yuv && !(flags & kYuvOut);
    mergePacked(R, frames[ref], [toRgb](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t* o) {
        if (toRgb) {
            yuvToRgbPixel_8u(a, b, c, o);
        } else {
            o[0] = a;
            o[1] = b;
            o[2] = c;
        }
    });
    return 1;
}

}  // namespace kp
