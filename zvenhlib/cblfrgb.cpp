#include "zvenhlib/cblfrgb.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"
#include "zvutils/zvimg.h"

namespace zvenh {

void bilateralRangeTable(float rangeScale, unsigned char table[256])
{
    const double s = rangeScale;
    for (int v = 0; v < 256; ++v) {
        const double t = v / s;
        const double w = 255.0 * std::exp(-3.0 * (t * t));
        // A degenerate scale (0 at v = 0) yields NaN; count it as no weight.
        table[v] = static_cast<unsigned char>(w >= 0.0 ? static_cast<int>(w) : 0);
    }
}

int bilateralSpatialFactor(int dx, int dy, float spatialScale)
{
    // Squares summed exactly in 64 bits (two of 2^62 fit unsigned): the int
    // sum overflows beyond |d| = 46340, and below that both round alike.
    const auto square = [](int d) { return static_cast<std::uint64_t>(std::int64_t{d} * d); };
    const float d2 = static_cast<float>(square(dx) + square(dy));
    const float k = 128.0f * expf(-d2 / (2.0f * spatialScale * spatialScale));
    return static_cast<unsigned char>(k >= 0.0f ? static_cast<int>(k) : 0);
}

} // namespace zvenh

namespace {

constexpr int kMaxMaps = 4;
constexpr int kMaxRadius = 3;
constexpr int kMaxOffsets = (2 * kMaxRadius + 1) * (2 * kMaxRadius + 1) - 1;
constexpr long long kParallelWork = 1 << 18;  // pixel-offsets below which one thread is faster

// One neighbour offset with its weight for every summed guide difference:
// round(rangeTable[D] * k / 128), ties to even, so the per-pixel work is one lookup.
struct Offset {
    int dx = 0;
    int dy = 0;
    std::uint8_t weight[256] = {};
};

// Offsets of the window in row-major order; offsets whose spatial factor is 0
// contribute exactly nothing (0 * value and + 0 leave float sums unchanged)
// and are left out.
int buildOffsets(int radius, float rangeScale, float spatialScale, std::array<Offset, kMaxOffsets>& out)
{
    unsigned char range[256];
    zvenh::bilateralRangeTable(rangeScale, range);
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int k = zvenh::bilateralSpatialFactor(dx, dy, spatialScale);
            if (k == 0)
                continue;
            Offset& o = out[n++];
            o.dx = dx;
            o.dy = dy;
            for (int v = 0; v < 256; ++v)
                o.weight[v] = zvp::scaledResult<std::uint8_t>(std::int64_t{range[v]} * k, 7);
        }
    return n;
}

inline const std::uint8_t* at(const unsigned char* base, int step, int x, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step + x;
}

// Per-thread row buffers of the inner width.
struct RowScratch {
    std::uint8_t* diff;
    std::uint8_t* weight;
    float* weightSum;
    float* acc[kMaxMaps];
};

// Filters inner row iy (image row iy + radius) of every map into out[j].
void filterRow(int iy, int innerWidth, int radius, unsigned char** maps, int mapStep, int mapCount,
               unsigned char** guides, int guideStep, int guideCount, float selfW,
               const Offset* offsets, int offsetCount, RowScratch& s, std::uint8_t* const* out)
{
    const int n = innerWidth;
    const int y = iy + radius;
    std::uint8_t* const diff = s.diff;
    std::uint8_t* const weight = s.weight;
    float* const wsum = s.weightSum;

    for (int j = 0; j < mapCount; ++j) {
        const std::uint8_t* m = at(maps[j], mapStep, radius, y);
        float* acc = s.acc[j];
#pragma omp simd
        for (int x = 0; x < n; ++x)
            acc[x] = static_cast<float>(m[x]) * selfW;
    }
#pragma omp simd
    for (int x = 0; x < n; ++x)
        wsum[x] = selfW;

    for (int o = 0; o < offsetCount; ++o) {
        const Offset& off = offsets[o];
        // Summed guide difference, saturated at 255 after every guide.
        for (int l = 0; l < guideCount; ++l) {
            const std::uint8_t* gc = at(guides[l], guideStep, radius, y);
            const std::uint8_t* gn = at(guides[l], guideStep, radius + off.dx, y + off.dy);
            if (l == 0) {
#pragma omp simd
                for (int x = 0; x < n; ++x) {
                    const int d = static_cast<int>(gn[x]) - static_cast<int>(gc[x]);
                    diff[x] = static_cast<std::uint8_t>(d < 0 ? -d : d);
                }
            } else {
#pragma omp simd
                for (int x = 0; x < n; ++x) {
                    const int d = static_cast<int>(gn[x]) - static_cast<int>(gc[x]);
                    const int sum = diff[x] + (d < 0 ? -d : d);
                    diff[x] = static_cast<std::uint8_t>(sum < 255 ? sum : 255);
                }
            }
        }
        for (int x = 0; x < n; ++x)
            weight[x] = off.weight[diff[x]];

        for (int j = 0; j < mapCount; ++j) {
            const std::uint8_t* m = at(maps[j], mapStep, radius + off.dx, y + off.dy);
            float* acc = s.acc[j];
#pragma omp simd
            for (int x = 0; x < n; ++x)
                acc[x] += static_cast<float>(weight[x]) * static_cast<float>(m[x]);
        }
#pragma omp simd
        for (int x = 0; x < n; ++x)
            wsum[x] += static_cast<float>(weight[x]);
    }

    // One division per pixel, as a multiplication by the reciprocal.
#pragma omp simd
    for (int x = 0; x < n; ++x)
        wsum[x] = 1.0f / wsum[x];
    for (int j = 0; j < mapCount; ++j) {
        float* acc = s.acc[j];
#pragma omp simd
        for (int x = 0; x < n; ++x)
            acc[x] *= wsum[x];
        zvp::convert_32f8u(acc, 0, out[j], 0, {n, 1}, zvp::RoundMode::Near);
    }
}

} // namespace

