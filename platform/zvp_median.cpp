#include "platform/zvp_median.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zvp_median_network.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// Histogram of a sliding window of 8- or 16-bit samples that tracks its
// median (Huang's running median): adding or removing a sample updates the
// count of samples below the current median, and the median then steps to the
// neighbouring occupied values until that count brackets the median rank. A
// coarse histogram of 256-value blocks lets the steps skip empty stretches.
// Values are offset to start at 0. Counts are 32-bit: one bin of a flat window
// holds all of its (2r + 1)^2 samples, past 16 bits from radius 128 on and
// past 32 bits only beyond kMaxSquareMedianRadius. Each thread's histogram
// sits on cache lines of its own: its search state is written on every
// sample, and threads whose states shared a line stalled each other.
template <class T>
class alignas(64) SlidingHistogram {
    static constexpr int kOffset = -int(std::numeric_limits<T>::min());
    static constexpr int kBins = 1 << (8 * sizeof(T));

public:
    SlidingHistogram() : fine_(kBins, 0), coarse_((kBins + 255) / 256, 0) {}

    // Starts a window of n samples over an empty histogram. The median search
    // starts where the last window's ended (the next row's median lies near).
    void start(std::int64_t n)
    {
        rank_ = n / 2;
        below_ = 0;
    }

    void add(T v)
    {
        const int u = v + kOffset;
        ++fine_[u];
        ++coarse_[u >> 8];
        below_ += u < median_;
    }

    void remove(T v)
    {
        const int u = v + kOffset;
        --fine_[u];
        --coarse_[u >> 8];
        below_ -= u < median_;
    }

    // The sample of rank n / 2 in sorted order.
    T median()
    {
        while (below_ > rank_) {
            median_ = previousOccupied(median_ - 1);
            below_ -= fine_[median_];
        }
        while (below_ + fine_[median_] <= rank_) {
            below_ += fine_[median_];
            median_ = nextOccupied(median_ + 1);
        }
        return static_cast<T>(median_ - kOffset);
    }

private:
    // Highest occupied value at or below u (one exists while below_ > rank_).
    int previousOccupied(int u) const
    {
        for (;;) {
            const int blockStart = u & ~255;
            if (coarse_[u >> 8] != 0)
                for (; u >= blockStart; --u)
                    if (fine_[u] != 0)
                        return u;
            u = blockStart - 1;
        }
    }

    // Lowest occupied value at or above u (one exists while the median lies higher).
    int nextOccupied(int u) const
    {
        for (;;) {
            const int blockEnd = (u | 255) + 1;
            if (coarse_[u >> 8] != 0)
                for (; u < blockEnd; ++u)
                    if (fine_[u] != 0)
                        return u;
            u = blockEnd;
        }
    }

    std::vector<std::uint32_t> fine_;
    std::vector<std::uint32_t> coarse_;
    std::int64_t rank_ = 0;
    std::int64_t below_ = 0;  // samples below median_
    int median_ = 0;          // offset by kOffset
};

// The rows radius .. height - radius - 1 of the inset region. The window
// is doubled in 64 bits: a radius past INT_MAX / 2 leaves no inset either.
Size insetRows(Size size, int radius)
{
    const long long window = 2 * static_cast<long long>(radius);
    if (radius < 0 || size.width <= window || size.height <= window)
        return {0, 0};
    return {size.width - 2 * radius, size.height - 2 * radius};
}

template <class T>
void medianCrossT(const T* src, int srcStep, T* dst, int dstStep, Size size, int radius)
{
    radius = std::clamp(radius, 1, 2);
    const Size inset = insetRows(size, radius);
    if (inset.width <= 0)
        return;  // and width - radius may lie below INT_MIN
    const int x0 = radius;
    const int x1 = size.width - radius;
    forEachRow(inset, [&](int i) {
        const int y = i + radius;
        const T* c = rowAt(src, srcStep, y);
        const T* u1 = rowAt(src, srcStep, y - 1);
        const T* d1 = rowAt(src, srcStep, y + 1);
        T* out = rowAt(dst, dstStep, y);
        if (radius == 1) {
#pragma omp simd
            for (int x = x0; x < x1; ++x)
                out[x] = median5(u1[x], c[x - 1], c[x + 1], d1[x], c[x]);
        } else {
            const T* u2 = rowAt(src, srcStep, y - 2);
            const T* d2 = rowAt(src, srcStep, y + 2);
#pragma omp simd
            for (int x = x0; x < x1; ++x)
                out[x] = median9(u2[x], u1[x], c[x - 2], c[x - 1], c[x], c[x + 1], c[x + 2], d1[x], d2[x]);
        }
    });
}

