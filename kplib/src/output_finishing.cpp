#include "kplib/src/output_finishing.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "kplib/src/edge_entries.h"
#include "platform/zvp_round.h"
#include "platform/zvp_ycbcr.h"

namespace kp {

namespace {

struct Levels {
    int low;   // 0..49
    int high;  // 206..255
};

// Histogram rows or columns: clear of an 8-pixel border on large images.
void histogramSpan(int n, int& first, int& count)
{
    first = n > 32 ? 8 : 0;
    count = n > 32 ? n - 16 : n;
}

// The bins where the running sums from either end first exceed 0.5 % of the
// pixels, searched over 50 bins from each end.
Levels percentiles(const std::int64_t* bins)
{
    double total = 0.0;
    for (int k = 0; k < 256; ++k) total += static_cast<double>(bins[k]);
    const double t = 0.005 * total;
    Levels lv{49, 206};
    double run = 0.0;
    for (int k = 0; k < 50; ++k) {
        run += static_cast<double>(bins[k]);
        if (run > t) {
            lv.low = k;
            break;
        }
    }
    run = 0.0;
    for (int k = 0; k < 50; ++k) {
        run += static_cast<double>(bins[255 - k]);
        if (run > t) {
            lv.high = 255 - k;
            break;
        }
    }
    return lv;
}

int stretchGain(float stretch, int span)
{
    const float g = 32640.0f / (255.0f - stretch * static_cast<float>(span));
    return std::min(255, static_cast<int>(g));
}

struct Stretch {
    int sub = 0;
    int gain = 128;  // in units of 1/128
};

void applyStretch(unsigned char* image, int stride, int width, int height, const Stretch (&ch)[3])
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* p = image + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned char& sample = p[4 * std::ptrdiff_t{x} + c];
                const int v = std::max(0, sample - ch[c].sub);
                sample = zvp::scaledResult32<std::uint8_t>(v * ch[c].gain, 7);
            }
    }
}

}  // namespace

int stretchLevelsYCbCr(unsigned char* image, int stride, int width, int height, float lumaStretch,
                       float chromaStretch)
{
    // Beyond 2 the gains' denominators can reach 0 or below, and the shifts
    // leave int; not a number has no shift at all.
    if (!(lumaStretch <= 2.0f) || !(chromaStretch <= 2.0f))
        return 0;
    int x0, nx, y0, ny;
    histogramSpan(width, x0, nx);
    histogramSpan(height, y0, ny);
    // Counts of up to width x height pixels: 64 bits, as an int bin wraps
    // past 2^31 pixels.
    std::int64_t bins[3][256] = {};
    for (int y = y0; y < y0 + ny; ++y) {
        const unsigned char* p = image + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = x0; x < x0 + nx; ++x)
            for (int c = 0; c < 3; ++c) ++bins[c][p[4 * std::ptrdiff_t{x} + c]];
    }
    const Levels luma = percentiles(bins[0]);
    const Levels cb = percentiles(bins[1]);
    const Levels cr = percentiles(bins[2]);

    Stretch ch[3];
    if (lumaStretch > 0.01f) {
        ch[0].sub = static_cast<int>(lumaStretch * static_cast<float>(luma.low));
        ch[0].gain = stretchGain(lumaStretch, luma.low + 255 - luma.high);
    }
    if (chromaStretch > 0.01f) {
        const int m = std::min({cb.low, cr.low, 255 - cb.high, 255 - cr.high});
        Stretch c;
        c.sub = static_cast<int>(chromaStretch * static_cast<float>(m));
        c.gain = stretchGain(2.0f * chromaStretch, m);
        // Keep neutral chroma neutral: 127 must map back to 127.
        const int grey = (127 - c.sub) * c.gain / 128;
        if (grey < 127) --c.sub;
        if (grey > 127) ++c.sub;
        ch[1] = ch[2] = c;
    }
    applyStretch(image, stride, width, height, ch);
    return 1;
}

int finishOutput(unsigned char* image, int stride, int width, int height, float sharpenAmount, float scaleX,
                 float scaleY, float lumaStretch, float chromaStretch)
{
    // The work copy has the image's layout, stride x height bytes: a stride
    // that does not hold a row of 4 width bytes (negative ones included)
    // would leave its rows overlapping, or the copy shorter than its rows.
    if (width < 8 || height < 8 || stride < std::int64_t{4} * width) return 0;
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    if (!within(sharpenAmount, 0.0, 10.0) || !within(scaleX, 0.01, 10.0) || !within(scaleY, 0.01, 10.0) ||
        !within(lumaStretch, 0.0, 2.0) || !within(chromaStretch, 0.0, 2.0))
        return 0;

    // The work copy keeps the image's layout; byte 3 is carried along so that
    // nothing in it is left undefined.
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    std::vector<unsigned char> ycc;
    try {
        ycc.resize(bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = image + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* d = ycc.data() + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            zvp::rgbToYCbCrPixel_8u(s[4 * x], s[4 * x + 1], s[4 * x + 2], d[4 * x], d[4 * x + 1], d[4 * x + 2]);
            d[4 * x + 3] = s[4 * x + 3];
        }
    }

    if (lumaStretch > 0.01f || chromaStretch > 0.01f)
        stretchLevelsYCbCr(ycc.data(), stride, width, height, lumaStretch, chromaStretch);

    const double sx = std::max(0.8, static_cast<double>(scaleX));
    const double sy = std::max(0.8, static_cast<double>(scaleY));
    const double amount = sharpenAmount;
    enhanceEdges_8u(ycc.data(), 4, stride, width, height, amount, static_cast<double>(0.01f), sx, sy,
                    1.0 + 2.0 * amount, 0.0, 0.0, 0, 0, 1.5 * sx, 1.5 * sy, 1.0);

#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = ycc.data() + static_cast<std::ptrdiff_t>(y) * stride;
        unsigned char* d = image + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x)
            zvp::yCbCrToRgbPixel_8u(s[4 * x], s[4 * x + 1], s[4 * x + 2], d[4 * x], d[4 * x + 1], d[4 * x + 2]);
    }
    return 1;
}

}  // namespace kp