int CBLFRGB(int width, int height, unsigned char** maps, int mapStep, int mapCount,
            unsigned char** guides, int guideStep, int guideCount,
            int radius, float rangeScale, float spatialScale, float selfWeight)
{
    if (radius < 1 || radius > kMaxRadius)
        return 0;
    // In 64 bits: a width or height near INT_MIN has no inner size in int.
    const std::int64_t innerWidth = std::int64_t{width} - 2 * radius;
    const std::int64_t innerHeight = std::int64_t{height} - 2 * radius;
    if (innerWidth < 2 || innerHeight < 2)
        return 0;
    const int iw = static_cast<int>(innerWidth);
    const int ih = static_cast<int>(innerHeight);
    if (mapCount < 1 || mapCount > kMaxMaps || guideCount < 1 || !maps || !guides)
        return 0;
    for (int j = 0; j < mapCount; ++j)
        if (!maps[j])
            return 0;
    for (int l = 0; l < guideCount; ++l)
        if (!guides[l])
            return 0;

    std::array<Offset, kMaxOffsets> offsets;
    const int offsetCount = buildOffsets(radius, rangeScale, spatialScale, offsets);
    const float selfW = 255.0f * selfWeight;

    // Results go to a separate image (plane j = rows j * ih .. j * ih + ih - 1):
    // every neighbour must be read before any map pixel changes. Its row count
    // is formed in 64 bits: tall maps have more result rows than an int holds,
    // an image that cannot be had.
    const std::int64_t resultRows = std::int64_t{ih} * mapCount;
    if (resultRows > std::numeric_limits<int>::max())
        throw zvcode::kImageAlloc;
    GIMG<unsigned char> result(iw, static_cast<int>(resultRows));
    // Small maps (refinement tiles, coarse levels) are not worth waking threads for.
    const bool parallel = static_cast<long long>(iw) * ih * offsetCount >= kParallelWork;
    const int threads = parallel ? omp_get_max_threads() : 1;
    GIMG<unsigned char> scratch8(iw, 2 * threads);
    GIMG<float> scratchF(iw, (1 + mapCount) * threads);

#pragma omp parallel num_threads(threads) if (parallel)
    {
        const int t = omp_get_thread_num();
        RowScratch s{};
        s.diff = scratch8.row(2 * t);
        s.weight = scratch8.row(2 * t + 1);
        s.weightSum = scratchF.row((1 + mapCount) * t);
        for (int j = 0; j < mapCount; ++j)
            s.acc[j] = scratchF.row((1 + mapCount) * t + 1 + j);
        std::uint8_t* out[kMaxMaps] = {};
#pragma omp for schedule(static)
        for (int iy = 0; iy < ih; ++iy) {
            for (int j = 0; j < mapCount; ++j)
                out[j] = result.row(j * ih + iy);
            filterRow(iy, iw, radius, maps, mapStep, mapCount, guides, guideStep, guideCount, selfW,
                      offsets.data(), offsetCount, s, out);
        }
    }

#pragma omp parallel for schedule(static) if (parallel)
    for (int iy = 0; iy < ih; ++iy)
        for (int j = 0; j < mapCount; ++j) {
            const std::uint8_t* src = result.row(j * ih + iy);
            std::uint8_t* dst = maps[j] + static_cast<std::ptrdiff_t>(iy + radius) * mapStep + radius;
            for (int x = 0; x < iw; ++x)
                dst[x] = src[x];
        }
    return 1;
}
