#include "kplib/src/host_edge_entries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kplib/src/enh_edge.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/oriented_band_filters.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/sn_smoothing_32f.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

// In 64 bits: a width near INT_MIN (or a region near INT_MAX) wrapped the
// differences past the check.
bool marginFits(int width, int height, int x, int y, int roiW, int roiH, int m)
{
    using Wide = std::int64_t;
    return roiW >= 0 && roiH >= 0 && x >= m && y >= m && Wide{width} - x - roiW >= m && Wide{height} - y - roiH >= m;
}

// Context the tile filter can draw on past the image's edge: its low-pass
// splits and oriented kernels reach less than this many pixels, and beyond
// the edge the window only repeats the edge pixels, so a tile reaching
// further out gives the same written pixels when clipped here.
constexpr int kTileContext = 64;

// The length of a tile at `pos` (0 .. total) clipped to the image plus the
// context above; shorter tiles keep their length.
int clippedTileLength(int pos, int length, int total)
{
    return static_cast<int>(std::min<std::int64_t>(length, std::int64_t{total} - pos + kTileContext));
}

// Sample (i, j) of row-packed host rows `width` samples apart.
template <class T>
T* hostRow(void* base, int width, int row)
{
    return static_cast<T*>(base) + static_cast<std::ptrdiff_t>(row) * width;
}

// P = the padded host region (8-bit samples times `scale`).
void readRegion(int is16, void* region, int width, int scale, Plane<short>& P)
{
    for (int y = 0; y < P.height; ++y) {
        short* p = P.row(y);
        if (is16) {
            const short* h = hostRow<short>(region, width, y);
            std::copy(h, h + P.width, p);
        } else {
            const std::uint8_t* h = hostRow<std::uint8_t>(region, width, y);
            for (int x = 0; x < P.width; ++x)
                p[x] = static_cast<short>(h[x] * scale);
        }
    }
}

// Writes the inner roi of P (offset m) back: 16-bit as it is, 8-bit divided
// by 2^shift (nearest, halves to even) and saturated to 0..255.
void writeRegion(int is16, const Plane<short>& P, int m, int roiW, int roiH, void* region, int width, int shift)
{
    for (int y = 0; y < roiH; ++y) {
        const short* p = P.row(y + m) + m;
        if (is16) {
            short* h = hostRow<short>(region, width, y + m) + m;
            std::copy(p, p + roiW, h);
        } else {
            std::uint8_t* h = hostRow<std::uint8_t>(region, width, y + m) + m;
            for (int x = 0; x < roiW; ++x)
                h[x] = zvp::scaledResult32<std::uint8_t>(p[x], shift);
        }
    }
}

void enhanceEdges(Plane<short>& P, const float sigma[2], float boost)
{
    Plane<float> A, B;
    convertPlane_16s32f(P, A);
    EnhEdge enhancer(0.75f * sigma[0], 0.75f * sigma[1], 0.05f, 1.0, 1.0);
    enhancer.boost = boost;
    enhancer.base = 1.0f;
    enhancer.process(A, B);
    convertPlane_32f16s(B, P);
}

}  // namespace

