#include "zvutils/zvautolevel.h"

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace {

unsigned char* rowOf(unsigned char* base, int step, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

// Pixels of RGB rows are addressed with 64-bit offsets (here and in the row
// loops below): 3 * x leaves the int range in rows past INT_MAX / 3 pixels.
using Offset = std::ptrdiff_t;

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
    void applyRow(unsigned char* p, int n) const
    {
        for (int x = 0; x < n; ++x) p[x] = v[p[x]];
    }
    void apply(unsigned char* data, int step, Offset bytesPerRow, int height) const
    {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < height; ++y) {
            unsigned char* p = rowOf(data, step, y);
            for (Offset x = 0; x < bytesPerRow; ++x) p[x] = v[p[x]];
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
        for (Offset x = 0; x < width; ++x) {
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

// Sums of max(P - 128, 0) and of max(128 - P, 0) over a row.
struct Excursion {
    std::int64_t above = 0, below = 0;
};

Excursion excursionRow(const unsigned char* p, int width)
{
    Excursion e;
    for (int x = 0; x < width; ++x) {
        const int v = p[x] - 128;
        e.above += v > 0 ? v : 0;
        e.below += v < 0 ? -v : 0;
    }
    return e;
}

// The same over a plane.
void excursionSums(const unsigned char* plane, int step, int width, int height, double* above, double* below)
{
    std::int64_t up = 0, down = 0;
#pragma omp parallel for schedule(static) reduction(+ : up, down)
    for (int y = 0; y < height; ++y) {
        const Excursion e = excursionRow(plane + static_cast<std::ptrdiff_t>(y) * step, width);
        up += e.above;
        down += e.below;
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

// G, (B - G) / 2 + 128, (R - G) / 2 + 128 of one row, the halving truncating
// toward zero.
void rgbToGDbDrRow(const unsigned char* rgb, unsigned char* p0, unsigned char* p1, unsigned char* p2, int width)
{
    for (Offset x = 0; x < width; ++x) {
        const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        p0[x] = static_cast<unsigned char>(g);
        p1[x] = static_cast<unsigned char>((b - g) / 2 + 128);
        p2[x] = static_cast<unsigned char>((r - g) / 2 + 128);
    }
}

void greyRow(const unsigned char* plane, unsigned char* rgb, int width)
{
    for (Offset x = 0; x < width; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = plane[x];
}

// The three plane rows of every thread of a parallel loop over image rows.
// The loop must run on at most threads() threads; the rows are allocated up
// front, so a failure (std::bad_alloc) comes before the image is touched.
class PlaneRows {
public:
    explicit PlaneRows(int width)
        : width_(static_cast<std::size_t>(width)), threads_(omp_get_max_threads() > 0 ? omp_get_max_threads() : 1),
          bytes_(3 * width_ * static_cast<std::size_t>(threads_))
    {
    }
    int threads() const { return threads_; }
    unsigned char* plane(int thread, int p)
    {
        return &bytes_[(3 * static_cast<std::size_t>(thread) + static_cast<std::size_t>(p)) * width_];
    }

private:
    std::size_t width_;
    int threads_;
    std::vector<unsigned char> bytes_;
};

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
    table.apply(rgb, step, 3 * Offset{width}, height);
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
            for (Offset x = 0; x < width; ++x) {
                const unsigned char v = p[3 * x + c];
                p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
            }
        }
    }
    if (target > 1) zvBrightnessAutoLevel(rgb, step, width, height, static_cast<float>(target));
    return 1;
}

// The view is made row by row: each row's planes are computed into a small
// per-thread buffer, so no image-sized work planes are needed. An auto level
// first gathers the planes' statistics in a pass of its own.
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

    const auto split = kind == ViewPlanes::YCbCr ? zvp::rgbToYCbCrRow_8u : rgbToGDbDrRow;
    PlaneRows rows(width);
    const int shown = mode >= 3 ? mode - 2 : 0;  // the plane shown as grey in modes 1, 3 and 4

    // Statistics of the chroma auto level: the excursions above 128 of both
    // chroma planes (mode 2), or above and below 128 of the shown plane.
    ByteTable stretch(8, 0);
    bool stretched = false;
    if (autoLevel && mode >= 2) {
        std::int64_t first = 0, second = 0;
#pragma omp parallel for num_threads(rows.threads()) schedule(static) reduction(+ : first, second)
        for (int y = 0; y < height; ++y) {
            const int t = omp_get_thread_num();
            split(rowOf(rgb, step, y), rows.plane(t, 0), rows.plane(t, 1), rows.plane(t, 2), width);
            std::int64_t a = 0, b = 0;
            if (mode == 2) {
                a = excursionRow(rows.plane(t, 1), width).above;
                b = excursionRow(rows.plane(t, 2), width).above;
            } else {
                const Excursion e = excursionRow(rows.plane(t, shown), width);
                a = e.above;
                b = e.below;
            }
            first += a;
            second += b;
        }
        const double dev = static_cast<double>(first > second ? first : second) / pixelCount(width, height);
        stretched = chromaTable(dev, target, &stretch);
    }

#pragma omp parallel for num_threads(rows.threads()) schedule(static)
    for (int y = 0; y < height; ++y) {
        const int t = omp_get_thread_num();
        unsigned char* image = rowOf(rgb, step, y);
        unsigned char* p0 = rows.plane(t, 0);
        unsigned char* p1 = rows.plane(t, 1);
        unsigned char* p2 = rows.plane(t, 2);
        split(image, p0, p1, p2, width);
        if (mode == 2) {
            std::memset(p0, 128, static_cast<std::size_t>(width));
            if (stretched) {
                stretch.applyRow(p1, width);
                stretch.applyRow(p2, width);
            }
            zvp::yCbCrToRgbRow_8u(p0, p1, p2, image, width);
        } else {
            unsigned char* plane = rows.plane(t, shown);
            if (stretched) stretch.applyRow(plane, width);
            greyRow(plane, image, width);
        }
    }
    if (mode == 1 && autoLevel) zvBrightnessAutoLevel(rgb, step, width, height, static_cast<float>(target));
    return 1;
}
