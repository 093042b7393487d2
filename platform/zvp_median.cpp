#include "platform/zvp_median.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

template <class T>
inline void sort2(T& a, T& b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

template <class T>
inline T median3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Median of five: the middle of e and the two inner values left after
// discarding the smallest and the largest of a..d.
template <class T>
inline T median5(T a, T b, T c, T d, T e)
{
    const T f = std::max(std::min(a, b), std::min(c, d));
    const T g = std::min(std::max(a, b), std::max(c, d));
    return median3(e, f, g);
}

// Median of nine by a 19-exchange network.
template <class T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
    sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
    sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

// Histogram of a sliding window of 16-bit samples that tracks its median
// (Huang's running median): adding or removing a sample updates the count of
// samples below the current median, and the median then steps to the
// neighbouring occupied values until that count brackets the median rank. A
// coarse histogram of 256-value blocks lets the steps skip empty stretches.
class SlidingHistogram {
public:
    SlidingHistogram() : fine_(65536, 0), coarse_(256, 0) {}

    // Empties the histogram for a window of n samples.
    void reset(int n)
    {
        std::fill(fine_.begin(), fine_.end(), 0);
        std::fill(coarse_.begin(), coarse_.end(), 0);
        rank_ = n / 2;
        median_ = 0;
        below_ = 0;
    }

    void add(short v)
    {
        const int u = v + 32768;
        ++fine_[u];
        ++coarse_[u >> 8];
        below_ += u < median_;
    }

    void remove(short v)
    {
        const int u = v + 32768;
        --fine_[u];
        --coarse_[u >> 8];
        below_ -= u < median_;
    }

    // The sample of rank n / 2 in sorted order.
    short median()
    {
        while (below_ > rank_) {
            median_ = previousOccupied(median_ - 1);
            below_ -= fine_[median_];
        }
        while (below_ + fine_[median_] <= rank_) {
            below_ += fine_[median_];
            median_ = nextOccupied(median_ + 1);
        }
        return static_cast<short>(median_ - 32768);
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

    std::vector<std::uint16_t> fine_;
    std::vector<std::uint16_t> coarse_;
    int rank_ = 0;
    int median_ = 0;  // offset by 32768
    int below_ = 0;   // samples below median_
};

// The rows radius .. height - radius - 1 of the inset region.
Size insetRows(Size size, int radius)
{
    if (radius < 0 || size.width <= 2 * radius || size.height <= 2 * radius)
        return {0, 0};
    return {size.width - 2 * radius, size.height - 2 * radius};
}

template <class T>
void medianCross(const T* src, int srcStep, T* dst, int dstStep, Size size, int radius)
{
    radius = std::clamp(radius, 1, 2);
    const Size inset = insetRows(size, radius);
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

}  // namespace

void medianCross16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    medianCross(src, srcStep, dst, dstStep, size, radius);
}

void medianCross16u(const unsigned short* src, int srcStep, unsigned short* dst, int dstStep, Size size, int radius)
{
    medianCross(src, srcStep, dst, dstStep, size, radius);
}

void medianSquare16s(const short* src, int srcStep, short* dst, int dstStep, Size size, int radius)
{
    const Size inset = insetRows(size, radius);
    if (inset.width <= 0)
        return;
    // Histograms for every thread, taken before the region so nothing inside allocates.
    const std::size_t threads = static_cast<std::size_t>(std::max(omp_get_max_threads(), 1));
    std::vector<SlidingHistogram> histograms(threads);
    forEachRow(inset, [&](int i) {
        SlidingHistogram& hist = histograms[static_cast<std::size_t>(omp_get_thread_num())];
        const int y = i + radius;
        const int side = 2 * radius + 1;
        hist.reset(side * side);
        for (int dy = -radius; dy <= radius; ++dy) {
            const short* r = rowAt(src, srcStep, y + dy);
            for (int dx = 0; dx < side; ++dx)
                hist.add(r[dx]);
        }
        short* out = rowAt(dst, dstStep, y);
        out[radius] = hist.median();
        for (int x = radius + 1; x < size.width - radius; ++x) {
            // Slide right: the column leaving on the left, the one entering on the right.
            for (int dy = -radius; dy <= radius; ++dy) {
                const short* r = rowAt(src, srcStep, y + dy);
                hist.remove(r[x - radius - 1]);
                hist.add(r[x + radius]);
            }
            out[x] = hist.median();
        }
    });
}

}  // namespace zvp