int edgeDenoiseHost_C1(int is16, void* samples, int pixelStride, int rowStride, int width, int height,
                       int medianType, const float a[3], const float c[3], float smooth, float smoothSigma,
                       float blend3, float keep)
{
    // An image of no rows or no columns has nothing to read or write, and
    // the smoothing's inset (width - 12) of its other side near INT_MIN would
    // not be an int.
    if (width == 0 || height == 0)
        return 1;
    const auto at = [&](int x, int y) { return static_cast<std::ptrdiff_t>(y) * rowStride + std::ptrdiff_t{x} * pixelStride; };
    Plane<short> P(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (is16) {
                const unsigned short v = static_cast<const unsigned short*>(samples)[at(x, y)];
                P.at(x, y) = static_cast<short>(std::min<unsigned>(v, 32767));
            } else {
                P.at(x, y) = static_cast<short>(static_cast<const std::uint8_t*>(samples)[at(x, y)] << 7);
            }
        }
    if (medianType > 0)
        medianByType_16s(P, std::min(medianType, 4));
    // Compared in single precision, so that a smooth of 0.2 (a float just
    // above the double 0.2) does not smooth.
    if (smooth > 0.2f) {
        Plane<float> F, G;
        convertPlane_16s32f(P, F);
        copyPlane_32f(F, G);
        const Plane<float>* images[1] = {&G};
        const float one[1] = {1.0f};
        snSmoothing_32fFn(images, 1, F, Rect{6, 6, width - 12, height - 12}, one, 0, smooth * 128.0f, smoothSigma);
        convertPlane_32f16s(F, P);
    }
    if (static_cast<double>(a[0]) > 0.1 || static_cast<double>(c[0]) > 1.01) {
        const float sigma[2] = {5.0f, 5.0f};
        zywledgeClip_16s_C1IR(P, sigma, 0, 4, 128.0f * a[0], 3.0f, c[0], 0.0f);
    }
    if (static_cast<double>(a[1]) > 0.1 || static_cast<double>(c[1]) > 1.01) {
        const float sigma[2] = {2.0f, 2.0f};
        zywledgeClip_16s_C1IR(P, sigma, 0, 4, 128.0f * a[1], 3.0f, c[1], 0.0f);
    }
    if (static_cast<double>(a[2]) > 0.01 || static_cast<double>(c[2]) > 1.01) {
        const float sigma[2] = {0.75f, 0.75f};
        const float gains[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
        zywledge_16s_C1IR(P, sigma, 0, gains, 8, 128.0f * a[2], c[2], blend3, 0.0f);
    }
    const float f = is16 ? 1.0f - keep : (1.0f - keep) * 0.0078125f;
    const float maxValue = is16 ? 32767.0f : 255.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::ptrdiff_t i = at(x, y);
            const float host = is16 ? static_cast<float>(static_cast<unsigned short*>(samples)[i])
                                    : static_cast<float>(static_cast<std::uint8_t*>(samples)[i]);
            const float v = host * keep + static_cast<float>(P.at(x, y)) * f;
            // A keep factor that is not a number (or infinite, against a
            // finite remainder) makes v NaN, which passes both limits: the
            // saturating conversion writes it as 0.
            const float out = v < 0.0f ? 0.0f : std::min(std::trunc(v), maxValue);
            if (is16)
                static_cast<unsigned short*>(samples)[i] = zvp::truncSaturate<unsigned short>(out);
            else
                static_cast<std::uint8_t*>(samples)[i] = zvp::truncSaturate<std::uint8_t>(out);
        }
    return 1;
}

int edgeDenoiseRoi_C1(int is16, void* region, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float sigma[2], int orientations, int useBlend, const float* gains,
                      float noise, float gain, float blend, float floor, float boost)
{
    constexpr int m = 8;
    if (!marginFits(width, height, x, y, roiW, roiH, m))
        return 0;
    Plane<short> P(roiW + 2 * m, roiH + 2 * m);
    readRegion(is16, region, width, 1, P);
    const int result = useBlend
                           ? zywledge_16s_C1IR(P, sigma, medianType, gains, orientations, noise, gain, blend, floor)
                           : zywledgeClip_16s_C1IR(P, sigma, medianType, orientations, noise, 3.0f, gain, floor);
    if (static_cast<double>(boost) > 1.1)
        enhanceEdges(P, sigma, boost);
    writeRegion(is16, P, m, roiW, roiH, region, width, 0);
    return result;
}

int bandDenoiseRoi_C1(int is16, void* region, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float noise[4], const float* k, const float* hi, int orientations,
                      int bands, float lo)
{
    constexpr int m = 12;
    if (!marginFits(width, height, x, y, roiW, roiH, m))
        return 0;
    Plane<short> P(roiW + 2 * m, roiH + 2 * m);
    readRegion(is16, region, width, 64, P);
    float levels[4];
    for (int b = 0; b < 4; ++b)
        levels[b] = is16 ? noise[b] : noise[b] * 64.0f;
    const int result = zywledgeBands_16s_C1IR(P, medianType, levels, k, hi, orientations, bands, lo);
    writeRegion(is16, P, m, roiW, roiH, region, width, 6);
    return result;
}

