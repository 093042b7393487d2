/*
 * Replaces the roi pixels of a plane or plane set with weighted means of nearby samples from one
 * or more images. The three entries share one route: check that the region fits, build the range
 * curves and the offset list, accumulate weights and weighted samples, then hand the quotients to
 * writeOutput. Accumulation takes one offset at a time along a whole output row, and large regions
 * spread the rows over OpenMP threads. Until writeOutput runs, dst is read as the reference and
 * not written; the sums sit in roi-sized planes indexed from the roi's corner.
 */
#include "kplib/src/sn_smoothing_32f.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kplib/src/row_access.h"
#include "kplib/src/similarity_walk.h"
#include "kplib/src/susan_tables.h"
#include "platform/zvp_lut.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

// Level k pairs with curve value k; the thirteenth level is set in the constructor. With t = 10
// the levels run 0, 1.5, 2.5, 5, 10 and on to 50, so a difference of 10 weighs 0.36788 and one of
// 7.5, halfway between 5 and 10, about 0.573.
constexpr float kBaseLevels[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kCurveValues[13] = {1.0f,      0.97775f,  0.93941f,    0.7788f,     0.36788f,    0.20961f,  0.1054f,
                                    0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-20f};
// In exclude-centre mode a weight sum has to exceed this for the mean to be used. Seven one-plane
// samples at 5t with spatial weight 1 reach 9.7e-11 and fall back to the median; eight reach
// 1.1e-10 and pass.
constexpr float kExcludedFloor = 1e-10f;

// v counts from the top of the roi. Bodies may run at the same time for different v, so each must
// write just its own row, and no exception may leave the parallel region; the work planes are
// therefore allocated outside it.
template <class Body>
void forRoiRows(const Rect& roi, Body body)
{
#pragma omp parallel for schedule(static) if (isLargeWork(roi.width, roi.height))
    for (int v = 0; v < roi.height; ++v)
        body(v);
}

// Row v of the roi-sized planes, and the image rows the offsets read.
inline const float* shifted(const float* row0, int x) { return row0 + x; }

// 3x3 median of the plane's values around (x, y), each first rounded to 16
// bits (nearest, halves to even, saturated).
float roundedMedian3x3(const float* plane, int step, int x, int y)
{
    short v[9];
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const float* row = rowAt(plane, step, y + dy);
        for (int dx = -1; dx <= 1; ++dx)
            v[k++] = zvp::cvt32f16s(row[x + dx]);
    }
    std::nth_element(v, v + 4, v + 9);
    return v[4];
}

// dst roi = quotient where taken, else kept (include-centre) or the median
// (exclude-centre). The results are gathered first: the medians read the
// neighbours' values from before the call.
template <class Quotient, class Taken>
void writeOutput(float* plane, int step, const Rect& roi, int includeCentre, Quotient quotient, Taken taken)
{
    Plane<float> out(roi.width, roi.height);
    forRoiRows(roi, [&](int v) {
        const int y = roi.y + v;
        const float* in = rowAt(plane, step, y) + roi.x;
        float* o = out.row(v);
        // quotient is called where taken holds and nowhere else, which keeps a weight sum of 0 out
        // of the divisions.
        for (int u = 0; u < roi.width; ++u)
            o[u] = taken(u, v) ? quotient(u, v)
                               : (includeCentre ? in[u] : roundedMedian3x3(plane, step, roi.x + u, y));
    });
    forRoiRows(roi, [&](int v) {
        std::copy(out.row(v), out.row(v) + roi.width, rowAt(plane, step, roi.y + v) + roi.x);
    });
}

}  // namespace

RangeCurve32f::RangeCurve32f(float t)
{
    for (int k = 0; k < 12; ++k)
        levels_[k] = t * kBaseLevels[k];
    levels_[12] = 1e20f;
}

float RangeCurve32f::operator()(float d) const { return zvp::lutLinearValue(d, levels_, kCurveValues, 13); }

