#include "platform/zvp_morph.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

struct Max {
    template <class T>
    static T apply(T a, T b) { return std::max(a, b); }
};
struct Min {
    template <class T>
    static T apply(T a, T b) { return std::min(a, b); }
};

// out[x] for x in 1 .. width - 2 from the rows above (a), at (b) and below (c).
template <class Op, class T>
inline void morphLine(const T* __restrict a, const T* __restrict b, const T* __restrict c, T* __restrict out,
                      int width)
{
#pragma omp simd
    for (int x = 1; x < width - 1; ++x) {
        const T l = Op::apply(Op::apply(a[x - 1], b[x - 1]), c[x - 1]);
        const T m = Op::apply(Op::apply(a[x], b[x]), c[x]);
        const T r = Op::apply(Op::apply(a[x + 1], b[x + 1]), c[x + 1]);
        out[x] = Op::apply(Op::apply(l, m), r);
    }
}

template <class Op, class T>
void morph3x3(const T* src, int srcStep, T* dst, int dstStep, Size size)
{
    if (size.width < 3 || size.height < 3)
        return;
    forEachRow(Size{size.width - 2, size.height - 2}, [&](int i) {
        const int y = i + 1;
        morphLine<Op>(rowAt(src, srcStep, y - 1), rowAt(src, srcStep, y), rowAt(src, srcStep, y + 1),
                      rowAt(dst, dstStep, y), size.width);
    });
}

// The interior rows are split into bands, one per thread. Each band rewrites
// its rows top to bottom, keeping the original of the row above in a line
// buffer. The rows just outside a band belong to its neighbours, which may
// rewrite them first, so they are copied before any band starts.
template <class Op, class T>
void morph3x3InPlace(T* data, int step, Size size)
{
    if (size.width < 3 || size.height < 3)
        return;
    const int width = size.width;
    const int rows = size.height - 2;
    const bool threads = isLargeWork(size);
    const int bands = threads ? std::max(1, std::min(omp_get_max_threads(), rows / 16)) : 1;
    const std::size_t line = static_cast<std::size_t>(width);
    auto bandStart = [&](int b) { return 1 + static_cast<int>(static_cast<long long>(rows) * b / bands); };

    std::vector<T> edges(2 * bands * line);    // per band: original row above, row below
    std::vector<T> rolling(2 * bands * line);  // per band: previous and current original row
    for (int b = 0; b < bands; ++b) {
        std::memcpy(&edges[2 * b * line], rowAt(data, step, bandStart(b) - 1), line * sizeof(T));
        std::memcpy(&edges[(2 * b + 1) * line], rowAt(data, step, bandStart(b + 1)), line * sizeof(T));
    }

#pragma omp parallel for schedule(static, 1) num_threads(bands) if (bands > 1)
    for (int b = 0; b < bands; ++b) {
        T* previous = &rolling[2 * b * line];
        T* current = &rolling[(2 * b + 1) * line];
        std::memcpy(previous, &edges[2 * b * line], line * sizeof(T));
        const int y1 = bandStart(b + 1);
        for (int y = bandStart(b); y < y1; ++y) {
            T* row = rowAt(data, step, y);
            std::memcpy(current, row, line * sizeof(T));
            const T* next = y + 1 < y1 ? rowAt(data, step, y + 1) : &edges[(2 * b + 1) * line];
            morphLine<Op>(previous, current, next, row, width);
            std::swap(previous, current);
        }
    }
}

}  // namespace

void dilate3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    morph3x3<Max>(src, srcStep, dst, dstStep, size);
}

void erode3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    morph3x3<Min>(src, srcStep, dst, dstStep, size);
}

void dilate3x3InsetInPlace32f(float* data, int step, Size size)
{
    morph3x3InPlace<Max>(data, step, size);
}

void erode3x3InsetInPlace32f(float* data, int step, Size size)
{
    morph3x3InPlace<Min>(data, step, size);
}

void dilate3x3InsetInPlace8u(std::uint8_t* data, int step, Size size)
{
    morph3x3InPlace<Max>(data, step, size);
}

void erode3x3InsetInPlace8u(std::uint8_t* data, int step, Size size)
{
    morph3x3InPlace<Min>(data, step, size);
}

}  // namespace zvp
