#include "zvenhlib/cupsample2x.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <omp.h>
#include <memory>
#include <vector>

#include "platform/zvp_convert.h"
#include "zvutils/zvretype16.h"

namespace zvenh {

void upsampleWeightTable(float scale, unsigned char table[256])
{
    const double s = scale;
    for (int i = 0; i < 256; ++i) {
        double v = 255.0 * std::exp(-0.5 * (i / s));
        if (!(v >= 1.4))  // also a degenerate scale's NaN
            v = 1.0;
        table[i] = static_cast<unsigned char>(v < 255.0 ? static_cast<int>(v) : 255);
    }
}

void upsampleWeightTable16u(float scale, unsigned short* table)
{
    const double s = scale;
    // 65536 exponentials: worth the threads.
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 65536; ++i) {
        double v = 65535.0 * std::exp(-0.5 * (static_cast<double>(i) / s));
        if (!(v >= 1.4))  // also a degenerate scale's NaN
            v = 1.0;
        table[i] = static_cast<unsigned short>(v < 65535.0 ? static_cast<int>(v) : 65535);
    }
    // A saturated difference sum means "unrelated", whatever the scale.
    table[65535] = 1;
    table[65536] = 1;
}

int upsamplePlacedCount(int destinationExtent, int available, int firstOffset)
{
    const int half = destinationExtent / 2;
    // In 64 bits: the offset and counts are any ints; the result is held
    // above INT_MIN (a count of nothing either way).
    const std::int64_t m = std::min(half, available);
    const std::int64_t placed = half > firstOffset + 2 * (m - 1) ? m : m - 1;
    return static_cast<int>(std::max<std::int64_t>(placed, std::numeric_limits<int>::min()));
}

} // namespace zvenh

namespace {

constexpr int kMaxMaps = 4;
constexpr int kMaxGuides = 4;
constexpr int kTerms = 4;
constexpr long long kParallelPixels = 1 << 15;  // work-window pixels below which one thread is faster

// exp(-x) sampled at x = (0.4k)^1.75, k = 0..11, plus a far knot; the float
// form interpolates linearly between them with knot positions scaled by 2s.
class LinearWeights {
public:
    explicit LinearWeights(float scale)
    {
        for (int k = 0; k < kKnots - 1; ++k) {
            const double x = std::pow(0.4 * k, 1.75);
            pos_[k] = static_cast<float>(2.0 * scale * x);
            val_[k] = static_cast<float>(std::exp(-x));
        }
        pos_[kKnots - 1] = 131072.0f;
        val_[kKnots - 1] = 1.73719177e-12f;
    }

