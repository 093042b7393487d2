/*
 * Denoises a packed or single-plane picture in place: it is copied to work planes, smoothed and
 * edge-filtered in rounds of shrinking strength, and copied back. The six entry points differ in
 * sample type, colour conversion and smoothing routine, and share denoisePasses, which takes the
 * smoothing as a callable. 16-bit input is worked on in float. The caller's samples are written
 * only after the last round. The smoothing is handed the region of interest grown by 8, but the
 * edge filter and the write-back cover the whole picture, so samples outside that region can
 * change too.
 */
#include "kplib/src/sn_denoise.h"

#include <algorithm>
#include <cstring>

#include "kplib/src/host_frames.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/packed_planes.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/row_access.h"
#include "kplib/src/sn_smoothing_32f.h"
#include "kplib/src/sn_smoothing_8u.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

// Samples required on each side of the region of interest. Growing the region by kGrow uses 8 of
// them, which leaves at least 8 between the grown region and the picture's edge.
constexpr int kMargin = 16;
constexpr int kGrow = 8;

struct EdgeSettings {
    float sigma, gain, blend;
    // Depends on gain and blend, not on sigma. denoisePasses asks it before allocating C and again
    // before using C, so both answers must agree.
    bool runs() const { return snEdgeFilterRuns(gain, blend); }
};

// One plane (rows `step` bytes apart) through the edge filter, via C.
void edgeFilter(std::uint8_t* plane, int step, Plane<short>& C, const EdgeSettings& e)
{
    // Scaling by 64 gives the filter six fractional bits and still fits a short, as 255 * 64 =
    // 16320. The way back removes the same six bits.
    for (int y = 0; y < C.height; ++y) {
        const std::uint8_t* src = rowAt(plane, step, y);
        short* c = C.row(y);
        for (int x = 0; x < C.width; ++x)
            c[x] = static_cast<short>(src[x] * 64);
    }
    const float sigma[2] = {e.sigma, e.sigma};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    zywledge_16s_C1IR(C, sigma, 0, gains, 8, 2.0f, e.gain, e.blend, 0.0f);
    for (int y = 0; y < C.height; ++y) {
        std::uint8_t* dst = rowAt(plane, step, y);
        const short* c = C.row(y);
        for (int x = 0; x < C.width; ++x)
            dst[x] = zvp::scaledResult32<std::uint8_t>(c[x], 6);
    }
}

void edgeFilter(float* plane, int step, Plane<short>& C, const EdgeSettings& e)
{
    // Samples become shorts unscaled, so a plane comes back from here with whole numbers; without
    // the edge filter, fractions survive from round to round.
    for (int y = 0; y < C.height; ++y) {
        const float* src = rowAt(plane, step, y);
        short* c = C.row(y);
        for (int x = 0; x < C.width; ++x)
            c[x] = zvp::cvt32f16s(src[x]);
    }
    const float sigma[2] = {e.sigma, e.sigma};
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    zywledge_16s_C1IR(C, sigma, 0, gains, 8, 4.0f, e.gain, e.blend, 0.0f);
    for (int y = 0; y < C.height; ++y) {
        float* dst = rowAt(plane, step, y);
        const short* c = C.row(y);
        for (int x = 0; x < C.width; ++x)
            dst[x] = c[x];
    }
}

// The plane count is ignored here; the parameter lets denoisePasses make the same call for a Plane
// and a PlaneSet3.
template <class T>
void edgeFilterPlanes(Plane<T>& B, int, Plane<short>& C, const EdgeSettings& e)
{
    edgeFilter(B.data, B.step, C, e);
}
template <class T>
void edgeFilterPlanes(PlaneSet3<T>& B, int planes, Plane<short>& C, const EdgeSettings& e)
{
    for (int k = 0; k < planes; ++k)
        edgeFilter(B.plane[k], B.step, C, e);
}

