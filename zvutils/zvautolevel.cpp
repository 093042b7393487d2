#include "zvutils/zvautolevel.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace {

unsigned char* rowOf(unsigned char* base, int step, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

// v -> v * k / 8 (nearest, halves to even, saturated), then + offset
// (saturated), as a table applied to every byte.
struct ByteTable {
    std::uint8_t v[256];
    ByteTable(int k, int offset, int subtract = 0)
    {
        for (int i = 0; i < 256; ++i) {
            const int base = i > subtract ? i - subtract : 0;
            const int scaled = zvp::scaledResult32<std::uint8_t>(base * k, 3) + offset;
            v[i] = static_cast<std::uint8_t>(scaled < 255 ? scaled : 255);
        }
    }
    void apply(unsigned char* data, int step, int bytesPerRow, int height) const
    {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < height; ++y) {
            unsigned char* p = rowOf(data, step, y);
            for (int x = 0; x < bytesPerRow; ++x) p[x] = v[p[x]];
        }
    }
};

// Per-channel sums of an interleaved RGB image (exact integers).
void channelSums(const unsigned char* rgb, int step, int width, int height, double sums[3])
{
    std::int64_t r = 0, g = 0, b = 0;
#pragma omp parallel for schedule(static) reduction(+ : r, g, b)
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = rgb + static_cast<std::ptrdiff_t>(y) * step;
        std::int64_t rr = 0, gg = 0, bb = 0;
        for (int x = 0; x < width; ++x) {
            rr += p[3 * x];
            gg += p[3 * x + 1];
            bb += p[3 * x + 2];
        }
        r += rr;
        g += gg;
        b += bb;
    }
    sums[0] = static_cast<double>(r);
    sums[1] = static_cast<double>(g);
    sums[2] = static_cast<double>(b);
}

// Sums of max(P - 128, 0) and of max(128 - P, 0).
void excursionSums(const unsigned char* plane, int step, int width, int height, double* above, double* below)
{
    std::int64_t up = 0, down = 0;
#pragma omp parallel for schedule(static) reduction(+ : up, down)
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = plane + static_cast<std::ptrdiff_t>(y) * step;
        std::int64_t u = 0, d = 0;
        for (int x = 0; x < width; ++x) {
            const int v = p[x] - 128;
            u += v > 0 ? v : 0;
            d += v < 0 ? -v : 0;
        }
        up += u;
        down += d;
    }
    *above = static_cast<double>(up);
    *below = static_cast<double>(down);
}

double pixelCount(int width, int height) { return static_cast<double>(width) * static_cast<double>(height); }

// The stretch of the chroma auto level for a deviation dev; false when the
// gain is too small to bother.
bool chromaTable(double dev, int target, ByteTable* out)
{
    double l = target / (dev + 1.0);
    if (l > 4.0) l = 4.0;
    if (!(l > 1.12)) return false;
    int k = static_cast<int>(8.0 * l);
    if (k > 32) k = 32;
    *out = ByteTable(k, 0, 128 - 1024 / k);
    return true;
}

// Every pixel of the image takes the plane's value in all three channels.
void planeToGrey(const unsigned char* plane, int planeStep, unsigned char* rgb, int step, int width, int height)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = plane + static_cast<std::ptrdiff_t>(y) * planeStep;
        unsigned char* d = rowOf(rgb, step, y);
        for (int x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
}

// G, (B - G) / 2 + 128, (R - G) / 2 + 128, the halving truncating toward zero.
void rgbToGDbDr(const unsigned char* rgb, int step, unsigned char* const planes[3], int planeStep, int width,
                int height)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = rgb + static_cast<std::ptrdiff_t>(y) * step;
        unsigned char* p0 = rowOf(planes[0], planeStep, y);
        unsigned char* p1 = rowOf(planes[1], planeStep, y);
        unsigned char* p2 = rowOf(planes[2], planeStep, y);
        for (int x = 0; x < width; ++x) {
            const int r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
            p0[x] = static_cast<unsigned char>(g);
            p1[x] = static_cast<unsigned char>((b - g) / 2 + 128);
            p2[x] = static_cast<unsigned char>((r - g) / 2 + 128);
        }
    }
}

}  // namespace

