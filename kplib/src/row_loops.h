#pragma once
// Pixel loops over rows that the primitive layer lacks: real/complex plane
// moves, an 8-bit table lookup, a scale-convert-and-count step and border
// tapers for frequency-domain tiles; and powers of two.
//
// Rasters are given as (pointer, row step in bytes); sizes count pixels and
// come by pointer. A size with a zero or negative dimension does nothing.
#include <cstdint>

#include "kplib/src/value_types.h"

namespace kp {

// complex = (real, 0); the float words are copied as they are.
void realToComplex_32f(const float* real, int realStep, Complex32f* cplx, int cplxStep, const Size* size);
// complex *= real (both parts).
void mulComplexByReal_32f_IR(const float* real, int realStep, Complex32f* cplx, int cplxStep, const Size* size);
// dst = src * real.
void mulComplexByReal_32f(const float* real, int realStep, const Complex32f* src, int srcStep, Complex32f* dst,
                          int dstStep, const Size* size);
void complexRealPart_32f(const Complex32f* cplx, int cplxStep, float* real, int realStep, const Size* size);
void complexImagPart_32f(const Complex32f* cplx, int cplxStep, float* real, int realStep, const Size* size);

// dst = table[src].
void mapLUT_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, const Size* size,
                   const std::uint8_t table[256]);

// plane *= scale (in place); bytes = plane truncated toward zero and
// saturated to 0..255; histogram[b] += 1 for every resulting byte b. The
// histogram is not cleared, so several planes can be counted into one.
void scaleToHistogram_32f8u(float* plane, int step, const Size* size, int histogram[256], std::uint8_t* bytes,
                            int byteStep, float scale);

// 1 - (i/16)^2 for i = 1..16, to four decimals: the taper of taperBorder_32f.
extern const float kTaperTable[16];

// Multiplies the four strips around `inner` by the taper: the k-th row or
// column outward (k = 0 next to the rectangle) by kTaperTable[k] for
// k < length (length <= 16), by 0 beyond. Corner blocks get both factors;
// the inside is untouched. A rectangle reaching past the plane has no strip
// on that side; one whose top (left) edge lies below (right of) the plane,
// or whose bottom (right) edge lies above (left of) it, tapers nothing.
void taperBorder_32f(float* plane, int step, const Size* size, const Rect* inner, int length);
// The same strips on a complex plane with the factor max(0, v_k), v_0 = 1 - s
// and v_{k+1} = v_k - s in single precision.
void taperBorderLinear_32fc(Complex32f* plane, int step, const Size* size, const Rect* inner, float decrement);

// Smallest i >= 0 with 2^i >= n (at most 31), and that power (1 for n <= 1).
int ceilLog2(int n);
int ceilPow2(int n);

}  // namespace kp
