/*
 * Turns a region of float Y, U, V planes into 8-bit RGB, stretching one axis when the pixels are
 * not square. The settings are checked before any allocation, then the output size is derived from
 * region and aspect. Square pixels are rendered straight into the target; otherwise a region-sized
 * picture is rendered first and resized into it. A target of a new size replaces out only at the
 * end.
 */
#include "kplib/src/plane_render.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "kplib/src/host_frames.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_resize_cubic.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

bool insidePlane(const Plane<float>& p, const Rect& r)
{
    if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0)
        return false;
    if (std::int64_t{r.x} + r.width > p.width || std::int64_t{r.y} + r.height > p.height)
        return false;
    // A plane without data is acceptable only when nothing will be read from it.
    return p.data != nullptr || r.width == 0 || r.height == 0;
}

// The adjusted, 8-bit rounded region of the planes converted to RGB into
// dst (already region-sized). The float adjustments are not kept: each
// sample goes straight from its float value to its RGB pixel.
void renderRegion(const PlaneRenderSettings& s, const Plane<float>& py, const Plane<float>& pu,
                  const Plane<float>& pv, const Rect& r, ImageC3<std::uint8_t>& dst)
{
    const float lumaGain = s.lumaGain, lumaOffset = s.lumaOffset, chromaGain = s.chromaGain;
    // The offsets hold neutral chroma in place: with chromaGain 1.5 and uBalance 1 the offset is
    // -64, so 128 maps to 192 - 64 = 128. uBalance shifts U without changing its gain.
    const float uOffset = (1.0f - chromaGain * s.uBalance) * 128.0f;
    const float vOffset = (1.0f - chromaGain) * 128.0f;
    const int w = r.width;
#pragma omp parallel for schedule(static) if (isLargeWork(r.width, r.height))
    for (int j = 0; j < r.height; ++j) {
        const float* ys = py.row(r.y + j) + r.x;
        const float* us = pu.row(r.y + j) + r.x;
        const float* vs = pv.row(r.y + j) + r.x;
        std::uint8_t* d = dst.row(j);
        for (int i = 0; i < w; ++i) {
            const std::uint8_t y8 = zvp::cvt32f8u(ys[i] * lumaGain + lumaOffset);
            const std::uint8_t u8 = zvp::cvt32f8u(us[i] * chromaGain + uOffset);
            const std::uint8_t v8 = zvp::cvt32f8u(vs[i] * chromaGain + vOffset);
            yuvToRgbPixel_8u(y8, u8, v8, d + 3 * i);
        }
    }
}

// Output length from a float value that may exceed what an image can hold.
int outputLength(float v)
{
    // The negated test also catches NaN. The bound is 2^31, exact in float, so any value that
    // passes fits the cast below.
    if (!(v < 2147483648.0f))
        throw MemoryException();
    return static_cast<int>(v);
}

}  // namespace

void renderYUVPlanes(const PlaneRenderSettings& settings, const Plane<float>& y, const Plane<float>& u,
                     const Plane<float>& v, ImageC3<std::uint8_t>& out)
{
    Rect r = settings.region;
    // The region's x and y are dropped as well. U and V must then be at least as large as Y to
    // pass the next check.
    if (r.width == 0 || r.height == 0)
        r = Rect{0, 0, y.width, y.height};
    if (!insidePlane(y, r) || !insidePlane(u, r) || !insidePlane(v, r))
        throw std::invalid_argument("renderYUVPlanes: the region does not lie inside the planes");
    const float aspect = settings.aspect;
    // Written as a negation so that NaN fails too.
    if (!(aspect > 0.0f) || !std::isfinite(aspect))
        throw std::invalid_argument("renderYUVPlanes: the pixel aspect must be positive and finite");

    const int w = r.width, h = r.height;
    int outW = w, outH = h;
    double xFactor = 1.0, yFactor = 1.0;
    const bool stretch = std::fabs(static_cast<double>(aspect) - 1.0) > 0.0001;
    if (stretch && aspect < 1.0f) {
        // The height grows instead of the width shrinking. For h = 5 and aspect 0.75 the length is
        // trunc(6.67) = 6, while yFactor stays 1.333 rather than 6 / 5.
        outH = outputLength(std::trunc(static_cast<float>(h) / aspect));
        yFactor = 1.0f / aspect;
    } else if (stretch) {
        outW = outputLength(std::trunc(static_cast<float>(w) * aspect));
        xFactor = aspect;
    }

    // A new output is completed before it replaces out, so a failure on the
    // way leaves out as it was.
    ImageC3<std::uint8_t> fresh;
    const bool resized = out.width != outW || out.height != outH;
    if (resized)
        fresh.alloc(outW, outH);
    ImageC3<std::uint8_t>& target = resized ? fresh : out;

    // An empty picture skips the drawing, but out still takes the computed size.
    if (w > 0 && h > 0) {
        if (!stretch) {
            renderRegion(settings, y, u, v, r, target);
        } else {
            // The resize needs a separate source, so it interpolates finished RGB bytes, not the
            // float planes.
            ImageC3<std::uint8_t> picture(w, h);
            renderRegion(settings, y, u, v, r, picture);
            try {
                zvp::resizeCubic_8u_C3(picture.data, picture.step, {w, h}, target.data, target.step, {outW, outH},
                                       xFactor, yFactor);
            } catch (const std::bad_alloc&) {
                throw MemoryException();
            }
        }
    }
    if (resized)
        out = std::move(fresh);
}

}  // namespace kp
