#include "platform/zvp_morph.h"

#include <algorithm>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

struct Max {
    static float apply(float a, float b) { return std::max(a, b); }
};
struct Min {
    static float apply(float a, float b) { return std::min(a, b); }
};

template <class Op>
void morph3x3(const float* src, int srcStep, float* dst, int dstStep, Size size)
{
    if (size.width < 3 || size.height < 3)
        return;
    const int width = size.width;
    forEachRow(Size{width - 2, size.height - 2}, [&](int i) {
        const int y = i + 1;
        const float* __restrict a = rowAt(src, srcStep, y - 1);
        const float* __restrict b = rowAt(src, srcStep, y);
        const float* __restrict c = rowAt(src, srcStep, y + 1);
        float* __restrict out = rowAt(dst, dstStep, y);
        #pragma omp simd
        for (int x = 1; x < width - 1; ++x) {
            const float l = Op::apply(Op::apply(a[x - 1], b[x - 1]), c[x - 1]);
            const float m = Op::apply(Op::apply(a[x], b[x]), c[x]);
            const float r = Op::apply(Op::apply(a[x + 1], b[x + 1]), c[x + 1]);
            out[x] = Op::apply(Op::apply(l, m), r);
        }
    });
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

}  // namespace zvp
