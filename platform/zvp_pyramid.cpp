/*
 * Halves or doubles a float image with separable filters. Each function first filters every source
 * row horizontally into a full-height buffer, then combines buffered rows vertically into dst. The
 * second parallel loop needs neighbouring rows from the first, so it must not start before that
 * one has finished. Row steps are in bytes.
 */
#include "platform/zvp_pyramid.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace zvp {
namespace {

// Mirror without edge repeat, folded as often as a short axis needs.
int mirror101(int i, int n)
{
    // With one sample the fold below would never end: 1 becomes -1, then 1 again. Longer axes
    // settle, for example i = 3 with n = 2 goes to -1 and then to 1.
    if (n == 1) return 0;
    while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
    return i;
}

const float* rowOf(const float* base, int step, int y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}
float* rowOf(float* base, int step, int y)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// Whether both sides of an image are 1 or more and at most INT_MAX / 2: the
// doubled sides of an expansion and the mirrored positions 2 (n - 1) - i
// stay in the int range.
bool sidesFitTwice(Size s)
{
    constexpr int kHalf = std::numeric_limits<int>::max() / 2;
    return s.width >= 1 && s.height >= 1 && s.width <= kHalf && s.height <= kHalf;
}

}  // namespace

void pyrReduce5x5_32f(const float* src, int srcStep, Size s, float* dst, int dstStep)
{
    if (!sidesFitTwice(s)) return;
    const int dw = (s.width + 1) / 2, dh = (s.height + 1) / 2;
    // Horizontal pass over every source row at the kept columns.
    std::vector<float> h(static_cast<std::size_t>(dw) * s.height);
    // Source columns are worked out once and shared by all rows. For x = 0 and width 5 the five
    // taps read columns 2, 1, 0, 1, 2.
    std::vector<int> cols(static_cast<std::size_t>(dw) * 5);
    for (int x = 0; x < dw; ++x)
        for (int k = 0; k < 5; ++k) cols[static_cast<std::size_t>(x) * 5 + k] = mirror101(2 * x + k - 2, s.width);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < s.height; ++y) {
        const float* r = rowOf(src, srcStep, y);
        float* o = &h[static_cast<std::size_t>(y) * dw];
        for (int x = 0; x < dw; ++x) {
            const int* c = &cols[static_cast<std::size_t>(x) * 5];
            // The weights 1, 4, 6, 4, 1 add up to 16 and 0.0625 is 1/16, so a constant image keeps
            // its value.
            o[x] = (r[c[0]] + r[c[4]] + 4.0f * (r[c[1]] + r[c[3]]) + 6.0f * r[c[2]]) * 0.0625f;
        }
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < dh; ++y) {
        const float* r[5];
        // Mirroring may make several pointers name the same buffered row, which is harmless as
        // these rows are only read.
        for (int k = 0; k < 5; ++k) r[k] = &h[static_cast<std::size_t>(mirror101(2 * y + k - 2, s.height)) * dw];
        float* o = rowOf(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < dw; ++x)
            o[x] = (r[0][x] + r[4][x] + 4.0f * (r[1][x] + r[3][x]) + 6.0f * r[2][x]) * 0.0625f;
    }
}

void pyrExpand5x5_32f(const float* src, int srcStep, Size s, float* dst, int dstStep)
{
    if (!sidesFitTwice(s)) return;
    const int dw = 2 * s.width;
    // The two ends differ: position -1 mirrors to 1, while position n repeats n - 1. A single
    // sample serves as its own neighbour on both sides.
    auto at = [](int i, int n) { return i < 0 ? (n > 1 ? 1 : 0) : i >= n ? n - 1 : i; };
    // Horizontal doubling of every source row.
    std::vector<float> h(static_cast<std::size_t>(dw) * s.height);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < s.height; ++y) {
        const float* r = rowOf(src, srcStep, y);
        float* o = &h[static_cast<std::size_t>(y) * dw];
        const int n = s.width;
        for (int i = 0; i < n; ++i) {
            const float l = r[at(i - 1, n)], c = r[i], rt = r[at(i + 1, n)];
            // A row of 2, 4 becomes 2.5, 3, 3.75, 4: the first is (4 + 12 + 4) / 8 with the
            // mirrored left neighbour, the last (4 + 4) / 2 with the repeated right one.
            o[2 * i] = (l + 6.0f * c + rt) * 0.125f;
            o[2 * i + 1] = (c + rt) * 0.5f;
        }
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < s.height; ++i) {
        const int n = s.height;
        const float* l = &h[static_cast<std::size_t>(at(i - 1, n)) * dw];
        const float* c = &h[static_cast<std::size_t>(i) * dw];
        const float* rt = &h[static_cast<std::size_t>(at(i + 1, n)) * dw];
        // Source row i alone produces rows 2i and 2i + 1, so threads never write the same row.
        float* even = rowOf(dst, dstStep, 2 * i);
        float* odd = rowOf(dst, dstStep, 2 * i + 1);
#pragma omp simd
        for (int x = 0; x < dw; ++x) {
            even[x] = (l[x] + 6.0f * c[x] + rt[x]) * 0.125f;
            odd[x] = (c[x] + rt[x]) * 0.5f;
        }
    }
}

}  // namespace zvp
