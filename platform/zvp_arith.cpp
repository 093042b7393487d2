/*
 * Applies per-element arithmetic, clamping and summing to 8-bit and float images. Apart from the
 * 1-D subtraction and the sum, each function passes a row lambda to forEachRow; the lambda gets
 * its row pointers from rowAt and runs a vector loop over size.width. The scaled 8-bit functions
 * wrap that in withScale, which supplies the functor that turns a wide int result into the stored
 * byte. Nothing is remembered between calls.
 */
#include "platform/zvp_arith.h"

#include <cmath>
#include <cstddef>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"
#include "platform/zvp_scale_any.h"

namespace zvp {

// The product is formed as int and reduced to a byte only by scaled. With scale 1, 5 * 3 = 15
// gives 7.5 and stores 8, while 13 * 1 gives 6.5 and stores 6, because ties go to the even value.
void mulC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale)
{
    // The lambda takes scaled as auto, so the pixel loop is compiled for the functor type it
    // receives and holds no test of scale itself.
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        // Rows may run on different threads, so the lambda must write to its own row only and
        // share nothing mutable.
        forEachRow(size, [&](int y) {
            std::uint8_t* p = rowAt(srcDst, step, y);
            #pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] * c);
        });
    });
}

// Integer promotion makes the difference a signed int, so 10 - 20 reaches scaled as -10 and
// saturates to 0 instead of wrapping to 246.
void subC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            std::uint8_t* p = rowAt(srcDst, step, y);
            #pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] - c);
        });
    });
}

// The sum can reach 510, which only an int holds. At scale 0 that stores 255 by saturation; at
// scale 1 it is halved to exactly 255, so averaging two images loses nothing to clipping.
void add_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            const std::uint8_t* s = rowAt(src, srcStep, y);
            std::uint8_t* p = rowAt(srcDst, step, y);
            #pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] + s[x]);
        });
    });
}

// The largest product is 255 * 255 = 65025. Scale 8 divides it by 256 to 254.004 and stores 254,
// so full white times full white does not stay at 255.
void mul_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        forEachRow(size, [&](int y) {
            const std::uint8_t* s = rowAt(src, srcStep, y);
            std::uint8_t* p = rowAt(srcDst, step, y);
            #pragma omp simd
            for (int x = 0; x < size.width; ++x)
                p[x] = scaled(p[x] * s[x]);
        });
    });
}

void mulC_8u_AC4IRSfs(const std::uint8_t c[3], std::uint8_t* srcDst, int step, Size size, int scale)
{
    withScale<std::uint8_t>(scale, [&](auto scaled) {
        // The factors are copied out first because c and srcDst are both byte pointers and could
        // alias. Writes to the image then cannot change a factor midway, and the loop need not
        // reload them.
        const int c0 = c[0], c1 = c[1], c2 = c[2];
        forEachRow(size, [&](int y) {
            std::uint8_t* p = rowAt(srcDst, step, y);
            #pragma omp simd
            for (int x = 0; x < size.width; ++x) {
                std::uint8_t* q = p + 4 * static_cast<std::ptrdiff_t>(x);  // 4 x passes INT_MAX on very wide rows
                q[0] = scaled(q[0] * c0);
                q[1] = scaled(q[1] * c1);
                q[2] = scaled(q[2] * c2);
            }
        });
    });
}

void mulC_32f_IR(float c, float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] *= c;
    });
}

// Each element is read before its own result is written, so dst may equal src when both steps
// match; a shifted overlap would break the vector loop.
void mulC_32f(const float* src, int srcStep, float c, float* dst, int dstStep, Size size)
{
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            d[x] = s[x] * c;
    });
}

void addC_32f_IR(float c, float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] += c;
    });
}

void add_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] += s[x];
    });
}

void mul_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] *= s[x];
    });
}

// The image being updated is the dividend and src the divisor. Swapping the two arguments yields
// the reciprocal ratio, not the same result.
void div_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        const float* s = rowAt(src, srcStep, y);
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] /= s[x];
    });
}

