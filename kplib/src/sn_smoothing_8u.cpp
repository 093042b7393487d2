#include "kplib/src/sn_smoothing_8u.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <omp.h>

#include "kplib/src/row_access.h"
#include "kplib/src/similarity_walk.h"
#include "kplib/src/susan_tables.h"

namespace kp {
namespace {

using ByteTable = std::array<std::uint8_t, 256>;

// Runs body(v, scratch) over the roi rows in parallel; scratch is
// `floatsPerRow` floats private to the calling thread (allocated up front,
// so nothing inside the parallel region can throw).
template <class Body>
void forRoiRows(const Rect& roi, int floatsPerRow, Body body)
{
    const bool parallel = isLargeWork(roi.width, roi.height);
    const int threads = parallel ? omp_get_max_threads() : 1;
    std::vector<float> scratch(static_cast<std::size_t>(threads) * floatsPerRow);
#pragma omp parallel for schedule(static) if (parallel)
    for (int v = 0; v < roi.height; ++v)
        body(v, scratch.data() + static_cast<std::size_t>(omp_get_thread_num()) * floatsPerRow);
}

// Spatial factor of a weight: trunc(128 ws), saturated to a byte.
int spatialFactor(float ws)
{
    const float v = 128.0f * ws;
    return v >= 255.0f ? 255 : (v > 0.0f ? static_cast<int>(v) : 0);
}

ByteTable byteWeights(const int lut[256], int v)
{
    ByteTable q;
    for (int d = 0; d < 256; ++d)
        q[d] = snByteWeight(lut[d], v);
    return q;
}

inline int absDiff(int a, int b) { return std::abs(a - b); }

// w += m, s += m * img over a row: the vectorised half of an offset's work.
inline void accumulate(const std::uint8_t* m, const std::uint8_t* img, float* s, int n)
{
#pragma omp simd
    for (int u = 0; u < n; ++u)
        s[u] += static_cast<float>(m[u] * img[u]);
}
inline void accumulateWeight(const std::uint8_t* m, float* w, int n)
{
#pragma omp simd
    for (int u = 0; u < n; ++u)
        w[u] += static_cast<float>(m[u]);
}

// 3x3 median of a plane around (x, y), from its values before this call.
std::uint8_t median3x3(const std::uint8_t* plane, int step, int x, int y)
{
    std::uint8_t v[9];
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const std::uint8_t* row = rowAt(plane, step, y + dy);
        for (int dx = -1; dx <= 1; ++dx)
            v[k++] = row[x + dx];
    }
    std::nth_element(v, v + 4, v + 9);
    return v[4];
}

// One output sample: the rounded mean where a byte weight counted (W >= 1),
// else the value kept (include-centre) or the 3x3 median (exclude-centre).
inline std::uint8_t outputSample(float mean, float w, const std::uint8_t* plane, int step, int x, int y,
                                 int includeCentre)
{
    if (w >= 1.0f)
        return zvp::cvt32f8u(mean);
    return includeCentre ? rowAt(plane, step, y)[x] : median3x3(plane, step, x, y);
}

// Results are gathered into roi-sized planes while dst is still read (the
// medians look at neighbours), then copied in.
void copyIntoRoi(const Plane<std::uint8_t>& out, std::uint8_t* plane, int step, const Rect& roi)
{
    for (int v = 0; v < roi.height; ++v)
        std::copy(out.row(v), out.row(v) + roi.width, rowAt(plane, step, roi.y + v) + roi.x);
}

}  // namespace

void snRangeTable_8u(float t, int lut[256])
{
    for (int d = 0; d < 256; ++d) {
        const double q = static_cast<double>(d) / static_cast<double>(t);
        const double g = 250.0 * std::exp(-(q * q));
        lut[d] = g == g ? static_cast<int>(g) : 250;  // 0/0: t = 0 keeps equal samples only
    }
}