// passes + 1 rounds of: smooth(B -> B, t); edge filter; t *= 0.75. The
// smoothing computes every result before it writes dst, so B serves as its
// own source image and needs no copy.
// edgePlanes: how many planes of a set the edge filter takes (1: luma).
template <class Work, class Smooth>
void denoisePasses(Work& B, int passes, float* t, int nt, int edgePlanes, const EdgeSettings& e, Smooth smooth)
{
    // The callers still write their planes back after this return, so the YUV variants put the
    // frame through the colour conversion and back even with no round done.
    if (passes < 0)
        return;
    Plane<short> C;
    if (e.runs())
        C.alloc(B.width, B.height);
    // A 64-bit count: k <= INT_MAX never ended (the int wrapped).
    for (std::int64_t k = 0; k <= passes; ++k) {
        smooth(B, B, t);
        if (e.runs())
            edgeFilterPlanes(B, edgePlanes, C, e);
        // Shrinks the caller's array itself, so callers hand over a copy. With passes = 2 and t =
        // 8 the rounds run at 8, 6 and 4.5, while sigma stays the same.
        for (int i = 0; i < nt; ++i)
            t[i] *= 0.75f;
    }
}

// In 64 bits: a region near INT_MAX must not wrap through the check.
bool marginsFit(int width, int height, int roiX, int roiY, int roiW, int roiH)
{
    using Wide = long long;
    // Also rejects a picture narrower or lower than 32 before work planes are allocated. With
    // width 100 and roiX 16, roiW may be at most 68; an empty region passes.
    return roiW >= 0 && roiH >= 0 && roiX >= kMargin && roiY >= kMargin &&
           Wide{width} - roiX - roiW >= kMargin && Wide{height} - roiY - roiH >= kMargin;
}

// Call it after marginsFit has passed: then the origin stays at 8 or more and the grown size at
// most the picture's less 16, so the int sums cannot overflow.
Rect grownRegion(int roiX, int roiY, int roiW, int roiH)
{
    return Rect{roiX - kGrow, roiY - kGrow, roiW + 2 * kGrow, roiH + 2 * kGrow};
}

// Adapts a routine that takes a list of images to the (A, B, t) call of denoisePasses, with a list
// of one. region is copied, but sigma is held as a pointer, so the caller's array must outlive the
// returned callable.
template <class Set, class Smooth>
auto setSmoother(const Rect& region, const float* sigma, Smooth routine)
{
    return [region, sigma, routine](const Set& A, Set& B, const float* t) {
        const Set* images[1] = {&A};
        const float one[1] = {1.0f};
        routine(images, 1, B, region, t, sigma, one, 0);
    };
}

}  // namespace

int snDenoiseYUV_8uC3(std::uint8_t* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                      const float t[2], const float sigma[2], int passes, float edgeSigma, float edgeGain,
                      float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    PlaneSet3<std::uint8_t> B(width, height);
    splitPacked(frame, B, [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t o[3]) {
        rgbToYuvPixel_8u(r, g, b, o);
    });
    float scales[2] = {t[0], t[1]};
    // The plane count of 1 sends y alone through the edge filter; u and v get the smoothing only.
    denoisePasses(B, passes, scales, 2, 1, EdgeSettings{edgeSigma, edgeGain, edgeBlend},
                  setSmoother<PlaneSet3<std::uint8_t>>(grownRegion(roiX, roiY, roiW, roiH), sigma,
                                                       snSmoothing_8uYUVFn));
    mergePacked(B, frame, [](std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t* o) {
        yuvToRgbPixel_8u(y, u, v, o);
    });
    return 1;
}

int snDenoiseRGB_8uC3(std::uint8_t* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                      const float t[3], const float sigma[3], int passes, float edgeSigma, float edgeGain,
                      float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    PlaneSet3<std::uint8_t> B(width, height);
    splitPacked(frame, B);
    float scales[3] = {t[0], t[1], t[2]};
    // Without a colour conversion the three channels are treated alike, so there are three scales
    // and all three planes are edge-filtered.
    denoisePasses(B, passes, scales, 3, 3, EdgeSettings{edgeSigma, edgeGain, edgeBlend},
                  setSmoother<PlaneSet3<std::uint8_t>>(grownRegion(roiX, roiY, roiW, roiH), sigma,
                                                       snSmoothing_8uRGBFn));
    mergePacked(B, frame, [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t* o) {
        o[0] = a;
        o[1] = b;
        o[2] = c;
    });
    return 1;
}