int bandDenoiseRoi_C3(int is16, void* image, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float noise[12], const float* k, const float* hi, int orientations,
                      int bands, float lo)
{
    constexpr int m = 12;
    if (!marginFits(width, height, x, y, roiW, roiH, m))
        return 0;
    PlaneSet3<short> P(roiW + 2 * m, roiH + 2 * m);
    const std::ptrdiff_t first = 3 * (static_cast<std::ptrdiff_t>(y - m) * width + (x - m));
    const std::ptrdiff_t rowSamples = 3 * static_cast<std::ptrdiff_t>(width);
    for (int r = 0; r < P.height; ++r)
        for (int c = 0; c < P.width; ++c)
            for (int k3 = 0; k3 < 3; ++k3) {
                const std::ptrdiff_t i = first + r * rowSamples + 3 * c + k3;
                P.row(k3, r)[c] = is16 ? static_cast<short*>(image)[i]
                                       : static_cast<short>(static_cast<std::uint8_t*>(image)[i] * 64);
            }
    float levels[12];
    for (int i = 0; i < 12; ++i)
        levels[i] = is16 ? noise[i] : noise[i] * 64.0f;
    const int result = zywledgeBands_16s_P3IR(P, medianType, levels, k, hi, orientations, bands, lo);
    for (int r = 0; r < roiH; ++r)
        for (int c = 0; c < roiW; ++c)
            for (int k3 = 0; k3 < 3; ++k3) {
                const std::ptrdiff_t i = first + (r + m) * rowSamples + 3 * (c + m) + k3;
                const short v = P.row(k3, r + m)[c + m];
                if (is16)
                    static_cast<short*>(image)[i] = v;
                else
                    static_cast<std::uint8_t*>(image)[i] = zvp::scaledResult32<std::uint8_t>(v, 6);
            }
    return result;
}

int bandDenoiseTile_AC4(int mode, const void* src, int srcRowBytes, int W, int H, int x, int y, int w, int h,
                        void* dst, int dstRowBytes, const float* noise, const float* k, const float* hi,
                        int orientations, int bands, float lo)
{
    constexpr int m = 20;
    if (x > W || y > H || (mode != 0 && mode != 1))
        return 0;
    // The destination takes nothing left of or above the image: such a tile
    // writes nothing, and its window corner (x - m) may lie past INT_MIN.
    if (x < 0 || y < 0)
        return 1;
    w = clippedTileLength(x, w, W);
    h = clippedTileLength(y, h, H);
    PlaneSet3<float> S(sideWithMargins(w, 2 * m), sideWithMargins(h, 2 * m));
    if (mode == 0) {
        Plane<std::uint8_t> scratch;
        argbToPlanes_8u32f_AC4P3(static_cast<const std::uint8_t*>(src), srcRowBytes, W, H, x - m, y - m, S, scratch);
    } else {
        Plane<unsigned short> scratch;
        argbToPlanes_16u32f_AC4P3(static_cast<const unsigned short*>(src), srcRowBytes, W, H, x - m, y - m, S,
                                  scratch);
    }
    zywldn4scale_32fRGB_P3IR(S, noise, k, hi, orientations, bands, lo);
    if (mode == 0) {
        Plane<std::uint8_t> scratch;
        planesToARGB_32f8u_P3AC4(S, m, m, static_cast<std::uint8_t*>(dst), dstRowBytes, W, H, x, y, w, h, scratch);
    } else {
        Plane<unsigned short> scratch;
        planesToARGB_32f16u_P3AC4(S, m, m, static_cast<unsigned short*>(dst), dstRowBytes, W, H, x, y, w, h,
                                  scratch);
    }
    return 1;
}

}  // namespace kp