int snSmoothing_8uFn(const Plane<std::uint8_t>* const* images, int n, Plane<std::uint8_t>& dst, const Rect& roi,
                     const float* weights, int includeCentre, float t, float sigma)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius(sigma)))
        return 0;
    int lut[256];
    snRangeTable_8u(t, lut);
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, &sigma, 1, SpatialPrecision::Single);
    std::vector<ByteTable> q;
    for (const SimilarityOffset& o : offsets)
        q.push_back(byteWeights(lut, spatialFactor(o.weight[0])));
    Plane<std::uint8_t> out(roi.width, roi.height);
    const int len = roi.width;
    forRoiRows(roi, 2 * len + (len + 3) / 4, [&](int v, float* scratch) {
        float* s = scratch;
        float* w = s + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(w + len);
        std::fill(s, s + len, 0.0f);
        std::fill(w, w + len, 1e-12f);
        const int y = roi.y + v;
        const std::uint8_t* ref = dst.row(y) + roi.x;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const SimilarityOffset& o = offsets[k];
            const std::uint8_t* img = images[o.image]->row(y + o.dy) + roi.x + o.dx;
            const std::uint8_t* qk = q[k].data();
            for (int u = 0; u < len; ++u)
                m[u] = qk[absDiff(img[u], ref[u])];
            accumulateWeight(m, w, len);
            accumulate(m, img, s, len);
        }
        std::uint8_t* o = out.row(v);
        for (int u = 0; u < len; ++u)
            o[u] = outputSample(s[u] / w[u], w[u], dst.data, dst.step, roi.x + u, y, includeCentre);
    });
    copyIntoRoi(out, dst.data, dst.step, roi);
    return 1;
}

int snSmoothing_8uYUVFn(const PlaneSet3<std::uint8_t>* const* images, int n, PlaneSet3<std::uint8_t>& dst,
                        const Rect& roi, const float t[2], const float sigma[2], const float* weights,
                        int includeCentre)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius_n(sigma, 2)))
        return 0;
    int lutY[256], lutC[256];
    snRangeTable_8u(t[0], lutY);
    snRangeTable_8u(t[1], lutC);
    const int* lutLumaOfChroma = sigma[0] > sigma[1] ? lutY : lutC;
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, sigma, 2, SpatialPrecision::Single);
    struct Tables {
        ByteTable luma, lumaOfChroma, chroma;
    };
    std::vector<Tables> q;
    for (const SimilarityOffset& o : offsets) {
        const int vY = spatialFactor(o.weight[0]), vC = spatialFactor(o.weight[1]);
        q.push_back(Tables{byteWeights(lutY, vY), byteWeights(lutLumaOfChroma, vC), byteWeights(lutC, vC)});
    }
    Plane<std::uint8_t> out[3] = {Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height)};
    const int len = roi.width;
    forRoiRows(roi, 5 * len + (len + 3) / 4, [&](int v, float* scratch) {
        float *sy = scratch, *su = sy + len, *sv = su + len, *wy = sv + len, *wuv = wy + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(wuv + len);
        std::fill(sy, sy + 3 * len, 0.0f);
        std::fill(wy, wy + 2 * len, 1e-7f);
        const int y = roi.y + v;
        const std::uint8_t* refY = dst.row(0, y) + roi.x;
        const std::uint8_t* refU = dst.row(1, y) + roi.x;
        const std::uint8_t* refV = dst.row(2, y) + roi.x;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const SimilarityOffset& o = offsets[k];
            const PlaneSet3<std::uint8_t>& im = *images[o.image];
            const int x = roi.x + o.dx;
            const std::uint8_t* iy = im.row(0, y + o.dy) + x;
            const std::uint8_t* iu = im.row(1, y + o.dy) + x;
            const std::uint8_t* iv = im.row(2, y + o.dy) + x;
            const Tables& tk = q[k];
            if (o.passes(0)) {
                for (int u = 0; u < len; ++u)
                    m[u] = tk.luma[absDiff(iy[u], refY[u])];
                accumulateWeight(m, wy, len);
                accumulate(m, iy, sy, len);
            }
            if (o.passes(1)) {
                for (int u = 0; u < len; ++u) {
                    int M = tk.lumaOfChroma[absDiff(iy[u], refY[u])];
                    M = std::min<int>(M, tk.chroma[absDiff(iu[u], refU[u])]);
                    m[u] = static_cast<std::uint8_t>(std::min<int>(M, tk.chroma[absDiff(iv[u], refV[u])]));
                }
                accumulateWeight(m, wuv, len);
                accumulate(m, iu, su, len);
                accumulate(m, iv, sv, len);
            }
        }
        std::uint8_t *oy = out[0].row(v), *ou = out[1].row(v), *ov = out[2].row(v);
        for (int u = 0; u < len; ++u) {
            const int x = roi.x + u;
            oy[u] = outputSample(sy[u] / wy[u], wy[u], dst.plane[0], dst.step, x, y, includeCentre);
            const float f = 1.0f / wuv[u];
            ou[u] = outputSample(su[u] * f, wuv[u], dst.plane[1], dst.step, x, y, includeCentre);
            ov[u] = outputSample(sv[u] * f, wuv[u], dst.plane[2], dst.step, x, y, includeCentre);
        }
    });
    for (int c = 0; c < 3; ++c)
        copyIntoRoi(out[c], dst.plane[c], dst.step, roi);
    return 1;
}

