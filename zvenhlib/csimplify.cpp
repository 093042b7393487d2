#include "zvenhlib/csimplify.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/zvp_alloc.h"
#include "platform/zvp_arith_int.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_edges.h"
#include "platform/zvp_lut.h"
#include "platform/zvp_morph.h"
#include "platform/zvp_morph_gray.h"
#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"
#include "zvenhlib/maxtree.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvgausskernel.h"

namespace {

using Img8 = GIMG<unsigned char>;
using Img16 = GIMG<short>;

constexpr float kFrom8uSimplify = 0.0039138943f;  // 1 / 255.5
constexpr float kFrom8uEdge = 0.00392156886f;     // 1 / 255

// The largest float below 2^31: float areas are cut to it before they become
// ints. Every area beyond a plane's pixel count opens the same way, so the
// cut changes no result.
constexpr float kLargestIntFloat = 2147483520.0f;
int areaOf(float a) { return static_cast<int>(std::min(a, kLargestIntFloat)); }

// Radii of the Gaussian-weighted grey morphology beyond this make windows
// (and weight tables) of millions of entries per pixel.
constexpr float kMaxSoftRadius = 512.0f;
bool softRadiusUsable(float radius) { return std::isfinite(radius) && radius <= kMaxSoftRadius; }

// The alternating filter runs numScales area openings and closings.
constexpr int kMaxScales = 64;
bool scalesUsable(double factor, int scales) { return std::isfinite(factor) && factor > 0.0 && scales <= kMaxScales; }

// The first area of the alternating filter, area / factor^(scales - 1). The
// exponent is formed in double: scales - 1 in int overflows at INT_MIN. Such
// counts run no scale anyway (the loop counts up to scales).
float firstArea(int area, double factor, int scales)
{
    return static_cast<float>(area / std::pow(factor, static_cast<double>(scales) - 1.0));
}

zvp::Size sizeOf(const IMG<unsigned char, 1>* img) { return zvp::Size{img->roiWidth, img->roiHeight}; }

// dst = round(v x scale), saturated to 0..255. The plane itself is left as it
// is, so that a failure later in the call loses nothing.
void to8u(const GIMG<float>* plane, float scale, Img8* dst)
{
    const int w = plane->roiWidth;
    zvp::forEachRow(zvp::Size{w, plane->roiHeight}, [&](int y) {
        const float* s = plane->roiRow(y);
        unsigned char* d = dst->roiRow(y);
        for (int x = 0; x < w; ++x)
            d[x] = zvp::cvt32f8u(s[x] * scale);
    });
}

void from8u(const Img8* src, float scale, GIMG<float>* plane)
{
    const int w = plane->roiWidth;
    zvp::forEachRow(zvp::Size{w, plane->roiHeight}, [&](int y) {
        const unsigned char* s = src->roiRow(y);
        float* d = plane->roiRow(y);
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<float>(s[x]) * scale;
    });
}

void copy8u(const Img8* src, Img8* dst)
{
    zvp::copy(static_cast<const unsigned char*>(src->roi), src->step, dst->roi, dst->step, sizeOf(src));
}

// dst = 255 - src
void invert8u(const Img8* src, Img8* dst)
{
    zvp::set<unsigned char>(255, dst->roi, dst->step, sizeOf(dst));
    zvp::sub_8u_IRSfs(src->roi, src->step, dst->roi, dst->step, sizeOf(dst), 0);
}

void areaOpenOrThrow(Img8* img, int area)
{
    CMaxTreeFilter f;
    f.minArea = area;
    if (f.areaOpen(img) != 0)
        throw zvcode::kMaxTree;
}

// Area opening that keeps the darkest region at its level (the max-tree root
// comes out as 0, so the minimum is taken off first and put back after).
void offsetOpen(Img8* x, int area)
{
    const zvp::Size s = sizeOf(x);
    const unsigned char m = zvp::min8u(x->roi, x->step, s);
    zvp::subC_8u_IRSfs(m, x->roi, x->step, s, 0);
    if (area > 1)
        areaOpenOrThrow(x, area);
    zvp::addC_8u_IRSfs(m, x->roi, x->step, s, 0);
}

void offsetClose(Img8* x, Img8* y, int area)
{
    invert8u(x, y);
    offsetOpen(y, area);
    invert8u(y, x);
}

// n steps of a 3x3 maximum (or minimum) on the inset region, each followed by
// replicating the outermost rows and columns.
void iterate3x3(Img8* img, int n, bool dilate)
{
    const zvp::Size s = sizeOf(img);
    for (int i = 0; i < n; ++i) {
        if (dilate)
            zvp::dilate3x3InsetInPlace8u(img->roi, img->step, s);
        else
            zvp::erode3x3InsetInPlace8u(img->roi, img->step, s);
        replicateBorderRaw_8u(img->roi, img->step, s, 1, 1, 1, 1);
    }
}

// Steps 3 to 5 of the toggle filter: img = D, or E where D is farther.
void toggleSelect(Img8* img, const Img8* d, const Img8* e)
{
    const zvp::Size s = sizeOf(img);
    Img8 up(s.width, s.height), down(s.width, s.height), mask(s.width, s.height);
    copy8u(d, &up);
    zvp::sub_8u_IRSfs(img->roi, img->step, up.roi, up.step, s, 0);
    copy8u(img, &down);
    zvp::sub_8u_IRSfs(e->roi, e->step, down.roi, down.step, s, 0);
    zvp::compareGreater8u(up.roi, up.step, down.roi, down.step, mask.roi, mask.step, s);
    copy8u(d, img);
    zvp::copyMasked_8u(e->roi, e->step, img->roi, img->step, s, mask.roi, mask.step);
}

void softMorph(Img8* src, Img8* dst, float radius, bool dilate)
{
    // Callers refuse radii above 512; a negative radius of any size (its
    // half-width far below int's range) makes the smallest window, b = 1.
    const int b = std::max(1, zvp::truncSaturate<int>(1.5f * radius + 0.49f));
    const int n = 2 * b + 1;
    int* kernel = makeGaussKernel2D_32s(n, dilate ? 255 : -255, radius);
    const bool ok =
        zvp::morphGrayNonFlat8u(src->roi, src->step, dst->roi, dst->step, sizeOf(src), kernel, n, b, b, dilate);
    zvp::signalFree(kernel);
    if (!ok)
        throw zvcode::kImageAlloc;
}

// Runs body(i) for i = 0, 1, 2 in parallel; the first failure is rethrown
// once all three have finished.
template <class Body>
void forThreePlanes(Body&& body)
{
    std::exception_ptr failure;
#pragma omp parallel for schedule(static, 1)
    for (int i = 0; i < 3; ++i) {
        try {
            body(i);
        } catch (...) {
#pragma omp critical(zvenh_simplify_error)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool sameRegions(GIMG<float>* const planes[3])
{
    for (int c = 1; c < 3; ++c)
        if (planes[c]->roiWidth != planes[0]->roiWidth || planes[c]->roiHeight != planes[0]->roiHeight)
            return false;
    return true;
}

}  // namespace

int CSimplify::areaOpening(GIMG<unsigned char>* img, int area)
{
    if (area > 1)
        areaOpenOrThrow(img, area);
    return 1;
}

int CSimplify::dilate3x3(GIMG<unsigned char>* img, int count)
{
    // From the first step on the image only grows, by one pixel per step, and
    // its frame repeats inner values: after width + height steps every pixel
    // holds the interior's maximum and further steps change nothing. So a
    // larger count gives the same result as that many.
    const std::int64_t settled = std::int64_t{img->roiWidth} + img->roiHeight;
    iterate3x3(img, static_cast<int>(std::min<std::int64_t>(count, settled)), true);
    return 1;
}

int CSimplify::toggleFilter(GIMG<unsigned char>* img, int size)
{
    const int n = std::min(size, 32);
    if (n <= 0)
        return 1;
    const zvp::Size s = sizeOf(img);
    Img8 d(s.width, s.height), e(s.width, s.height);
    copy8u(img, &d);
    copy8u(img, &e);
    iterate3x3(&d, n, true);
    iterate3x3(&e, n, false);
    toggleSelect(img, &d, &e);
    return 1;
}

int CSimplify::toggleFilterFrac(GIMG<unsigned char>* img, float size)
{
    if (!(size >= 0.01f))  // also NaN
        return 1;
    const float whole = std::trunc(size);
    const int n = static_cast<int>(std::min(whole, 32.0f));
    const float f = size - whole;
    if (n < 1 && f <= 0.06f)
        return 1;
    const zvp::Size s = sizeOf(img);
    Img8 d(s.width, s.height), e(s.width, s.height);
    copy8u(img, &d);
    copy8u(img, &e);
    if (n >= 1) {
        iterate3x3(&d, n, true);
        iterate3x3(&e, n, false);
        toggleSelect(img, &d, &e);
    }
    if (f > 0.06f) {
        Img8 t(s.width, s.height);
        copy8u(img, &t);
        iterate3x3(&d, 1, true);
        iterate3x3(&e, 1, false);
        toggleSelect(img, &d, &e);
        const unsigned char a = static_cast<unsigned char>(static_cast<int>(f * 255.0f));
        zvp::blendConstAlpha8u(img->roi, img->step, t.roi, t.step, a, img->roi, img->step, s);
    }
    return 1;
}

int CSimplify::softDilate(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, float radius)
{
    if (!softRadiusUsable(radius))
        return 0;
    softMorph(src, dst, radius, true);
    return 1;
}

int CSimplify::softErode(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, float radius)
{
    if (!softRadiusUsable(radius))
        return 0;
    softMorph(src, dst, radius, false);
    return 1;
}

int CSimplify::SimplifyPlane(GIMG<float>* plane, int area)
{
    if (!scalesUsable(areaFactor, numScales))
        return kBadSetting;
    const int w = plane->roiWidth, h = plane->roiHeight;
    Img8 a(w, h), b(w, h);
    to8u(plane, 255.5f, &a);
    float c = firstArea(area, areaFactor, numScales);
    if (c > 1.0f) {
        for (int i = 0; i < numScales; ++i) {
            const int ai = areaOf(c + 0.49f);
            offsetOpen(&a, ai);
            offsetClose(&a, &b, ai);
            c = static_cast<float>(c * areaFactor);
        }
    }
    from8u(&a, kFrom8uSimplify, plane);
    return 0;
}

int CSimplify::Simplify(GIMG<float>* planes[3], int area, float toggle)
{
    if (!sameRegions(planes))
        return 2;
    if (!scalesUsable(areaFactor, numScales))
        return kBadSetting;
    forThreePlanes([&](int i) {
        GIMG<float>* plane = planes[i];
        const int w = plane->roiWidth, h = plane->roiHeight;
        Img8 a(w, h), b(w, h);
        to8u(plane, 255.5f, &a);
        if (toggle > 0.01f)
            toggleFilterFrac(&a, toggle);
        float c = firstArea(area, areaFactor, numScales);
        if (c > 1.0f) {
            for (int k = 0; k < numScales; ++k) {
                const int ai = areaOf(c + 0.49f);
                offsetOpen(&a, ai);
                offsetClose(&a, &b, ai);
                c = static_cast<float>(c * areaFactor);
            }
        }
        from8u(&a, kFrom8uSimplify, plane);
    });
    return 0;
}

int CSimplify::Bandpass(GIMG<float>* plane, int lowArea, int highArea, float strength, float gain, float gamma)
{
    // A NaN gain would fill the plane with NaN, a power of 0 or below has no
    // value at 0.
    if (std::isnan(strength) || !std::isfinite(gain) || !std::isfinite(gamma) || !(gamma > 0.0f))
        return kBadSetting;
    const int w = plane->roiWidth, h = plane->roiHeight;
    const zvp::Size size{w, h};
    const float s = std::min(1.0f, strength);
    if (lowArea >= highArea) {
        zvp::set(0.0f, plane->roi, plane->step, size);
        return 0;
    }
    Img8 a(w, h), b(w, h), c(w, h);
    to8u(plane, 255.5f, &a);
    copy8u(&a, &b);
    const int low = areaOf(lowArea + 0.49f);
    const int high = areaOf(highArea + 0.49f);
    // Contrast shaping: lift off trunc(128 s), then stretch by 16 / (1.0001 - s).
    auto shape = [&](Img8* img) {
        if (!(s > 0.01f))
            return;
        zvp::subC_8u_IRSfs(static_cast<unsigned char>(static_cast<int>(128.0f * s)), img->roi, img->step, size, 0);
        const unsigned char v = static_cast<unsigned char>(static_cast<int>(std::min(255.0f, 16.0f / (1.0001f - s))));
        zvp::mulC_8u_IRSfs(v, img->roi, img->step, size, 4);
    };
    // Bright band.
    if (lowArea > 0)
        offsetOpen(&a, low);
    copy8u(&a, &c);
    offsetOpen(&a, high);
    zvp::sub_8u_IRSfs(a.roi, a.step, c.roi, c.step, size, 0);
    shape(&c);
    zvp::addC_8u_IRSfs(128, c.roi, c.step, size, 0);
    copy8u(&c, &a);
    // Dark band, on the inverted image.
    invert8u(&b, &c);
    copy8u(&c, &b);
    if (lowArea > 0)
        offsetOpen(&b, low);
    copy8u(&b, &c);
    offsetOpen(&b, high);
    zvp::sub_8u_IRSfs(b.roi, b.step, c.roi, c.step, size, 0);
    shape(&c);
    // 128 + bright - dark.
    zvp::sub_8u_IRSfs(c.roi, c.step, a.roi, a.step, size, 0);
    const float scale = gain / 255.5f;
    zvp::forEachRow(size, [&](int y) {
        const unsigned char* src = a.roiRow(y);
        float* d = plane->roiRow(y);
        for (int x = 0; x < w; ++x)
            d[x] = (static_cast<float>(src[x]) - 128.0f) * scale;
    });
    if (std::fabs(gamma - 1.0f) > 0.0001f) {
        // Signed power curve: |v| through nine points of M (k / 8)^gamma.
        float m = 0.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m = std::max(m, std::fabs(plane->roiRow(y)[x]));
        m = std::min(1.0f, m);
        float levels[9], values[9];
        for (int k = 0; k < 9; ++k) {
            levels[k] = static_cast<float>(k) * m / 8.0f;
            values[k] = static_cast<float>(m * std::pow(k / 8.0, static_cast<double>(gamma)));
        }
        zvp::forEachRow(size, [&](int y) {
            float* d = plane->roiRow(y);
            for (int x = 0; x < w; ++x) {
                const float t = zvp::lutCubicValue(std::fabs(d[x]), levels, values, 9);
                d[x] = d[x] < 0.0f ? -t : t;
            }
        });
    }
    return 0;
}

int CSimplify::Edge(GIMG<float>* planes[3], int mode, int floor, float preArea, float gain, float postArea,
                    float spread)
{
    if (gain < 0.001f)
        return 0;
    if (!sameRegions(planes))
        return 2;
    if (std::isnan(gain) || std::isnan(preArea) || std::isnan(postArea) || std::isnan(spread) ||
        (spread > 0.33f && !softRadiusUsable(spread)))
        return kBadSetting;
    const bool small = mode == 1 || mode == 3;
    const bool canny = mode >= 2;
    const int shift = small ? 2 : 5;
    const float unit = small ? 4.0f : 32.0f;
    const unsigned char floor8 = static_cast<unsigned char>(std::clamp(floor, 0, 255));
    forThreePlanes([&](int i) {
        GIMG<float>* plane = planes[i];
        const int w = plane->roiWidth, h = plane->roiHeight;
        const zvp::Size size{w, h};
        Img8 p(w, h), q(w, h);
        Img16 gx(w, h), gy(w, h);
        to8u(plane, 255.0f, &p);
        if (preArea > 1.0f) {
            const int k = areaOf(preArea);
            offsetOpen(&p, k);
            offsetClose(&p, &q, k);
        }
        if (!zvp::sobel8u16s(p.roi, p.step, gx.roi, gx.step, gy.roi, gy.step, size, small ? 3 : 5))
            throw zvcode::kKernelAlloc;
        if (canny) {
            // floor + 1 in 64 bits: INT_MAX is a floor no gradient reaches.
            const float low = static_cast<float>(std::int64_t{floor} + 1) * unit;
            if (!zvp::canny16s8u(gx.roi, gx.step, gy.roi, gy.step, q.roi, q.step, size, low, 2.0f * low))
                throw zvcode::kKernelAlloc;
            zvp::absSum16s(gx.roi, gx.step, gy.roi, gy.step, gy.roi, gy.step, size);
            const short v = static_cast<short>(static_cast<int>(std::min(255.0f, 32.0f * gain)));
            zvp::mulC_16s_IRSfs(v, gy.roi, gy.step, size, shift + 5);
            zvp::convert_16s8u(gy.roi, gy.step, p.roi, p.step, size);
            zvp::mul_8u_IRSfs(q.roi, q.step, p.roi, p.step, size, 8);
        } else {
            zvp::absSum16s(gx.roi, gx.step, gy.roi, gy.step, gy.roi, gy.step, size);
            zvp::mulC_16s_IRSfs(1, gy.roi, gy.step, size, shift);
            zvp::convert_16s8u(gy.roi, gy.step, p.roi, p.step, size);
            const unsigned char mx = zvp::max8u(p.roi, p.step, size);
            const float f = mx > floor ? static_cast<float>(mx) / (static_cast<float>(mx) + 1e-7f - floor) : 0.0f;
            zvp::subC_8u_IRSfs(floor8, p.roi, p.step, size, 0);
            const unsigned char v = static_cast<unsigned char>(static_cast<int>(std::min(255.0f, 32.0f * gain * f)));
            zvp::mulC_8u_IRSfs(v, p.roi, p.step, size, 5);
            if (postArea > 1.0f) {
                const int k = areaOf(postArea);
                if (k > 1)
                    areaOpenOrThrow(&p, k);
            }
        }
        if (spread > 0.33f) {
            softMorph(&p, &q, spread, true);
            copy8u(&q, &p);
        }
        from8u(&p, kFrom8uEdge, plane);
    });
    return 0;
}