int snSmoothing_32fFn(const Plane<float>* const* images, int n, Plane<float>& dst, const Rect& roi,
                      const float* weights, int includeCentre, float t, float sigma)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius(sigma)))
        return 0;
    const RangeCurve32f g(t);
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, &sigma, 1, SpatialPrecision::Single);
    constexpr float kStart = 1e-20f;
    Plane<float> S(roi.width, roi.height), W(roi.width, roi.height);
    forRoiRows(roi, [&](int v) {
        float* s = S.row(v);
        float* w = W.row(v);
        std::fill(s, s + roi.width, kStart);
        std::fill(w, w + roi.width, kStart);
        const float* ref = dst.row(roi.y + v) + roi.x;
        for (const SimilarityOffset& o : offsets) {
            if (!o.passes(0))
                continue;
            const float ws = o.weight[0];
            // The fit check is given dst's size alone, so the images must be at least that large
            // for these shifted reads to stay inside.
            const float* img = shifted(images[o.image]->row(roi.y + v + o.dy), roi.x + o.dx);
            for (int u = 0; u < roi.width; ++u) {
                // With t = 10, a reference of 100 and unit spatial weights, a sample of 110 weighs
                // 0.36788; together with a centre sample of 100 the mean is 140.47 / 1.36788 =
                // 102.69.
                const float G = g(std::fabs(img[u] - ref[u])) * ws;
                w[u] = w[u] + G;
                s[u] = s[u] + G * img[u];
            }
        }
    });
    const float floor = includeCentre ? kStart : kExcludedFloor;
    writeOutput(
        dst.data, dst.step, roi, includeCentre, [&](int u, int v) { return S.at(u, v) / W.at(u, v); },
        [&](int u, int v) { return W.at(u, v) > floor; });
    return 1;
}

int snSmoothing_32fYUVFn(const PlaneSet3<float>* const* images, int n, PlaneSet3<float>& dst, const Rect& roi,
                         const float t[2], const float sigma[2], const float* weights, int includeCentre)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius_n(sigma, 2)))
        return 0;
    const RangeCurve32f gY(t[0]), gC(t[1]);
    const RangeCurve32f& gLumaOfChroma = sigma[0] > sigma[1] ? gY : gC;
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, sigma, 2, SpatialPrecision::Single);
    Plane<float> SY(roi.width, roi.height), SU(roi.width, roi.height), SV(roi.width, roi.height);
    // U and V share one weight sum, because a sample's chroma weight is a single product; both
    // channels are therefore averaged or fall back together.
    Plane<float> WY(roi.width, roi.height), WUV(roi.width, roi.height);
    forRoiRows(roi, [&](int v) {
        float *sy = SY.row(v), *su = SU.row(v), *sv = SV.row(v), *wy = WY.row(v), *wuv = WUV.row(v);
        for (float* p : {sy, su, sv, wy, wuv})
            std::fill(p, p + roi.width, 0.0f);
        const int y = roi.y + v;
        const float* refY = dst.row(0, y) + roi.x;
        const float* refU = dst.row(1, y) + roi.x;
        const float* refV = dst.row(2, y) + roi.x;
        for (const SimilarityOffset& o : offsets) {
            const PlaneSet3<float>& im = *images[o.image];
            const int x = roi.x + o.dx;
            const float* iy = shifted(im.row(0, y + o.dy), x);
            const float* iu = shifted(im.row(1, y + o.dy), x);
            const float* iv = shifted(im.row(2, y + o.dy), x);
            const float wL = o.weight[0], wC = o.weight[1];
            const bool luma = o.passes(0), chroma = o.passes(1);
            for (int u = 0; u < roi.width; ++u) {
                const float d = std::fabs(iy[u] - refY[u]);
                if (luma) {
                    const float G = gY(d) * wL;
                    wy[u] = wy[u] + G;
                    sy[u] = sy[u] + G * iy[u];
                }
                if (chroma) {
                    // wC enters with all three factors, so a sample equal to the reference weighs
                    // 0.125 when wC = 0.5.
                    float G = gLumaOfChroma(d) * wC;
                    float G2 = gC(std::fabs(iu[u] - refU[u])) * wC;
                    G = G * G2;
                    G2 = gC(std::fabs(iv[u] - refV[u])) * wC;
                    G = G * G2;
                    wuv[u] = wuv[u] + G;
                    su[u] = su[u] + G * iu[u];
                    sv[u] = sv[u] + G * iv[u];
                }
            }
        }
    });
    const float floor = includeCentre ? 0.0f : kExcludedFloor;
    const auto lumaTaken = [&](int u, int v) { return WY.at(u, v) > floor; };
    const auto chromaTaken = [&](int u, int v) { return WUV.at(u, v) > floor; };
    writeOutput(
        dst.plane[0], dst.step, roi, includeCentre, [&](int u, int v) { return SY.at(u, v) / WY.at(u, v); },
        lumaTaken);
    for (int k = 1; k < 3; ++k) {
        const Plane<float>& S = k == 1 ? SU : SV;
        // Multiplying by the reciprocal can round differently from the direct division used for
        // luma, so swapping one form for the other can change the last bit.
        writeOutput(
            dst.plane[k], dst.step, roi, includeCentre,
            [&](int u, int v) { return S.at(u, v) * (1.0f / WUV.at(u, v)); }, chromaTaken);
    }
    return 1;
}