void addProduct_8u32f_IR(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                         float* srcDst, int step, Size size)
{
    // Products are whole numbers up to 65025, so an accumulator that starts at zero stays exact up
    // to 2^24 = 16777216, which is 258 products of the largest size. Beyond that the float
    // addition itself may round.
    forEachRow(size, [&](int y) {
        const std::uint8_t* a = rowAt(src1, src1Step, y);
        const std::uint8_t* b = rowAt(src2, src2Step, y);
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] += static_cast<float>(a[x] * b[x]);  // the 8-bit product is exact in float
    });
}

void addProduct_32f_IR(const float* src1, int src1Step, const float* src2, int src2Step,
                       float* srcDst, int step, Size size)
{
    forEachRow(size, [&](int y) {
        const float* a = rowAt(src1, src1Step, y);
        const float* b = rowAt(src2, src2Step, y);
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x) {
            const float product = a[x] * b[x];  // rounded before the add: no fused multiply-add
            p[x] += product;
        }
    });
}

void absDiff_32f(const float* src1, int src1Step, const float* src2, int src2Step,
                 float* dst, int dstStep, Size size)
{
    forEachRow(size, [&](int y) {
        const float* a = rowAt(src1, src1Step, y);
        const float* b = rowAt(src2, src2Step, y);
        float* d = rowAt(dst, dstStep, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            d[x] = std::fabs(a[x] - b[x]);
    });
}

// Works on length consecutive floats with no row step, on the calling thread. A zero or negative
// length leaves the buffer untouched.
void subC_32f_I(float c, float* srcDst, int length)
{
    for (int i = 0; i < length; ++i)
        srcDst[i] -= c;
}

// Raises values below the threshold up to it, so the threshold is a lower bound: with 50, a 20
// becomes 50 and an 80 stays.
void thresholdLT_8u_IR(std::uint8_t* srcDst, int step, Size size, std::uint8_t threshold)
{
    forEachRow(size, [&](int y) {
        std::uint8_t* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] = p[x] < threshold ? threshold : p[x];
    });
}

// Mirror of thresholdLT_8u_IR: the threshold is an upper bound, so with 50 an 80 becomes 50 and a
// 20 stays.
void thresholdGT_8u_IR(std::uint8_t* srcDst, int step, Size size, std::uint8_t threshold)
{
    forEachRow(size, [&](int y) {
        std::uint8_t* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] = p[x] > threshold ? threshold : p[x];
    });
}

// A comparison with NaN is false, so a NaN pixel passes through unchanged and a NaN threshold
// changes nothing. Rewriting the conditional the other way round would alter that.
void thresholdLT_32f_IR(float* srcDst, int step, Size size, float threshold)
{
    forEachRow(size, [&](int y) {
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] = p[x] < threshold ? threshold : p[x];
    });
}

// NaN pixels are kept here too, for the same reason as in thresholdLT_32f_IR.
void thresholdGT_32f_IR(float* srcDst, int step, Size size, float threshold)
{
    forEachRow(size, [&](int y) {
        float* p = rowAt(srcDst, step, y);
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            p[x] = p[x] > threshold ? threshold : p[x];
    });
}

double sum8u(const std::uint8_t* src, int step, Size size)
{
    // An empty region sums to zero before the work estimate or any row pointer is computed.
    if (size.width <= 0 || size.height <= 0)
        return 0.0;
    std::int64_t total = 0;  // exact: no rounding whatever the order of rows
#pragma omp parallel for reduction(+ : total) schedule(static) if (isLargeWork(size))
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* p = rowAt(src, step, y);
        std::int64_t rowSum = 0;
        #pragma omp simd
        for (int x = 0; x < size.width; ++x)
            rowSum += p[x];
        // Each thread adds to a private copy of total, and the reduction merges the copies when
        // the loop ends.
        total += rowSum;
    }
    // A double holds integers exactly up to 2^53, which takes more than 3.5e13 pixels of value 255
    // to reach.
    return static_cast<double>(total);
}

} // namespace zvp