template <class T>
void medianSquareT(const T* src, int srcStep, T* dst, int dstStep, Size size, int radius)
{
    const Size inset = insetRows(size, radius);
    if (inset.width <= 0 || radius > kMaxSquareMedianRadius)
        return;
    if (radius == 1) {
        // A 3x3 window: the exchange network vectorises and needs no histogram.
        forEachRow(inset, [&](int i) {
            const int y = i + 1;
            const T* u = rowAt(src, srcStep, y - 1);
            const T* c = rowAt(src, srcStep, y);
            const T* d = rowAt(src, srcStep, y + 1);
            T* out = rowAt(dst, dstStep, y);
#pragma omp simd
            for (int x = 1; x < size.width - 1; ++x)
                out[x] = median9(u[x - 1], u[x], u[x + 1], c[x - 1], c[x], c[x + 1], d[x - 1], d[x], d[x + 1]);
        });
        return;
    }
    // Histograms for every thread, taken before the region so nothing inside
    // allocates. Each row leaves its histogram empty again by removing its
    // last window: far cheaper than clearing 65,536 bins per row.
    const std::size_t threads = static_cast<std::size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<SlidingHistogram<T>> histograms(threads);
    const int side = 2 * radius + 1;
    const std::int64_t window = std::int64_t{side} * side;
    forEachRow(inset, [&](int i) {
        SlidingHistogram<T>& hist = histograms[static_cast<std::size_t>(omp_get_thread_num())];
        const int y = i + radius;
        hist.start(window);
        for (int dy = -radius; dy <= radius; ++dy) {
            const T* r = rowAt(src, srcStep, y + dy);
            for (int dx = 0; dx < side; ++dx)
                hist.add(r[dx]);
        }
        T* out = rowAt(dst, dstStep, y);
        out[radius] = hist.median();
        const int last = size.width - radius - 1;
        for (int x = radius + 1; x <= last; ++x) {
            // Slide right: the column leaving on the left, the one entering on the right.
            for (int dy = -radius; dy <= radius; ++dy) {
                const T* r = rowAt(src, srcStep, y + dy);
                hist.remove(r[x - radius - 1]);
                hist.add(r[x + radius]);
            }
            out[x] = hist.median();
        }
        for (int dy = -radius; dy <= radius; ++dy) {
            const T* r = rowAt(src, srcStep, y + dy);
            for (int dx = last - radius; dx <= last + radius; ++dx)
                hist.remove(r[dx]);
        }
    });
}

// One-dimensional medians of 3 or 5 samples along a column or a row.
template <class T>
void medianLineT(const T* src, int srcStep, T* dst, int dstStep, Size region, int length, bool vertical)
{
    const int half = length == 5 ? 2 : 1;
    forEachRow(region, [&](int y) {
        T* out = rowAt(dst, dstStep, y);
        if (vertical) {
            const T* r[5];
            for (int i = -half; i <= half; ++i)
                r[i + half] = rowAt(src, srcStep, y + i);
            if (half == 1) {
#pragma omp simd
                for (int x = 0; x < region.width; ++x)
                    out[x] = median3(r[0][x], r[1][x], r[2][x]);
            } else {
#pragma omp simd
                for (int x = 0; x < region.width; ++x)
                    out[x] = median5(r[0][x], r[1][x], r[3][x], r[4][x], r[2][x]);
            }
        } else {
            const T* c = rowAt(src, srcStep, y);
            if (half == 1) {
#pragma omp simd
                for (int x = 0; x < region.width; ++x)
                    out[x] = median3(c[x - 1], c[x], c[x + 1]);
            } else {
#pragma omp simd
                for (int x = 0; x < region.width; ++x)
                    out[x] = median5(c[x - 2], c[x - 1], c[x + 1], c[x + 2], c[x]);
            }
        }
    });
}

}  // namespace

void medianCross16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    medianCrossT(src, srcStep, dst, dstStep, size, radius);
}

void medianCross8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size, int radius)
{
    medianCrossT(src, srcStep, dst, dstStep, size, radius);
}

void medianCross16u(const unsigned short* src, int srcStep, unsigned short* dst, int dstStep, Size size, int radius)
{
    medianCrossT(src, srcStep, dst, dstStep, size, radius);
}

void medianSquare16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    medianSquareT(src, srcStep, dst, dstStep, size, radius);
}

void medianSquare8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size, int radius)
{
    medianSquareT(src, srcStep, dst, dstStep, size, radius);
}

void medianColumn16s(const short* src, int srcStep, short* dst, int dstStep, Size region, int length)
{
    medianLineT(src, srcStep, dst, dstStep, region, length, true);
}

void medianColumn8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int length)
{
    medianLineT(src, srcStep, dst, dstStep, region, length, true);
}

void medianRow16s(const short* src, int srcStep, short* dst, int dstStep, Size region, int length)
{
    medianLineT(src, srcStep, dst, dstStep, region, length, false);
}

void medianRow8u(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size region, int length)
{
    medianLineT(src, srcStep, dst, dstStep, region, length, false);
}

}  // namespace zvp