int zvBrightnessAutoLevel(unsigned char* rgb, int step, int width, int height, float target)
{
    if (width <= 0 || height <= 0) return 1;
    double sums[3];
    channelSums(rgb, step, width, height, sums);
    const double n = pixelCount(width, height);
    double m = sums[0] / n;
    if (sums[1] / n > m) m = sums[1] / n;
    if (sums[2] / n > m) m = sums[2] / n;
    m += 0.0001;

    double g = target / m;
    int offset = 0;
    if (g > 4.0) {
        const double raw = (g - 4.0) * 42.0 * 0.25;
        offset = raw < 42.0 ? static_cast<int>(raw) : 42;
        g = 4.0;
    }
    if (!(g > 1.0)) return 1;
    const ByteTable table(static_cast<int>(8.0 * g), offset);
    table.apply(rgb, step, 3 * width, height);
    return 1;
}

int autoLevelChroma(unsigned char* plane, int step, int width, int height, int target)
{
    if (target < 1) return 0;
    if (width <= 0 || height <= 0) return 1;
    double above, below;
    excursionSums(plane, step, width, height, &above, &below);
    const double n = pixelCount(width, height);
    const double dev = (above > below ? above : below) / n;
    ByteTable table(8, 0);
    if (chromaTable(dev, target, &table)) table.apply(plane, step, width, height);
    return 1;
}

int autoLevelChromaPair(unsigned char* c1, unsigned char* c2, int step, int width, int height, int target)
{
    if (target < 1) return 0;
    if (width <= 0 || height <= 0) return 1;
    double above1, above2, unused;
    excursionSums(c1, step, width, height, &above1, &unused);
    excursionSums(c2, step, width, height, &above2, &unused);
    const double n = pixelCount(width, height);
    const double dev = (above1 > above2 ? above1 : above2) / n;
    ByteTable table(8, 0);
    if (chromaTable(dev, target, &table)) {
        table.apply(c1, step, width, height);
        table.apply(c2, step, width, height);
    }
    return 1;
}

int zvRGBAutoLevel(unsigned char* rgb, int step, int width, int height, int mode, int target)
{
    if (mode < 0 || mode > 3) return 0;
    if (mode > 0) {
        const int c = mode - 1;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < height; ++y) {
            unsigned char* p = rowOf(rgb, step, y);
            for (int x = 0; x < width; ++x) {
                const unsigned char v = p[3 * x + c];
                p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
            }
        }
    }
    if (target > 1) zvBrightnessAutoLevel(rgb, step, width, height, static_cast<float>(target));
    return 1;
}

int zvChannelViewAutoLevel(ViewPlanes kind, unsigned char* rgb, int step, int width, int height, int mode,
                           int target)
{
    if (mode < 0 || mode > 4) return 0;
    const bool autoLevel = target > 1;
    if (mode == 0) {
        if (autoLevel) zvBrightnessAutoLevel(rgb, step, width, height, static_cast<float>(target));
        return 1;
    }
    if (width <= 0 || height <= 0) return 1;

    // One work image holds the three planes one above the other, so they
    // share a row step; allocated before the image is touched, so a failure
    // leaves it as it was.
    if (height > std::numeric_limits<int>::max() / 3) throw zvcode::kImageAlloc;
    GIMG<unsigned char> work(width, 3 * height);
    const int planeStep = work.step;
    unsigned char* const planes[3] = {work.row(0), work.row(height), work.row(2 * height)};
    const zvp::Size size{width, height};
    if (kind == ViewPlanes::YCbCr)
        zvp::rgbToYCbCr_8u_C3P3(rgb, step, planes, planeStep, size);
    else
        rgbToGDbDr(rgb, step, planes, planeStep, width, height);

    switch (mode) {
    case 1:
        planeToGrey(planes[0], planeStep, rgb, step, width, height);
        if (autoLevel) zvBrightnessAutoLevel(rgb, step, width, height, static_cast<float>(target));
        break;
    case 2:
        zvp::set<unsigned char>(128, planes[0], planeStep, size);
        if (autoLevel) autoLevelChromaPair(planes[1], planes[2], planeStep, width, height, target);
        zvp::yCbCrToRgb_8u_P3C3(planes, planeStep, rgb, step, size);
        break;
    default:  // 3, 4
        if (autoLevel) autoLevelChroma(planes[mode - 2], planeStep, width, height, target);
        planeToGrey(planes[mode - 2], planeStep, rgb, step, width, height);
        break;
    }
    return 1;
}
