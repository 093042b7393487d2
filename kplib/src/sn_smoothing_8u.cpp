#include "kplib/src/sn_smoothing_8u.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kplib/src/row_access.h"
#include "kplib/src/similarity_walk.h"
#include "kplib/src/susan_tables.h"

namespace kp {
namespace {

using ByteTable = std::array<std::uint8_t, 256>;

template <class Body>
void forRoiRows(const Rect& roi, Body body)
{
#pragma omp parallel for schedule(static) if (isLargeWork(roi.width, roi.height))
    for (int v = 0; v < roi.height; ++v)
        body(v);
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

// dst roi = the rounded quotient where at least one byte weight counted
// (W >= 1), else kept (include-centre) or the region's 3x3 median.
template <class Quotient>
void writeOutput(std::uint8_t* plane, int step, const Rect& roi, int includeCentre, const Plane<float>& W,
                 Quotient quotient)
{
    Plane<std::uint8_t> median;
    if (!includeCentre) {
        median.alloc(roi.width, roi.height);
        regionMedian3x3_8u(plane, step, roi, median);
    }
    forRoiRows(roi, [&](int v) {
        std::uint8_t* out = rowAt(plane, step, roi.y + v) + roi.x;
        const float* w = W.row(v);
        for (int u = 0; u < roi.width; ++u) {
            if (w[u] >= 1.0f)
                out[u] = zvp::cvt32f8u(quotient(u, v));
            else if (!includeCentre)
                out[u] = median.at(u, v);
        }
    });
}

Plane<float> filledPlane(const Rect& roi, float value)
{
    Plane<float> p(roi.width, roi.height);
    for (int v = 0; v < roi.height; ++v)
        std::fill(p.row(v), p.row(v) + roi.width, value);
    return p;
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
    Plane<float> S = filledPlane(roi, 0.0f), W = filledPlane(roi, 1e-12f);
    forRoiRows(roi, [&](int v) {
        float* s = S.row(v);
        float* w = W.row(v);
        const std::uint8_t* ref = dst.row(roi.y + v) + roi.x;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const SimilarityOffset& o = offsets[k];
            const std::uint8_t* img = images[o.image]->row(roi.y + v + o.dy) + roi.x + o.dx;
            const std::uint8_t* qk = q[k].data();
            for (int u = 0; u < roi.width; ++u) {
                const int M = qk[absDiff(img[u], ref[u])];
                w[u] += static_cast<float>(M);
                s[u] += static_cast<float>(M * img[u]);
            }
        }
    });
    writeOutput(dst.data, dst.step, roi, includeCentre, W, [&](int u, int v) { return S.at(u, v) / W.at(u, v); });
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
    Plane<float> SY = filledPlane(roi, 0.0f), SU = filledPlane(roi, 0.0f), SV = filledPlane(roi, 0.0f);
    Plane<float> WY = filledPlane(roi, 1e-7f), WUV = filledPlane(roi, 1e-7f);
    forRoiRows(roi, [&](int v) {
        float *sy = SY.row(v), *su = SU.row(v), *sv = SV.row(v), *wy = WY.row(v), *wuv = WUV.row(v);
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
            if (o.passes(0))
                for (int u = 0; u < roi.width; ++u) {
                    const int M = tk.luma[absDiff(iy[u], refY[u])];
                    wy[u] += static_cast<float>(M);
                    sy[u] += static_cast<float>(M * iy[u]);
                }
            if (o.passes(1))
                for (int u = 0; u < roi.width; ++u) {
                    int M = tk.lumaOfChroma[absDiff(iy[u], refY[u])];
                    M = std::min<int>(M, tk.chroma[absDiff(iu[u], refU[u])]);
                    M = std::min<int>(M, tk.chroma[absDiff(iv[u], refV[u])]);
                    wuv[u] += static_cast<float>(M);
                    su[u] += static_cast<float>(M * iu[u]);
                    sv[u] += static_cast<float>(M * iv[u]);
                }
        }
    });
    writeOutput(dst.plane[0], dst.step, roi, includeCentre, WY,
                [&](int u, int v) { return SY.at(u, v) / WY.at(u, v); });
    writeOutput(dst.plane[1], dst.step, roi, includeCentre, WUV,
                [&](int u, int v) { return SU.at(u, v) * (1.0f / WUV.at(u, v)); });
    writeOutput(dst.plane[2], dst.step, roi, includeCentre, WUV,
                [&](int u, int v) { return SV.at(u, v) * (1.0f / WUV.at(u, v)); });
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
    Plane<float> S[3] = {filledPlane(roi, 0.0f), filledPlane(roi, 0.0f), filledPlane(roi, 0.0f)};
    Plane<float> W = filledPlane(roi, 1e-11f);
    forRoiRows(roi, [&](int v) {
        float* s0 = S[0].row(v);
        float* s1 = S[1].row(v);
        float* s2 = S[2].row(v);
        float* w = W.row(v);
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
            for (int u = 0; u < roi.width; ++u) {
                int M = q0[absDiff(i0[u], r0[u])];
                M = std::min<int>(M, q1[absDiff(i1[u], r1[u])]);
                M = std::min<int>(M, q2[absDiff(i2[u], r2[u])]);
                w[u] += static_cast<float>(M);
                s0[u] += static_cast<float>(M * i0[u]);
                s1[u] += static_cast<float>(M * i1[u]);
                s2[u] += static_cast<float>(M * i2[u]);
            }
        }
    });
    for (int c = 0; c < 3; ++c) {
        const Plane<float>& Sc = S[c];
        writeOutput(dst.plane[c], dst.step, roi, includeCentre, W,
                    [&](int u, int v) { return Sc.at(u, v) * (1.0f / W.at(u, v)); });
    }
    return 1;
}

}  // namespace kp