int snSmoothing_32fRGBFn(const PlaneSet3<float>* const* images, int n, PlaneSet3<float>& dst, const Rect& roi,
                         const float t[3], const float sigma[3], const float* weights, int includeCentre)
{
    if (!similarityRegionFits(n, roi, dst.width, dst.height, susan_mask_radius_n(sigma, 3)))
        return 0;
    const RangeCurve32f g[3] = {RangeCurve32f(t[0]), RangeCurve32f(t[1]), RangeCurve32f(t[2])};
    const std::vector<SimilarityOffset> offsets =
        similarityOffsets(n, weights, includeCentre, sigma, 3, SpatialPrecision::Double);
    // W starts here while the S planes start at 0, so the start value stays in the divisor: it
    // vanishes in a sum near 1, but weights adding up to 1e-9 yield about 0.99 of the mean.
    constexpr float kStart = 1e-11f;
    Plane<float> S[3] = {Plane<float>(roi.width, roi.height), Plane<float>(roi.width, roi.height),
                         Plane<float>(roi.width, roi.height)};
    Plane<float> W(roi.width, roi.height);
    forRoiRows(roi, [&](int v) {
        float* s[3] = {S[0].row(v), S[1].row(v), S[2].row(v)};
        float* w = W.row(v);
        for (float* p : s)
            std::fill(p, p + roi.width, 0.0f);
        std::fill(w, w + roi.width, kStart);
        const int y = roi.y + v;
        const float* ref[3] = {dst.row(0, y) + roi.x, dst.row(1, y) + roi.x, dst.row(2, y) + roi.x};
        for (const SimilarityOffset& o : offsets) {
            const PlaneSet3<float>& im = *images[o.image];
            const float* src[3];
            for (int c = 0; c < 3; ++c)
                src[c] = shifted(im.row(c, y + o.dy), roi.x + o.dx);
            for (int u = 0; u < roi.width; ++u) {
                // There is no passes() test here, so the whole offset list contributes.
                // Differences equal to t in all three channels with unit spatial weights give
                // 0.36788 cubed, about 0.0498.
                float G = g[0](std::fabs(src[0][u] - ref[0][u])) * o.weight[0];
                float G2 = g[1](std::fabs(src[1][u] - ref[1][u])) * o.weight[1];
                G = G * G2;
                G2 = g[2](std::fabs(src[2][u] - ref[2][u])) * o.weight[2];
                G = G * G2;
                w[u] = w[u] + G;
                for (int c = 0; c < 3; ++c)
                    s[c][u] = s[c][u] + G * src[c][u];
            }
        }
    });
    const float floor = includeCentre ? kStart : kExcludedFloor;
    // The sums are complete before the first channel is written, so the channel order does not
    // matter. W is shared, so a pixel is averaged or falls back in all three channels at once.
    for (int c = 0; c < 3; ++c) {
        const Plane<float>& Sc = S[c];
        writeOutput(
            dst.plane[c], dst.step, roi, includeCentre,
            [&](int u, int v) { return Sc.at(u, v) * (1.0f / W.at(u, v)); },
            [&](int u, int v) { return W.at(u, v) > floor; });
    }
    return 1;
}

}  // namespace kp