    // Differences at or beyond the last knot (never reached by 8-bit-range
    // guides) take the last knot's weight.
    float operator()(float d) const
    {
        if (!(d < pos_[kKnots - 1]))
            return val_[kKnots - 1];
        int k = 0;
        while (k + 2 < kKnots && d >= pos_[k + 1])
            ++k;
        return val_[k] + (d - pos_[k]) * (val_[k + 1] - val_[k]) / (pos_[k + 1] - pos_[k]);
    }

private:
    static constexpr int kKnots = 13;
    float pos_[kKnots];
    float val_[kKnots];
};

// What differs between the 8-bit and the float form.
template <class T> struct Form;

template <> struct Form<unsigned char> {
    explicit Form(float scale) { zvenh::upsampleWeightTable(scale, table); }

    // diff = min(255, diff + |a - b|); first guide: diff = |a - b|.
    static void addDifference(bool first, const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* diff, int n)
    {
        if (first) {
#pragma omp simd
            for (int x = 0; x < n; ++x) {
                const int d = static_cast<int>(a[x]) - static_cast<int>(b[x]);
                diff[x] = static_cast<std::uint8_t>(d < 0 ? -d : d);
            }
        } else {
#pragma omp simd
            for (int x = 0; x < n; ++x) {
                const int d = static_cast<int>(a[x]) - static_cast<int>(b[x]);
                const int s = diff[x] + (d < 0 ? -d : d);
                diff[x] = static_cast<std::uint8_t>(s < 255 ? s : 255);
            }
        }
    }
    void weigh(const std::uint8_t* diff, std::uint8_t* weight, int n) const
    {
        for (int x = 0; x < n; ++x)
            weight[x] = table[diff[x]];
    }
    // Nearest, ties to even, saturated.
    static void store(const float* mean, std::uint8_t* out, int n)
    {
        zvp::convert_32f8u(mean, 0, out, 0, {n, 1}, zvp::RoundMode::Near);
    }

    unsigned char table[256];
};

template <> struct Form<unsigned short> {
    explicit Form(float scale) : table(zvenh::kUpsampleTable16uSize) { zvenh::upsampleWeightTable16u(scale, table.data()); }

    // diff = min(65535, diff + |a - b|); first guide: diff = |a - b|.
    static void addDifference(bool first, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* diff, int n)
    {
        if (first) {
#pragma omp simd
            for (int x = 0; x < n; ++x) {
                const int d = static_cast<int>(a[x]) - static_cast<int>(b[x]);
                diff[x] = static_cast<std::uint16_t>(d < 0 ? -d : d);
            }
        } else {
#pragma omp simd
            for (int x = 0; x < n; ++x) {
                const int d = static_cast<int>(a[x]) - static_cast<int>(b[x]);
                const int s = diff[x] + (d < 0 ? -d : d);
                diff[x] = static_cast<std::uint16_t>(s < 65535 ? s : 65535);
            }
        }
    }
    void weigh(const std::uint16_t* diff, std::uint16_t* weight, int n) const
    {
        const std::uint16_t* t = table.data();
        for (int x = 0; x < n; ++x)
            weight[x] = t[diff[x]];
    }
    // Nearest, ties to even, saturated.
    static void store(const float* mean, std::uint16_t* out, int n)
    {
        zvp::convert_32f16u(mean, 0, out, 0, {n, 1}, zvp::RoundMode::Near);
    }

    std::vector<std::uint16_t> table;
};

template <> struct Form<float> {
    explicit Form(float scale) : weights(scale) {}

    static void addDifference(bool first, const float* a, const float* b, float* diff, int n)
    {
        if (first) {
#pragma omp simd
            for (int x = 0; x < n; ++x)
                diff[x] = std::fabs(a[x] - b[x]);
        } else {
#pragma omp simd
            for (int x = 0; x < n; ++x)
                diff[x] += std::fabs(a[x] - b[x]);
        }
    }
    void weigh(const float* diff, float* weight, int n) const
    {
        for (int x = 0; x < n; ++x)
            weight[x] = weights(diff[x]);
    }
    static void store(const float* mean, float* out, int n) { std::copy(mean, mean + n, out); }

    LinearWeights weights;
};

// Rows of one term: the neighbour's guide row per guide, its value row per map.
template <class T> struct Term {
    const T* guide[kMaxGuides];
    const T* value[kMaxMaps];
};

// Per-thread row buffers.
template <class T> struct Scratch {
    T* diff;
    T* weight[kTerms];
    float* weightSum;
    float* acc[kMaxMaps];
};

// One output row: out[j][x] = store(sum_t w_t * v_t * (1 / sum_t w_t)), the
// weight of term t being weigh(sum over guides |target - neighbour guide|).
template <class T>
void blendRow(const Form<T>& form, int n, int guideCount, int mapCount, const T* const* target,
              const Term<T>* terms, Scratch<T>& s, T* const* out)
{
    for (int t = 0; t < kTerms; ++t) {
        if (guideCount == 0) {
            for (int x = 0; x < n; ++x)
                s.diff[x] = T(0);
        }
        for (int l = 0; l < guideCount; ++l)
            Form<T>::addDifference(l == 0, target[l], terms[t].guide[l], s.diff, n);
        form.weigh(s.diff, s.weight[t], n);
    }

    const T* w0 = s.weight[0];
    const T* w1 = s.weight[1];
    const T* w2 = s.weight[2];
    const T* w3 = s.weight[3];
    float* wsum = s.weightSum;
#pragma omp simd
    for (int x = 0; x < n; ++x) {
        float w = 0.0f;
        w += static_cast<float>(w0[x]);
        w += static_cast<float>(w1[x]);
        w += static_cast<float>(w2[x]);
        w += static_cast<float>(w3[x]);
        wsum[x] = 1.0f / w;
    }
    for (int j = 0; j < mapCount; ++j) {
        const T* v0 = terms[0].value[j];
        const T* v1 = terms[1].value[j];
        const T* v2 = terms[2].value[j];
        const T* v3 = terms[3].value[j];
        float* mean = s.acc[j];
#pragma omp simd
        for (int x = 0; x < n; ++x) {
            float f = 0.0f;
            f += static_cast<float>(w0[x]) * static_cast<float>(v0[x]);
            f += static_cast<float>(w1[x]) * static_cast<float>(v1[x]);
            f += static_cast<float>(w2[x]) * static_cast<float>(v2[x]);
            f += static_cast<float>(w3[x]) * static_cast<float>(v3[x]);
            mean[x] = f * wsum[x];
        }
        Form<T>::store(mean, out[j], n);
    }
}

template <class T>
inline T* rowOf(GIMG<T>* img, int y)
{
    return img->roiRow(y);
}

template <class T>
bool validArguments(GIMG<T>** src, GIMG<T>** dst, int mapCount, GIMG<T>** guides, int guideCount)
{
    if (guideCount > kMaxGuides || mapCount < 1 || mapCount > kMaxMaps || !src || !dst)
        return false;
    if (guideCount > 0 && !guides)
        return false;
    for (int i = 0; i < mapCount; ++i)
        if (!src[i] || !dst[i] || !src[i]->roi || !dst[i]->roi)
            return false;
    for (int l = 0; l < guideCount; ++l)
        if (!guides[l] || !guides[l]->roi)
            return false;
    return true;
}

template <class T>
int upsample(GIMG<T>** src, GIMG<T>** dst, int mapCount, GIMG<T>** guides, int guideCount, float scale)
{
    if (!validArguments(src, dst, mapCount, guides, guideCount))
        return 0;
    guideCount = std::max(guideCount, 0);
    const int hw = std::max(0, std::min(dst[0]->roiWidth / 2, src[0]->roiWidth));
    const int hh = std::max(0, std::min(dst[0]->roiHeight / 2, src[0]->roiHeight));
    // Stage 1 reads every source over hw x hh, the phases read each guide over
    // 2hw x 2hh: refuse what would read outside an image.
    for (int i = 0; i < mapCount; ++i)
        if (src[i]->roiWidth < hw || src[i]->roiHeight < hh)
            return 0;
    for (int l = 0; l < guideCount; ++l)
        if (guides[l]->roiWidth < 2 * hw || guides[l]->roiHeight < 2 * hh)
            return 0;

    const Form<T> form(scale);
    const int ww = hw - 1;  // work window
    const int wh = hh - 1;
    const bool window = ww > 0 && wh > 0;

    // Every allocation comes before the first write, so a failure leaves the
    // destinations untouched. Guide phases are extracted row by row into
    // per-thread buffers: no guide-sized work image is needed.
    // Small maps (coarse pyramid levels) are not worth waking threads for.
    const bool parallel = static_cast<long long>(hw) * hh >= kParallelPixels;
    const int threads = parallel ? omp_get_max_threads() : 1;
    // Stage 1 holds hh rows per map; their total is formed in 64 bits: half
    // of a destination near INT_MAX rows, times several maps, is a work image
    // that cannot be had.
    const std::int64_t stage1Rows = window ? std::int64_t{hh} * mapCount : 0;
    if (stage1Rows > std::numeric_limits<int>::max())
        throw zvcode::kImageAlloc;
    GIMG<T> stage1(hw, static_cast<int>(stage1Rows));
    constexpr int kPhaseSlots = 4;
    const int rowsT = 1 + kTerms + kMaxMaps + kPhaseSlots * kMaxGuides;
    const int rowsF = 1 + kMaxMaps;
    GIMG<T> scratchT(hw, window ? threads * rowsT : 0);
    GIMG<float> scratchF(hw, window ? threads * rowsF : 0);

    auto e = [&](int i, int r) -> T* { return stage1.row(i * hh + r); };

    // Stage 0: the coarse grid.
    for (int i = 0; i < mapCount; ++i) {
        const int rows = zvenh::upsamplePlacedCount(dst[i]->roiHeight, src[i]->roiHeight, 0);
        const int cols = zvenh::upsamplePlacedCount(dst[i]->roiWidth, src[i]->roiWidth, 0);
#pragma omp parallel for schedule(static) if (parallel)
        for (int r = 0; r < rows; ++r) {
            const T* s = rowOf(src[i], r);
            T* d = rowOf(dst[i], 2 * r);
            for (int c = 0; c < cols; ++c)
                d[2 * c] = s[c];
        }
    }
    if (!window)
        return 1;

    auto scratchOf = [&](int t) {
        Scratch<T> s{};
        s.diff = scratchT.row(t * rowsT);
        for (int k = 0; k < kTerms; ++k)
            s.weight[k] = scratchT.row(t * rowsT + 1 + k);
        s.weightSum = scratchF.row(t * rowsF);
        for (int j = 0; j < kMaxMaps; ++j)
            s.acc[j] = scratchF.row(t * rowsF + 1 + j);
        return s;
    };
    auto outRow = [&](int t, int j) -> T* { return scratchT.row(t * rowsT + 1 + kTerms + j); };
    // Phase (dx, dy) row r of guide l, P[r][c] = guide[dy + 2r][dx + 2c] for
    // c < hw, extracted into slot k of thread t.
    auto phase = [&](int t, int k, int l, int dx, int dy, int r) -> const T* {
        T* out = scratchT.row(t * rowsT + 1 + kTerms + kMaxMaps + k * kMaxGuides + l);
        const T* g = rowOf(guides[l], dy + 2 * r) + dx;
#pragma omp simd
        for (int c = 0; c < hw; ++c)
            out[c] = g[2 * c];
        return out;
    };

    // Stage 1: cell centres from the four diagonal coarse-grid values, into E.
#pragma omp parallel num_threads(threads) if (parallel)
    {
        const int t = omp_get_thread_num();
        Scratch<T> s = scratchOf(t);
#pragma omp for schedule(static)
        for (int r = 0; r < wh; ++r) {
            const T* target[kMaxGuides] = {};
            Term<T> terms[kTerms] = {};
            T* out[kMaxMaps] = {};
            for (int l = 0; l < guideCount; ++l) {
                const T* centre = phase(t, 0, l, 1, 1, r);
                const T* above = phase(t, 1, l, 0, 0, r);
                const T* below = phase(t, 2, l, 0, 0, r + 1);
                target[l] = centre;
                terms[0].guide[l] = above;
                terms[1].guide[l] = below;
                terms[2].guide[l] = above + 1;
                terms[3].guide[l] = below + 1;
            }
            for (int i = 0; i < mapCount; ++i) {
                terms[0].value[i] = rowOf(src[i], r);
                terms[1].value[i] = rowOf(src[i], r + 1);
                terms[2].value[i] = rowOf(src[i], r) + 1;
                terms[3].value[i] = rowOf(src[i], r + 1) + 1;
                out[i] = e(i, r);
            }
            blendRow(form, ww, guideCount, mapCount, target, terms, s, out);
        }
    }
    for (int i = 0; i < mapCount; ++i) {
        const int rows = zvenh::upsamplePlacedCount(dst[i]->roiHeight, wh, 1);
        const int cols = zvenh::upsamplePlacedCount(dst[i]->roiWidth, ww, 1);
#pragma omp parallel for schedule(static) if (parallel)
        for (int r = 0; r < rows; ++r) {
            const T* s = e(i, r);
            T* d = rowOf(dst[i], 1 + 2 * r);
            for (int c = 0; c < cols; ++c)
                d[1 + 2 * c] = s[c];
        }
    }

    // Stages 2 and 3 read E only inside the window, which the count rule
    // guarantees for consistent sizes; the clamps keep it so for any sizes.
    int rows2[kMaxMaps], cols2[kMaxMaps], rows3[kMaxMaps], cols3[kMaxMaps];
    int maxRows2 = 0, maxCols2 = 0, maxRows3 = 0, maxCols3 = 0;
    for (int i = 0; i < mapCount; ++i) {
        rows2[i] = std::min(zvenh::upsamplePlacedCount(dst[i]->roiHeight, wh, 2), wh - 1);
        cols2[i] = std::min(zvenh::upsamplePlacedCount(dst[i]->roiWidth, ww, 1), ww);
        rows3[i] = std::min(zvenh::upsamplePlacedCount(dst[i]->roiHeight, wh, 1), wh);
        cols3[i] = std::min(zvenh::upsamplePlacedCount(dst[i]->roiWidth, ww, 2), ww - 1);
        maxRows2 = std::max(maxRows2, rows2[i]);
        maxCols2 = std::max(maxCols2, cols2[i]);
        maxRows3 = std::max(maxRows3, rows3[i]);
        maxCols3 = std::max(maxCols3, cols3[i]);
    }

#pragma omp parallel num_threads(threads) if (parallel)
    {
        const int t = omp_get_thread_num();
        Scratch<T> s = scratchOf(t);
        T* out[kMaxMaps] = {};
        for (int i = 0; i < mapCount; ++i)
            out[i] = outRow(t, i);

        // Stage 2: destination (2r + 2, 2c + 1), between horizontal coarse neighbours.
#pragma omp for schedule(static)
        for (int r = 0; r < maxRows2; ++r) {
            const T* target[kMaxGuides] = {};
            Term<T> terms[kTerms] = {};
            for (int l = 0; l < guideCount; ++l) {
                const T* grid = phase(t, 1, l, 0, 0, r + 1);
                target[l] = phase(t, 0, l, 1, 0, r + 1);
                terms[0].guide[l] = grid;
                terms[1].guide[l] = grid + 1;
                terms[2].guide[l] = phase(t, 2, l, 1, 1, r);
                terms[3].guide[l] = phase(t, 3, l, 1, 1, r + 1);
            }
            for (int i = 0; i < mapCount; ++i) {
                terms[0].value[i] = rowOf(src[i], r + 1);
                terms[1].value[i] = rowOf(src[i], r + 1) + 1;
                terms[2].value[i] = e(i, r);
                terms[3].value[i] = e(i, r + 1);
            }
            if (maxCols2 > 0)
                blendRow(form, maxCols2, guideCount, mapCount, target, terms, s, out);
            for (int i = 0; i < mapCount; ++i) {
                if (r >= rows2[i])
                    continue;
                T* d = rowOf(dst[i], 2 + 2 * r);
                for (int c = 0; c < cols2[i]; ++c)
                    d[1 + 2 * c] = out[i][c];
            }
        }

        // Stage 3: destination (2r + 1, 2c + 2), between vertical coarse neighbours.
#pragma omp for schedule(static)
        for (int r = 0; r < maxRows3; ++r) {
            const T* target[kMaxGuides] = {};
            Term<T> terms[kTerms] = {};
            for (int l = 0; l < guideCount; ++l) {
                const T* centres = phase(t, 3, l, 1, 1, r);
                target[l] = phase(t, 0, l, 0, 1, r) + 1;
                terms[0].guide[l] = phase(t, 1, l, 0, 0, r) + 1;
                terms[1].guide[l] = phase(t, 2, l, 0, 0, r + 1) + 1;
                terms[2].guide[l] = centres;
                terms[3].guide[l] = centres + 1;
            }
            for (int i = 0; i < mapCount; ++i) {
                terms[0].value[i] = rowOf(src[i], r) + 1;
                terms[1].value[i] = rowOf(src[i], r + 1) + 1;
                terms[2].value[i] = e(i, r);
                terms[3].value[i] = e(i, r) + 1;
            }
            if (maxCols3 > 0)
                blendRow(form, maxCols3, guideCount, mapCount, target, terms, s, out);
            for (int i = 0; i < mapCount; ++i) {
                if (r >= rows3[i])
                    continue;
                T* d = rowOf(dst[i], 1 + 2 * r);
                for (int c = 0; c < cols3[i]; ++c)
                    d[2 + 2 * c] = out[i][c];
            }
        }
    }
    return 1;
}

} // namespace

