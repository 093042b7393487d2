#include "platform/zvp_filter_div.h"

#include <cstddef>
#include <cstdint>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {

namespace {

// sum / divisor, nearest with halves to even, saturated. Exact: the double
// quotient is correctly rounded, so it equals q + 0.5 only when the exact
// quotient does (any other quotient lies at least 1 / (2 * divisor) away).
template <class T>
inline T dividedSample(std::int32_t sum, int divisor)
{
    return roundSaturate<T>(static_cast<double>(sum) / divisor);
}

}  // namespace

template <class T>
void filterRowDiv(const T* src, int srcStep, T* dst, int dstStep, Size size, const int* kernel, int length,
                  int anchor, int divisor)
{
    if (divisor <= 0 || length <= 0)
        return;
    forEachRow(size, [&](int y) {
        const T* s = rowAt(src, srcStep, y) - anchor;
        T* d = rowAt(dst, dstStep, y);
#pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            // Taps counted from the pointer: x + i passes INT_MAX for a
            // row and a kernel that together are longer than an int counts.
            const T* taps = s + x;
            std::int32_t sum = 0;
            for (int i = 0; i < length; ++i)
                sum += kernel[i] * static_cast<std::int32_t>(taps[i]);
            d[x] = dividedSample<T>(sum, divisor);
        }
    });
}

template <class T>
void filterColumnDiv(const T* src, int srcStep, T* dst, int dstStep, Size size, const int* kernel, int length,
                     int anchor, int divisor)
{
    if (divisor <= 0 || length <= 0)
        return;
    forEachRow(size, [&](int y) {
        T* d = rowAt(dst, dstStep, y);
        // Formed in 64 bits: y - anchor leaves the int range for an anchor
        // near INT_MIN.
        const T* first = rowAt(src, srcStep, std::ptrdiff_t{y} - anchor);
#pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            std::int32_t sum = 0;
            for (int i = 0; i < length; ++i)
                sum += kernel[i] * static_cast<std::int32_t>(rowAt(first, srcStep, i)[x]);
            d[x] = dividedSample<T>(sum, divisor);
        }
    });
}

template <class T>
void filter2DDiv(const T* src, int srcStep, T* dst, int dstStep, Size region, const int* kernel, int kw, int kh,
                 int divisor)
{
    if (divisor <= 0 || kw <= 0 || kh <= 0)
        return;
    forEachRow(region, [&](int y) {
        T* d = rowAt(dst, dstStep, y);
        const T* top = rowAt(src, srcStep, y - kh / 2) - kw / 2;
#pragma omp simd
        for (int x = 0; x < region.width; ++x) {
            std::int32_t sum = 0;
            for (int j = 0; j < kh; ++j) {
                const T* r = rowAt(top, srcStep, j) + x;
                // Kernel rows by pointer: j * kw passes INT_MAX for kernels
                // of more taps than an int counts.
                const int* k = kernel + std::ptrdiff_t{j} * kw;
                for (int i = 0; i < kw; ++i)
                    sum += k[i] * static_cast<std::int32_t>(r[i]);
            }
            d[x] = dividedSample<T>(sum, divisor);
        }
    });
}

template void filter2DDiv<std::uint8_t>(const std::uint8_t*, int, std::uint8_t*, int, Size, const int*, int, int, int);
template void filter2DDiv<short>(const short*, int, short*, int, Size, const int*, int, int, int);
template void filterRowDiv<std::uint8_t>(const std::uint8_t*, int, std::uint8_t*, int, Size, const int*, int, int, int);
template void filterRowDiv<short>(const short*, int, short*, int, Size, const int*, int, int, int);
template void filterColumnDiv<std::uint8_t>(const std::uint8_t*, int, std::uint8_t*, int, Size, const int*, int, int,
                                            int);
template void filterColumnDiv<short>(const short*, int, short*, int, Size, const int*, int, int, int);

}  // namespace zvp