int snSmoothing_8uRGBFn(const PlaneSet3<std::uint8_t>* const* images, int n, PlaneSet3<std::uint8_t>& dst,
                        const Rect& roi, const float t[3], const float sigma[3], const float* weights,
                        int includeCentre)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius_n(sigma, 3)))
        return 0;
    int lut[3][256];
    for (int c = 0; c < 3; ++c)
        snRangeTable_8u(t[c], lut[c]);
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, sigma, 3, SpatialPrecision::Double);
    std::vector<std::array<ByteTable, 3>> q;
    for (const SimilarityOffset& o : offsets) {
        const int v = spatialFactor(o.weight[0]);
        q.push_back({byteWeights(lut[0], v), byteWeights(lut[1], v), byteWeights(lut[2], v)});
    }
    Plane<std::uint8_t> out[3] = {Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height)};
    const int len = roi.width;
    forRoiRows(roi, 4 * len + (len + 3) / 4, [&](int v, float* scratch) {
        float *s0 = scratch, *s1 = s0 + len, *s2 = s1 + len, *w = s2 + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(w + len);
        std::fill(s0, s0 + 3 * len, 0.0f);
        std::fill(w, w + len, 1e-11f);
        const int y = roi.y + v;
        const std::uint8_t* r0 = dst.row(0, y) + roi.x;
        const std::uint8_t* r1 = dst.row(1, y) + roi.x;
        const std::uint8_t* r2 = dst.row(2, y) + roi.x;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const SimilarityOffset& o = offsets[k];
            const PlaneSet3<std::uint8_t>& im = *images[o.image];
            const int x = roi.x + o.dx;
            const std::uint8_t* i0 = im.row(0, y + o.dy) + x;
            const std::uint8_t* i1 = im.row(1, y + o.dy) + x;
            const std::uint8_t* i2 = im.row(2, y + o.dy) + x;
            const std::uint8_t* q0 = q[k][0].data();
            const std::uint8_t* q1 = q[k][1].data();
            const std::uint8_t* q2 = q[k][2].data();
            for (int u = 0; u < len; ++u) {
                int M = q0[absDiff(i0[u], r0[u])];
                M = std::min<int>(M, q1[absDiff(i1[u], r1[u])]);
                m[u] = static_cast<std::uint8_t>(std::min<int>(M, q2[absDiff(i2[u], r2[u])]));
            }
            accumulateWeight(m, w, len);
            accumulate(m, i0, s0, len);
            accumulate(m, i1, s1, len);
            accumulate(m, i2, s2, len);
        }
        float* s[3] = {s0, s1, s2};
        for (int c = 0; c < 3; ++c) {
            std::uint8_t* oc = out[c].row(v);
            for (int u = 0; u < len; ++u)
                oc[u] = outputSample(s[c][u] * (1.0f / w[u]), w[u], dst.plane[c], dst.step, roi.x + u, y,
                                     includeCentre);
        }
    });
    for (int c = 0; c < 3; ++c)
        copyIntoRoi(out[c], dst.plane[c], dst.step, roi);
    return 1;
}

}  // namespace kp