namespace zvenh {

float upsampleWeightLinear(float difference, float scale)
{
    return LinearWeights(scale)(difference);
}

} // namespace zvenh

int CUpSampleZV2X(GIMG<unsigned char>** src, GIMG<unsigned char>** dst, int mapCount,
                  GIMG<unsigned char>** guides, int guideCount, float scale)
{
    return upsample(src, dst, mapCount, guides, guideCount, scale);
}

int CUpSampleZV2X(GIMG<unsigned short>** src, GIMG<unsigned short>** dst, int mapCount,
                  GIMG<unsigned short>** guides, int guideCount, float sigma)
{
    return upsample(src, dst, mapCount, guides, guideCount, sigma);
}

namespace {

// Flips the top bit of every sample of each distinct image's region: signed
// order <-> unsigned order. Applied twice it restores the image.
void flipSignBits(GIMG<short>** images, int count)
{
    for (int i = 0; i < count; ++i) {
        GIMG<short>* img = images[i];
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || images[j] == img;
        if (!img || !img->roi || seen)
            continue;
        const zvp::Size size{img->roiWidth, img->roiHeight};
        zvIppi16sTo16u(img->roi, img->step, &size);
    }
}

} // namespace

int CUpSampleZV2X(GIMG<short>** src, GIMG<short>** dst, int mapCount, GIMG<short>** guides, int guideCount,
                  float sigma)
{
    if (!src || !dst || mapCount < 1 || mapCount > kMaxMaps || (guideCount > 0 && !guides))
        return 0;
    const int guidesUsed = std::min(std::max(guideCount, 0), kMaxGuides);
    // Destinations are flipped too, so that the pixels the unsigned form does
    // not write come back exactly as they were; sources and guides come back
    // unchanged as well. The unsigned form works on the same storage.
    GIMG<short>* all[2 * kMaxMaps + kMaxGuides];
    int count = 0;
    for (int i = 0; i < mapCount; ++i)
        all[count++] = src[i];
    for (int i = 0; i < mapCount; ++i)
        all[count++] = dst[i];
    for (int l = 0; l < guidesUsed; ++l)
        all[count++] = guides[l];
    // Unsigned views of the same storage (region and step of each image).
    std::vector<std::unique_ptr<GIMG<unsigned short>>> views;
    auto viewOf = [&](GIMG<short>* img) -> GIMG<unsigned short>* {
        if (!img || !img->roi)
            return nullptr;
        views.push_back(std::make_unique<GIMG<unsigned short>>(
            img->roiWidth, img->roiHeight, reinterpret_cast<unsigned short*>(img->roi), img->step));
        return views.back().get();
    };
    GIMG<unsigned short>* srcU[kMaxMaps];
    GIMG<unsigned short>* dstU[kMaxMaps];
    GIMG<unsigned short>* guidesU[kMaxGuides] = {};
    for (int i = 0; i < mapCount; ++i) {
        srcU[i] = viewOf(src[i]);
        dstU[i] = viewOf(dst[i]);
    }
    for (int l = 0; l < guidesUsed; ++l)
        guidesU[l] = viewOf(guides[l]);

    flipSignBits(all, count);
    int result = 0;
    try {
        result = CUpSampleZV2X(srcU, dstU, mapCount, guideCount > 0 ? guidesU : nullptr, guideCount, sigma);
    } catch (...) {
        flipSignBits(all, count);
        throw;
    }
    flipSignBits(all, count);
    return result;
}

int CUpSampleZV2X(GIMG<float>** src, GIMG<float>** dst, int mapCount,
                  GIMG<float>** guides, int guideCount, float scale)
{
    return upsample(src, dst, mapCount, guides, guideCount, scale);
}