int snDenoiseYUV_16sC3(short* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                       const float t[2], const float sigma[2], int passes, float edgeSigma, float edgeGain,
                       float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    // Float planes keep the fractions of conversion and smoothing until the merge, except that y
    // drops to whole numbers in each round in which the edge filter runs.
    PlaneSet3<float> B(width, height);
    splitPacked(frame, B, [](short r, short g, short b, float o[3]) {
        const Yuv32f c = rgbToYuv32f(r, g, b);
        o[0] = c.y;
        o[1] = c.u;
        o[2] = c.v;
    });
    float scales[2] = {t[0], t[1]};
    denoisePasses(B, passes, scales, 2, 1, EdgeSettings{edgeSigma, edgeGain, edgeBlend},
                  setSmoother<PlaneSet3<float>>(grownRegion(roiX, roiY, roiW, roiH), sigma, snSmoothing_32fYUVFn));
    mergePacked(B, frame, [](float y, float u, float v, short* o) {
        const Rgb32f c = yuvToRgb32f(y, u, v);
        o[0] = zvp::cvt32f16s(c.r);
        o[1] = zvp::cvt32f16s(c.g);
        o[2] = zvp::cvt32f16s(c.b);
    });
    return 1;
}

int snDenoiseRGB_16sC3(short* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                       const float t[3], const float sigma[3], int passes, float edgeSigma, float edgeGain,
                       float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    PlaneSet3<float> B(width, height);
    splitPacked(frame, B);
    float scales[3] = {t[0], t[1], t[2]};
    denoisePasses(B, passes, scales, 3, 3, EdgeSettings{edgeSigma, edgeGain, edgeBlend},
                  setSmoother<PlaneSet3<float>>(grownRegion(roiX, roiY, roiW, roiH), sigma, snSmoothing_32fRGBFn));
    mergePacked(B, frame, [](float a, float b, float c, short* o) {
        o[0] = zvp::cvt32f16s(a);
        o[1] = zvp::cvt32f16s(b);
        o[2] = zvp::cvt32f16s(c);
    });
    return 1;
}

namespace {

template <class T, class Smooth>
void denoisePlane(Plane<T>& B, const Rect& region, int passes, float t, float sigma, const EdgeSettings& e,
                  Smooth routine)
{
    // t is this function's own copy, so its address can serve as the one-element array that
    // denoisePasses shrinks. The single-plane routines take scale and sigma as plain values at the
    // end, unlike the set routines, hence a separate adapter.
    denoisePasses(B, passes, &t, 1, 1, e, [&](const Plane<T>& A, Plane<T>& dst, const float* scale) {
        const Plane<T>* images[1] = {&A};
        const float one[1] = {1.0f};
        routine(images, 1, dst, region, one, 0, scale[0], sigma);
    });
}

}  // namespace

int snDenoise_8uC1(std::uint8_t* plane, int width, int height, int roiX, int roiY, int roiW, int roiH, int passes,
                   float t, float sigma, float edgeSigma, float edgeGain, float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    Plane<std::uint8_t> B(width, height);
    // The caller's rows lie width samples apart without padding, while B has its own step, hence
    // the copy row by row. The cast comes before the product, so y * width is not computed in int.
    for (int y = 0; y < height; ++y)
        std::memcpy(B.row(y), plane + static_cast<std::ptrdiff_t>(y) * width, width);
    denoisePlane(B, grownRegion(roiX, roiY, roiW, roiH), passes, t, sigma,
                 EdgeSettings{edgeSigma, edgeGain, edgeBlend}, snSmoothing_8uFn);
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * width, B.row(y), width);
    return 1;
}

int snDenoise_16sC1(short* plane, int width, int height, int roiX, int roiY, int roiW, int roiH, int passes,
                    float t, float sigma, float edgeSigma, float edgeGain, float edgeBlend)
{
    if (!marginsFit(width, height, roiX, roiY, roiW, roiH))
        return 0;
    Plane<float> B(width, height);
    for (int y = 0; y < height; ++y) {
        const short* src = plane + static_cast<std::ptrdiff_t>(y) * width;
        // Float represents each short exactly, so this copy loses nothing.
        std::copy(src, src + width, B.row(y));
    }
    denoisePlane(B, grownRegion(roiX, roiY, roiW, roiH), passes, t, sigma,
                 EdgeSettings{edgeSigma, edgeGain, edgeBlend}, snSmoothing_32fFn);
    for (int y = 0; y < height; ++y) {
        short* dst = plane + static_cast<std::ptrdiff_t>(y) * width;
        const float* src = B.row(y);
        for (int x = 0; x < width; ++x)
            dst[x] = zvp::cvt32f16s(src[x]);
    }
    return 1;
}

}  // namespace kp
