#pragma once
// SUSAN smoothing of 8-bit images over a region: every region pixel becomes
// the mean of its (2R + 1)^2 window weighted by a spatial Gaussian times the
// brightness similarity to the pixel (susan_tables.h), the centre included;
// a pixel whose weights all vanish keeps its value. Sums are integers and the
// quotient truncates.
//
// Layouts (8-bit samples, rows packed, W x H pixels):
//   one plane            y W + x
//   n channels (1..4)    (y W + x) n + c
//   N three-channel frames interleaved per pixel, frame m: ((y W + x) N + m) 3 + c
//   set of n planes, plane k: k W H + y W + x
//
// One-pass kernels (susan_smoothing_*) read the window from an unfiltered
// source and only the pixel's own value (the current estimate) from the
// destination, so the destination may hold the image being filtered.
// Drivers (susan_denoise_*) check the region, take a working copy, optionally
// run the directional median prefilter into the estimate, and make `passes`
// passes (fewer than 2 count as 1) whose thresholds decay after each pass by
// f = 0.75^(1 / (passes - 1)) (truncated to int), so the last pass runs at
// about three quarters of the starting thresholds. Threshold arrays are read,
// never written.
//
// Every routine returns 1 when done and 0 when it refuses without writing:
// a region with a margin shorter than the radius R on any side (or a negative
// size), a window wider or taller than the image, a channel count outside
// 1..4, fewer than 2 frames for the all-frame kernels, a reference frame or
// plane outside the set, more frames than a pixel's 3N samples can count in
// an int. R is the largest susan_mask_radius of the sigmas.
// A working buffer that cannot be had (one past what a vector can count
// too) throws the int 403 before the caller's image is written.
#include <cstdint>

namespace kp {

// --- one plane ----------------------------------------------------------------
int susan_denoise_8uC1(std::uint8_t* image, int W, int H, int x0, int y0, int cols, float sigma, int rows, int t,
                       int passes, int prefilter);
int susan_smoothing_8uC1(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, float sigma,
                         int cols, int rows, int t);

// --- n interleaved channels, each with its own threshold and sigma ---------------
int susan_denoise_8uCn(std::uint8_t* image, int n, int W, int H, int x0, int y0, int cols, int rows, const int* t,
                       const float* sigma, int passes, int prefilter);
int susan_smoothing_8uCn(const std::uint8_t* src, std::uint8_t* dst, int n, int W, int H, int x0, int y0, int cols,
                         int rows, const int* t, const float* sigma);

// --- three channels with chroma guided by channel 0 --------------------------------
// Passes before the last smooth channel 0 only; the last also sets channels 1
// and 2 with one weight per neighbour, S_sigma[1] L_t[1](c0 - v0) from the
// channel-0 values of centre and neighbour. t[2] and sigma[2] only widen R.
int susan_denoise_8uC3(std::uint8_t* image, int W, int H, int x0, int y0, int cols, int rows, const int t[3],
                       const float sigma[3], int passes, int prefilter);
// mode 1: channel 0 only; mode 0: channel 0 and the guided chroma.
int susan_smoothing_8uC3Y(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, int cols,
                          int rows, const int t[3], const float sigma[3], int mode);
// Three independent channels.
int susan_smoothing_8uC3(const std::uint8_t* src, std::uint8_t* dst, int W, int H, int x0, int y0, int cols,
                         int rows, const int t[3], const float sigma[3]);

// --- N three-channel frames into a three-channel output ------------------------------
// Frame r is extracted into the output; passes before the last smooth it
// alone, the last sums every window over all N frames with equal weight.
// mode & 0xF0 == 0x10 selects the guided-chroma form, a non-zero low nibble
// the prefilter.
int susan_denoise_8uC3Fn(std::uint8_t* output, const std::uint8_t* frames, int W, int H, int N, int x0, int y0,
                         int cols, int rows, int r, const int t[3], const float sigma[3], int passes,
                         std::uint8_t mode);
int susan_smoothing_8uC3YFn(const std::uint8_t* frames, std::uint8_t* output, int W, int H, int N, int x0, int y0,
                            int cols, int rows, const int t[3], const float sigma[3]);
int susan_smoothing_8uC3Fn(const std::uint8_t* frames, std::uint8_t* output, int W, int H, int N, int x0, int y0,
                           int cols, int rows, const int t[3], const float sigma[3]);

// --- set of n planes, plane p filtered with the help of all n ----------------------
// Per pass A = sum_k trunc(A_k w[k]), T = sum_k trunc(w[k] T_k) (single-
// precision products) of the window sums over each plane, the centre value
// taken from the estimate. The result is written to plane p. Both entries
// return 0 (nothing written) for a region that does not fit and for weights
// that are not numbers or exceed 2^16 in size (their sums would overflow).
int susan_denoise_8uPn(std::uint8_t* planes, int W, int H, int n, int p, int x0, float sigma, int y0, int cols,
                       int rows, int t, const float* w, int passes, int prefilter);
// One pass into the estimate `work` (one plane of W x H).
int susan_smoothing_8uPn(const std::uint8_t* planes, std::uint8_t* work, int W, int H, int n, int x0, float sigma,
                         int y0, int cols, int rows, int t, const float* w);

// --- directional median prefilter over the region -------------------------------------
// h = median of the row triple, v = median of the column triple around the
// pixel (read from src); dst takes v when the spread |h-l|+|h-c|+|h-r| of h
// exceeds that of v, else h. Return 1 (an empty or negative region does
// nothing), or 0 without writing when a non-empty region has no one-pixel
// margin inside the row width and at the top (the bottom margin is the
// caller's: no height is passed), or n lies outside 1..4.
int directional_median_8uC1(const std::uint8_t* src, std::uint8_t* dst, int W, int x0, int y0, int cols, int rows);
int directional_median_8uCn(const std::uint8_t* src, std::uint8_t* dst, int n, int W, int x0, int y0, int cols,
                            int rows);

}  // namespace kp
