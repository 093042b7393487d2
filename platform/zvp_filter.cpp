#include "platform/zvp_filter.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zvp_alloc.h"
#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// One output row: d[x] = sum_i k[i] * line(i)[x], in tap order. A column pass
// passes the source rows as the lines, a row pass the source row shifted by i.
template <class LineOf>
inline void accumulateTaps32f(float* __restrict d, int width, const float* kernel, int length, LineOf&& line)
{
    const float* __restrict r0 = line(0);
    const float k0 = kernel[0];
#pragma omp simd
    for (int x = 0; x < width; ++x)
        d[x] = k0 * r0[x];
    for (int i = 1; i < length; ++i) {
        const float k = kernel[i];
        const float* __restrict ri = line(i);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            d[x] += k * ri[x];
    }
}

// Quotient of an integer sum rounded to nearest (halves to even), saturated.
short divideRoundSaturate(std::int64_t sum, int divisor)
{
    std::int64_t d = divisor;
    if (d < 0) {
        d = -d;
        sum = -sum;
    }
    std::int64_t q = sum / d;
    std::int64_t r = sum % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (2 * r > d || (2 * r == d && (q & 1)))
        q += 1;
    return saturate<short>(q);
}

// Scratch lines for every thread, allocated before a parallel region so that
// nothing inside the region allocates or throws.
template <class T>
class ThreadLines {
public:
    bool allocate(int length)
    {
        length_ = std::max(length, 1);
        const std::size_t threads = static_cast<std::size_t>(std::max(omp_get_max_threads(), 1));
        try {
            buffer_.resize(threads * static_cast<std::size_t>(length_));
        } catch (...) {
            return false;
        }
        return true;
    }
    T* line() { return buffer_.data() + static_cast<std::size_t>(omp_get_thread_num()) * length_; }

private:
    std::vector<T> buffer_;
    int length_ = 0;
};

// The row extended by `before` samples on the left and `after` on the right.
template <class T>
void padRow(const T* row, int n, T* pad, int before, int after, BorderKind kind, T borderValue)
{
    for (int i = 0; i < before; ++i)
        pad[i] = kind == BorderKind::Constant ? borderValue : row[borderIndex(i - before, n, kind)];
    std::copy(row, row + n, pad + before);
    for (int i = 0; i < after; ++i)
        pad[before + n + i] = kind == BorderKind::Constant ? borderValue : row[borderIndex(n + i, n, kind)];
}

// Rows the column pass reads: entry j is image row j - anchor, mapped by the
// border rule; constant border rows point to `constantRow`.
template <class T>
std::vector<const T*> columnTable(T* image, int step, int height, int length, BorderKind kind,
                                  const T* constantRow)
{
    const int above = kernelAnchor(length);
    std::vector<const T*> table(static_cast<std::size_t>(height) + length - 1);
    for (std::size_t j = 0; j < table.size(); ++j) {
        const int y = static_cast<int>(j) - above;
        if (y >= 0 && y < height)
            table[j] = rowAt(image, step, y);
        else if (kind == BorderKind::Constant)
            table[j] = constantRow;
        else
            table[j] = rowAt(image, step, borderIndex(y, height, kind));
    }
    return table;
}

int checkArguments(const void* src, const void* dst, Size size, const void* colKernel, int colLength,
                   const void* rowKernel, int rowLength)
{
    if (!src || !dst || !colKernel || !rowKernel)
        return kFilterNullPointer;
    if (size.width <= 0 || size.height <= 0 || colLength <= 0 || rowLength <= 0)
        return kFilterBadSize;
    return kFilterOk;
}

// The work shared by both sample types: the row-filtered image (plus one row
// of the border value), the column table and the scratch lines.
template <class T, class Acc>
struct SeparableWork {
    T* mid = nullptr;
    int midStep = 0;
    std::vector<const T*> table;
    ThreadLines<T> pads;
    ThreadLines<Acc> sums;

    SeparableWork() = default;
    SeparableWork(const SeparableWork&) = delete;
    SeparableWork& operator=(const SeparableWork&) = delete;
    ~SeparableWork()
    {
        if (mid)
            imageFree(mid);
    }

    int prepare(Size size, int colLength, int rowLength, BorderKind border, T borderValue)
    {
        // The padded row and the column table are indexed with int: an image
        // whose rows or columns, extended by their kernel, leave that range
        // has no work buffers.
        constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
        if (size.width > std::numeric_limits<int>::max() / static_cast<int>(sizeof(T)) ||
            size.height == std::numeric_limits<int>::max() ||
            static_cast<std::int64_t>(size.width) + rowLength - 1 > kIntMax ||
            static_cast<std::int64_t>(size.height) + colLength - 1 > kIntMax)
            return kFilterNoMemory;
        mid = static_cast<T*>(imageMalloc(size.width * static_cast<int>(sizeof(T)), size.height + 1, &midStep));
        if (!mid)
            return kFilterNoMemory;
        T* constantRow = rowAt(mid, midStep, size.height);
        try {
            table = columnTable<T>(mid, midStep, size.height, colLength, border, constantRow);
        } catch (...) {
            return kFilterNoMemory;
        }
        if (!pads.allocate(size.width + rowLength - 1) || !sums.allocate(size.width))
            return kFilterNoMemory;
        std::fill_n(constantRow, size.width, borderValue);
        return kFilterOk;
    }
};

}  // namespace

