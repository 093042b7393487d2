#include "kplib/src/enh_edge.h"

#include <cmath>
#include <cstring>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_filter.h"
#include "platform/zvp_morph.h"
#include "platform/zvp_resize_cubic.h"

namespace kp {

namespace {

// Calls fn(y) for rows 0 .. h - 1, in parallel for large planes.
template <class Fn>
void forRows(int w, int h, Fn&& fn)
{
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y)
        fn(y);
}

// trunc(n * scale) as a plane dimension, or 0 when the product leaves no
// pixel, is not a number or lies beyond int.
int scaledSize(int n, double scale)
{
    const double v = n * scale;
    return v >= 1.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

void copyRows(const Plane<float>& src, Plane<float>& dst, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        std::memcpy(dst.row(y), src.row(y), std::size_t(src.width) * sizeof(float));
}

// Vertical 7-tap pass src -> dst over rows 3 .. h - 4; dst's first and last
// three rows (all of a plane of fewer than 7) are filled from src so the
// horizontal pass never reads stale data.
void vertical7(const Plane<float>& src, Plane<float>& dst, float sigma)
{
    const int w = src.width, h = src.height;
    const BorderBands rows = borderBands(h, 3);
    if (h > 6)
        zvp::filterColumn32f(src.row(3), src.step, dst.row(3), dst.step, zvp::Size{w, h - 6}, gauss7Kernel(sigma), 7, 3);
    copyRows(src, dst, 0, rows.head);
    copyRows(src, dst, rows.tail, h);
}

// Horizontal 7-tap pass src -> dst over columns 3 .. w - 4.
void horizontal7(const Plane<float>& src, Plane<float>& dst, float sigma)
{
    zvp::filterRow32f(src.data + 3, src.step, dst.data + 3, dst.step, zvp::Size{src.width - 6, src.height},
                      gauss7Kernel(sigma), 7, 3);
}

}  // namespace

EnhEdge::EnhEdge(float sigmaX_, float sigmaY_, float epsilon_, double scaleX_, double scaleY_)
    : sigmaX(sigmaX_), sigmaY(sigmaY_), epsilon(epsilon_ < 1e-5f ? 1e-5f : epsilon_), scaleX(scaleX_), scaleY(scaleY_)
{
}

EnhEdge::~EnhEdge()
{
    ratio.release();
    detail.release();
    smooth.release();
}

int EnhEdge::process(const Plane<float>& src, Plane<float>& dst)
{
    // 1. The working plane S: src, resized when a factor is not 1.
    Plane<float> s;
    if (src.width < 1 || src.height < 1 || !src.data)
        return 0;
    // Written so that a factor that is not a number takes the resize path,
    // where it is refused.
    if (!(std::fabs(scaleX - 1.0) <= 1e-4) || !(std::fabs(scaleY - 1.0) <= 1e-4)) {
        const int w = scaledSize(src.width, scaleX), h = scaledSize(src.height, scaleY);
        if (w < 1 || h < 1)
            return 0;
        s.alloc(w, h);
        zvp::resizeCubic_32f(src.data, src.step, zvp::Size{src.width, src.height}, s.data, s.step, zvp::Size{w, h},
                             scaleX, scaleY);
    } else {
        copyPlane_32f(src, s);
    }
    const int w = s.width, h = s.height;
    width = w;
    height = h;
    reallocPlane_32f(dst, w, h);
    reallocPlane_32f(smooth, w, h);
    reallocPlane_32f(detail, w, h);
    reallocPlane_32f(ratio, w, h);

    // 2. smooth: the 7-tap Gaussian of S, S's own three-pixel frame around it.
    if (sigmaPasses(sigmaY))
        vertical7(s, dst, sigmaY);
    else
        copyPlane_32f(s, dst);
    if (sigmaPasses(sigmaX))
        horizontal7(dst, smooth, sigmaX);
    else
        copyPlane_32f(dst, smooth);
    copyPlaneBorder_32f_C1(s, smooth, 3, 3);

    // 3. Local extremes and their smoothed range.
    Plane<float> mx(w, h), mn(w, h), range(w, h);
    zvp::dilate3x3Inset32f(s.data, s.step, mx.data, mx.step, zvp::Size{w, h});
    zvp::erode3x3Inset32f(s.data, s.step, mn.data, mn.step, zvp::Size{w, h});
    copyPlaneBorder_32f_C1(s, mx, 1, 1);
    copyPlaneBorder_32f_C1(s, mn, 1, 1);
    forRows(w, h, [&](int y) {
        const float* a = mx.row(y);
        const float* b = mn.row(y);
        float* r = range.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            r[x] = a[x] - b[x];
    });
    const float rangeSigmaY = 2.0f * sigmaY, rangeSigmaX = 2.0f * sigmaX;
    vertical7(range, dst, rangeSigmaY);
    horizontal7(dst, range, rangeSigmaX);

    // 4. detail and ratio = min(distance above the minimum, distance below the maximum) / (range + epsilon).
    forRows(w, h, [&](int y) {
        const float* sv = s.row(y);
        const float* sm = smooth.row(y);
        const float* a = mx.row(y);
        const float* b = mn.row(y);
        const float* r = range.row(y);
        float* d = detail.row(y);
        float* q = ratio.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            d[x] = sv[x] - sm[x];
            const float below = a[x] - sv[x];
            const float above = sv[x] - b[x];
            q[x] = (below < above ? below : above) / (r[x] + epsilon);
        }
    });
    return apply(dst);
}

int EnhEdge::apply(Plane<float>& dst)
{
    reallocPlane_32f(dst, width, height);
    const bool capped = cap < 99.0f;
    const float boostV = boost, capV = cap, baseV = base;
    forRows(width, height, [&](int y) {
        const float* q = ratio.row(y);
        const float* d = detail.row(y);
        const float* sm = smooth.row(y);
        float* out = dst.row(y);
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            float g = q[x] * boostV;
            if (capped)
                g = g > capV ? capV : g;
            out[x] = (g + baseV) * d[x] + sm[x];
        }
    });
    return 1;
}

}  // namespace kp
