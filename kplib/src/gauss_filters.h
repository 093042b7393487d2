#pragma once
// Gaussian smoothing of frame planes: kernel builders, two fixed kernel
// tables, and separable filters with kernels built per call.
//
// Separable filters run the vertical pass first (source -> work), then the
// horizontal pass (work -> result). With n taps and half-width m = n / 2 the
// vertical pass writes rows m .. h - m - 1 and the horizontal pass columns
// m .. w - m - 1, so no tap ever reads outside a plane. The work rows the
// vertical pass leaves open are filled from the source before the horizontal
// pass reads them: the top and bottom m rows of a result are smoothed
// horizontally only, and never depend on what a work plane held. The outer
// m columns of an in-place result keep their values.
//
// Sigma gates compare the float sigma, widened to double, with 0.4: a pass
// runs when sigma > 0.4, otherwise it becomes a plain copy. Sizes are not
// checked: work planes and destinations must be at least the source's size
// (except where a routine says it resizes them), and planes at least as large
// as the kernel. A plane of no pixels (a side of 0 or less) is left alone.
//
// Own work planes are allocated before anything is written; a failure throws
// MemoryException and leaves the planes being filtered unchanged.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// --- kernel builders ---------------------------------------------------------

// n integer taps trunc(512 * exp(-0.5 * d^2 / s^2)), d = i - n / 2, s^2 in
// single precision, the rest in double; returns their sum (0 for n < 1).
// Where s^2 is 0 (or not a number) every tap is 0, the centre's 0 / 0 too.
int computeGauss(int* kernel, int n, float sigma);
// n float taps exp(-0.5 * d^2 / s^2), each divided by their float sum.
void computeGauss(float* kernel, int n, float sigma);

// --- fixed tables --------------------------------------------------------------

// Row type - 1 of the 17-tap table (sigma 1, 2.5, 4, 2, 5 for types 1 .. 5),
// or null for another type.
const float* gauss17Row(int type);
// Separable 17-tap Gaussian of table row `type` over the region inset by 8 on
// every side; nothing for a type outside 1 .. 5. Pixels of dst outside the
// region are not written.
void gauss17Filter_32f(const Plane<float>& src, Plane<float>& dst, int type, Plane<float>& work);

// The 7-tap table row for sigma: row k = trunc((sigma - 0.54) * 10) clamped to
// 0 .. 19 (row k is the Gaussian of sigma 0.5 + 0.1 k, taps rounded to four
// decimals and not renormalised).
const float* gauss7Kernel(float sigma);
// In-place separable 7-tap Gaussian from the table; returns 1.
int gauss7Filter_32f(Plane<float>& plane, float sigmaX, float sigmaY);

// --- filters with kernels built per call ---------------------------------------

// Each plane of src into the same plane of dst with a float kernel of
// 5 .. 17 taps (n = 2 * floor(floor(3 sigma) / 2) + 3, so any sigma of 5 or
// more, however large, takes 17); planes in parallel,
// each with its own work plane. Returns 0 (dst untouched) when sigma <= 0.4.
int guassFilter(const PlaneSet3<float>& src, PlaneSet3<float>& dst, float sigma);
// The same with the caller's work plane, planes one after the other.
int guassFilter(const PlaneSet3<float>& src, PlaneSet3<float>& dst, Plane<float>& work, float sigma);
// In place through 16-bit integers: the plane is rounded to 16 bits, filtered
// with integer kernels (vertical n = 2 * floor(trunc(4 sy) / 2) + 3, horizontal
// two taps fewer, both within 5 .. 17) and converted back. Returns 0 when both
// sigmas are <= 0.4, else the larger half-width of the passes run.
int guassFilter(Plane<float>& plane, float sigmaX, float sigmaY);

// 9-tap integer Gaussian (computeGauss with n = 9 per pass), halves to even,
// saturated. Each returns 0 when both sigmas are <= 0.4 and 1 otherwise.
// Plane 0 of the set into dst (dst = a copy of plane 0 when both gates fail).
int guass9Filter(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& work,
                 float sigmaX, float sigmaY);
// In place with the caller's work plane (resized when a pass is a copy) or an own one.
int guass9Filter(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& work, float sigmaX, float sigmaY);
int guass9Filter(Plane<std::uint8_t>& plane, float sigmaX, float sigmaY);
int guass9Filter(Plane<short>& plane, Plane<short>& work, float sigmaX, float sigmaY);
int guass9Filter(Plane<short>& plane, float sigmaX, float sigmaY);

// --- shared by the frame filters ------------------------------------------------

// Whether a sigma opens its pass.
inline bool sigmaPasses(float sigma) { return static_cast<double>(sigma) > 0.4; }

// The integer separable pass pair behind guass9Filter and the set smoothing:
// vertical src -> work with `kernelY` (or a copy when null), the open work rows
// filled from src, then horizontal work -> dst with `kernelX` (or a copy when
// null). Kernels have 2 * half + 1 taps and are divided by their sum. src may
// be dst; work must differ from both; all three hold w x h samples.
template <class T>
void separableIntPasses(const T* src, int srcStep, T* dst, int dstStep, T* work, int workStep, int w, int h,
                        const int* kernelY, int halfY, const int* kernelX, int halfX);

}  // namespace kp