int borderIndex(int i, int n, BorderKind kind)
{
    if (n < 1)
        return -1;
    if (i >= 0 && i < n)
        return i;
    switch (kind) {
    case BorderKind::Mirror: {
        const std::int64_t period = 2 * static_cast<std::int64_t>(n);
        std::int64_t m = i % period;
        if (m < 0)
            m += period;
        return static_cast<int>(m < n ? m : period - 1 - m);
    }
    case BorderKind::Wrap: {
        const int m = i % n;
        return m < 0 ? m + n : m;
    }
    case BorderKind::Replicate:
    case BorderKind::Constant:
    default:
        return i < 0 ? 0 : n - 1;
    }
}

void filterRow32f(const float* src, int srcStep, float* dst, int dstStep, Size size, const float* kernel,
                  int length, int anchor)
{
    if (length <= 0)
        return;
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y) - anchor;
        accumulateTaps32f(rowAt(dst, dstStep, y), size.width, kernel, length, [s](int i) { return s + i; });
    });
}

void filterColumnRows32f(const float* const* rows, float* dst, int dstStep, Size size, const float* kernel,
                         int length)
{
    if (length <= 0)
        return;
    forEachRow(size, [&](int y) {
        // The table's entries are counted in 64 bits: y + i passes INT_MAX
        // for an image and a kernel that together are taller than an int counts.
        accumulateTaps32f(rowAt(dst, dstStep, y), size.width, kernel, length,
                          [&](int i) { return rows[std::ptrdiff_t{y} + i]; });
    });
}

void filterColumn32f(const float* src, int srcStep, float* dst, int dstStep, Size size, const float* kernel,
                     int length, int anchor)
{
    if (length <= 0)
        return;
    forEachRow(size, [&](int y) {
        // Rows in 64 bits: y + i - anchor leaves the int range for an anchor
        // near INT_MIN or a kernel reaching past INT_MAX.
        accumulateTaps32f(rowAt(dst, dstStep, y), size.width, kernel, length,
                          [&](int i) { return rowAt(src, srcStep, std::ptrdiff_t{y} + i - anchor); });
    });
}

int filterSeparable32f(const float* src, int srcStep, float* dst, int dstStep, Size size,
                       const float* colKernel, int colLength, const float* rowKernel, int rowLength,
                       BorderKind border, float borderValue)
{
    if (const int status = checkArguments(src, dst, size, colKernel, colLength, rowKernel, rowLength))
        return status;
    SeparableWork<float, float> work;
    if (const int status = work.prepare(size, colLength, rowLength, border, borderValue))
        return status;

    const int anchor = kernelAnchor(rowLength);
    forEachRow(size, [&](int y) {
        float* pad = work.pads.line();
        padRow(rowAt(src, srcStep, y), size.width, pad, anchor, rowLength - 1 - anchor, border, borderValue);
        accumulateTaps32f(rowAt(work.mid, work.midStep, y), size.width, rowKernel, rowLength,
                          [pad](int i) { return static_cast<const float*>(pad + i); });
    });
    filterColumnRows32f(work.table.data(), dst, dstStep, size, colKernel, colLength);
    return kFilterOk;
}

int filterSeparable16s(const short* src, int srcStep, short* dst, int dstStep, Size size,
                       const int* colKernel, int colLength, const int* rowKernel, int rowLength,
                       BorderKind border, short borderValue, int divisor)
{
    if (const int status = checkArguments(src, dst, size, colKernel, colLength, rowKernel, rowLength))
        return status;
    if (divisor == 0)
        return kFilterBadDivisor;
    SeparableWork<short, std::int64_t> work;
    if (const int status = work.prepare(size, colLength, rowLength, border, borderValue))
        return status;

    const int anchor = kernelAnchor(rowLength);
    forEachRow(size, [&](int y) {
        short* pad = work.pads.line();
        std::int64_t* acc = work.sums.line();
        padRow(rowAt(src, srcStep, y), size.width, pad, anchor, rowLength - 1 - anchor, border, borderValue);
        std::fill_n(acc, size.width, 0);
        for (int i = 0; i < rowLength; ++i) {
            const std::int64_t k = rowKernel[i];
            for (int x = 0; x < size.width; ++x)
                acc[x] += k * pad[x + i];
        }
        short* out = rowAt(work.mid, work.midStep, y);
        for (int x = 0; x < size.width; ++x)
            out[x] = divideRoundSaturate(acc[x], divisor);
    });
    forEachRow(size, [&](int y) {
        std::int64_t* acc = work.sums.line();
        std::fill_n(acc, size.width, 0);
        for (int i = 0; i < colLength; ++i) {
            const std::int64_t k = colKernel[i];
            const short* r = work.table[static_cast<std::size_t>(y) + i];
            for (int x = 0; x < size.width; ++x)
                acc[x] += k * r[x];
        }
        short* out = rowAt(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x)
            out[x] = divideRoundSaturate(acc[x], divisor);
    });
    return kFilterOk;
}

}  // namespace zvp
