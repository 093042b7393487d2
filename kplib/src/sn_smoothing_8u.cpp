#include "kplib/src/sn_smoothing_8u.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <omp.h>

#include "kplib/src/row_access.h"
#include "kplib/src/similarity_walk.h"
#include "kplib/src/susan_tables.h"
#include "platform/zvp_convert.h"

namespace kp {
namespace {

using ByteTable = std::array<std::uint8_t, 256>;

// Floats of a row's scratch: `rows` float rows of the roi's width and two
// byte rows of it, rounded up to whole floats. In 64 bits: five or six rows
// of a roi past INT_MAX / 6 pixels wide leave the int range.
std::size_t scratchFloats(const Rect& roi, int rows)
{
    const std::size_t len = static_cast<std::size_t>(roi.width);
    return rows * len + 2 * ((len + 3) / 4);
}

// Runs body(v, scratch) over the roi rows in parallel; scratch is
// `floatsPerRow` floats private to the calling thread (allocated up front,
// so nothing inside the parallel region can throw). Scratch that cannot be
// had throws MemoryException, as the work planes do.
template <class Body>
void forRoiRows(const Rect& roi, std::size_t floatsPerRow, Body body)
{
    const bool parallel = isLargeWork(roi.width, roi.height);
    const std::size_t threads = parallel ? static_cast<std::size_t>(omp_get_max_threads()) : 1;
    std::vector<float> scratch;
    try {
        if (floatsPerRow > scratch.max_size() / threads)
            throw MemoryException();
        scratch.resize(threads * floatsPerRow);
    } catch (const std::bad_alloc&) {
        throw MemoryException();
    }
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

// The byte weights of one row and offset are built in two sweeps: the
// absolute differences (maxima of several channels that share a table,
// since every table falls with the difference: min(q[a], q[b]) = q[max(a,
// b)]) in byte vectors, then one table look-up per sample. Look-ups are
// scalar (no byte shuffle below SSSE3), so the fewer the better.

// d[u] = |a[u] - b[u]|
inline void absDiffRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d, int n)
{
#pragma omp simd
    for (int u = 0; u < n; ++u)
        d[u] = static_cast<std::uint8_t>(std::max(a[u], b[u]) - std::min(a[u], b[u]));
}

// d[u] = max(d[u], |a[u] - b[u]|)
inline void maxAbsDiffRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d, int n)
{
#pragma omp simd
    for (int u = 0; u < n; ++u) {
        const std::uint8_t e = static_cast<std::uint8_t>(std::max(a[u], b[u]) - std::min(a[u], b[u]));
        d[u] = d[u] > e ? d[u] : e;
    }
}

// m[u] = q[d[u]]
inline void lookupRow(const std::uint8_t* q, const std::uint8_t* d, std::uint8_t* m, int n)
{
    for (int u = 0; u < n; ++u)
        m[u] = q[d[u]];
}

// m[u] = min(m[u], q[d[u]])
inline void lookupMinRow(const std::uint8_t* q, const std::uint8_t* d, std::uint8_t* m, int n)
{
    for (int u = 0; u < n; ++u)
        m[u] = std::min(m[u], q[d[u]]);
}

// Byte weights m of up to three channels, each with its table: channels
// with the same table (the same pointer: see sharedTables) share one look-up
// of their largest difference.
struct ChannelRows {
    const std::uint8_t* img[3];
    const std::uint8_t* ref[3];
    const std::uint8_t* table[3];
};
inline void minWeightRow(const ChannelRows& c, int channels, std::uint8_t* d, std::uint8_t* m, int n)
{
    bool done[3] = {false, false, false};
    bool first = true;
    for (int a = 0; a < channels; ++a) {
        if (done[a])
            continue;
        absDiffRow(c.img[a], c.ref[a], d, n);
        for (int b = a + 1; b < channels; ++b)
            if (c.table[b] == c.table[a]) {
                maxAbsDiffRow(c.img[b], c.ref[b], d, n);
                done[b] = true;
            }
        if (first)
            lookupRow(c.table[a], d, m, n);
        else
            lookupMinRow(c.table[a], d, m, n);
        first = false;
    }
}

// The tables of one offset as pointers, equal tables as one pointer.
std::array<const std::uint8_t*, 3> sharedTables(const ByteTable& a, const ByteTable& b, const ByteTable& c)
{
    std::array<const std::uint8_t*, 3> t = {a.data(), b.data(), c.data()};
    if (b == a)
        t[1] = t[0];
    if (c == a)
        t[2] = t[0];
    else if (c == b)
        t[2] = t[1];
    return t;
}

// w += m and s_c += m * img_c over a row, for 1 to 3 channels. A product
// of two bytes fits 16 bits, which keeps the multiplies in 16-bit lanes
// (SSE2 has no 32-bit multiply); the float sums are those of the plain
// int products.
template <int Channels>
inline void accumulateRow(const std::uint8_t* m, const std::uint8_t* const* img, float* w, float* const* s, int n)
{
    const std::uint8_t* i0 = img[0];
    const std::uint8_t* i1 = img[Channels > 1 ? 1 : 0];
    const std::uint8_t* i2 = img[Channels > 2 ? 2 : 0];
    float* s0 = s[0];
    float* s1 = s[Channels > 1 ? 1 : 0];
    float* s2 = s[Channels > 2 ? 2 : 0];
#pragma omp simd
    for (int u = 0; u < n; ++u) {
        const std::uint16_t mu = m[u];
        w[u] += static_cast<float>(mu);
        s0[u] += static_cast<float>(static_cast<std::uint16_t>(mu * i0[u]));
        if (Channels > 1)
            s1[u] += static_cast<float>(static_cast<std::uint16_t>(mu * i1[u]));
        if (Channels > 2)
            s2[u] += static_cast<float>(static_cast<std::uint16_t>(mu * i2[u]));
    }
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

// One output row: the rounded mean where a byte weight counted (W >= 1),
// else the value kept (include-centre) or the 3x3 median (exclude-centre).
// The means are taken over the whole row in vectors (s / w, or s * (1 / w)
// where the caller's arithmetic is that), then the few fallbacks patched.
// `mean` is a row of scratch.
template <bool Reciprocal>
inline void outputRow(const float* s, const float* w, const std::uint8_t* plane, int step, int x0, int y,
                      int includeCentre, float* mean, std::uint8_t* o, int n)
{
#pragma omp simd
    for (int u = 0; u < n; ++u)
        mean[u] = Reciprocal ? s[u] * (1.0f / w[u]) : s[u] / w[u];
    zvp::convert_32f8u(mean, 0, o, 0, zvp::Size{n, 1});
    for (int u = 0; u < n; ++u)
        if (!(w[u] >= 1.0f))
            o[u] = includeCentre ? rowAt(plane, step, y)[x0 + u] : median3x3(plane, step, x0 + u, y);
}

// Results are gathered into roi-sized planes while dst is still read (the
// medians look at neighbours), then copied in.
void copyIntoRoi(const Plane<std::uint8_t>& out, std::uint8_t* plane, int step, const Rect& roi)
{
#pragma omp parallel for schedule(static) if (isLargeWork(roi.width, roi.height))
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
    const std::ptrdiff_t bytes = (std::ptrdiff_t{len} + 3) / 4;
    forRoiRows(roi, scratchFloats(roi, 3), [&](int v, float* scratch) {
        float* s = scratch;
        float* w = s + len;
        float* mean = w + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(mean + len);
        std::uint8_t* d = reinterpret_cast<std::uint8_t*>(mean + len + bytes);
        std::fill(s, s + len, 0.0f);
        std::fill(w, w + len, 1e-12f);
        const int y = roi.y + v;
        const std::uint8_t* ref = dst.row(y) + roi.x;
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            const SimilarityOffset& o = offsets[k];
            const std::uint8_t* img = images[o.image]->row(y + o.dy) + roi.x + o.dx;
            absDiffRow(img, ref, d, len);
            lookupRow(q[k].data(), d, m, len);
            accumulateRow<1>(m, &img, w, &s, len);
        }
        outputRow<false>(s, w, dst.data, dst.step, roi.x, y, includeCentre, mean, out.row(v), len);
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
    std::vector<std::array<const std::uint8_t*, 3>> chromaTables;
    for (const Tables& tk : q)
        chromaTables.push_back(sharedTables(tk.lumaOfChroma, tk.chroma, tk.chroma));
    Plane<std::uint8_t> out[3] = {Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height)};
    const int len = roi.width;
    const std::ptrdiff_t bytes = (std::ptrdiff_t{len} + 3) / 4;
    forRoiRows(roi, scratchFloats(roi, 6), [&](int v, float* scratch) {
        float *sy = scratch, *su = sy + len, *sv = su + len, *wy = sv + len, *wuv = wy + len, *mean = wuv + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(mean + len);
        std::uint8_t* d = reinterpret_cast<std::uint8_t*>(mean + len + bytes);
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
                absDiffRow(iy, refY, d, len);
                lookupRow(tk.luma.data(), d, m, len);
                accumulateRow<1>(m, &iy, wy, &sy, len);
            }
            if (o.passes(1)) {
                const std::array<const std::uint8_t*, 3>& tc = chromaTables[k];
                const ChannelRows c{{iy, iu, iv}, {refY, refU, refV}, {tc[0], tc[1], tc[2]}};
                minWeightRow(c, 3, d, m, len);
                const std::uint8_t* img[2] = {iu, iv};
                float* sums[2] = {su, sv};
                accumulateRow<2>(m, img, wuv, sums, len);
            }
        }
        outputRow<false>(sy, wy, dst.plane[0], dst.step, roi.x, y, includeCentre, mean, out[0].row(v), len);
        outputRow<true>(su, wuv, dst.plane[1], dst.step, roi.x, y, includeCentre, mean, out[1].row(v), len);
        outputRow<true>(sv, wuv, dst.plane[2], dst.step, roi.x, y, includeCentre, mean, out[2].row(v), len);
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
    std::vector<std::array<const std::uint8_t*, 3>> tables;
    for (const std::array<ByteTable, 3>& tk : q)
        tables.push_back(sharedTables(tk[0], tk[1], tk[2]));
    Plane<std::uint8_t> out[3] = {Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height),
                                  Plane<std::uint8_t>(roi.width, roi.height)};
    const int len = roi.width;
    const std::ptrdiff_t bytes = (std::ptrdiff_t{len} + 3) / 4;
    forRoiRows(roi, scratchFloats(roi, 5), [&](int v, float* scratch) {
        float *s0 = scratch, *s1 = s0 + len, *s2 = s1 + len, *w = s2 + len, *mean = w + len;
        std::uint8_t* m = reinterpret_cast<std::uint8_t*>(mean + len);
        std::uint8_t* d = reinterpret_cast<std::uint8_t*>(mean + len + bytes);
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
            const ChannelRows c{{i0, i1, i2}, {r0, r1, r2}, {tables[k][0], tables[k][1], tables[k][2]}};
            minWeightRow(c, 3, d, m, len);
            const std::uint8_t* img[3] = {i0, i1, i2};
            float* sums[3] = {s0, s1, s2};
            accumulateRow<3>(m, img, w, sums, len);
        }
        float* s[3] = {s0, s1, s2};
        for (int c = 0; c < 3; ++c)
            outputRow<true>(s[c], w, dst.plane[c], dst.step, roi.x, y, includeCentre, mean, out[c].row(v), len);
    });
    for (int c = 0; c < 3; ++c)
        copyIntoRoi(out[c], dst.plane[c], dst.step, roi);
    return 1;
}

}  // namespace kp
