#pragma once
// Multi-scale form of the oriented edge filters (oriented_edge_filters.h) and
// the Gaussian band splits it is built on.
//
// Band filter: the image X is split once into a coarse low-pass Y (sigma
// s[0]) and the detail X - Y. Per orientation the even and odd responses of
// the detail are split further into bands with sigmas s[1] .. s[bands - 1]
// (each split takes off a low-pass; the last band is the remainder). Every
// band b gets its own gate W_b = clamp(energy_b - noise, scaled by
// 1 / (k * noise), lo, hi[b]) and Y += W_b * even band b. Y, written to the
// whole image, is the output: outside the interior inset by 8 pixels it is
// the coarse low-pass.
//
// Sigmas by band count, largest first: 2: 4, 1.5; 3: 5, 2.2, 1; 4 (and any
// other count): 6, 3, 1.5, 0.75. noise and k hold one value per band (three
// per band for plane sets: index 3 * b + plane), hi one per band.
//
// Images of width or height 24 or less, or an orientation count other than 4
// or 8, are refused (return 0, nothing written); otherwise 1. Work planes are
// allocated per call; a failure throws MemoryException (a 16-bit image may
// already be median-filtered by then).
#include "kplib/src/planes.h"

namespace kp {

// Float R, G, B set; splits by guassLPFHPF, per-plane steps in parallel.
int zywldn4scale_32fRGB_P3IR(PlaneSet3<float>& img, const float* noise, const float* k, const float* hi,
                             int orientations, int bands, float lo);
// 16-bit set with the median prefilter of medianByType_16s (types 1 .. 4);
// splits by gaussSplitPlaneSet3_32f. One gate, summed over the planes, per band.
int zywledgeBands_16s_P3IR(PlaneSet3<short>& img, int medianType, const float* noise, const float* k,
                           const float* hi, int orientations, int bands, float lo);
// One 16-bit plane; every low-pass goes through the single-plane guassFilter,
// which rounds through 16 bits, so detail bands carry the remainders.
int zywledgeBands_16s_C1IR(Plane<short>& img, int medianType, const float* noise, const float* k, const float* hi,
                           int orientations, int bands, float lo);
// One float plane, as zywledgeBands_16s_C1IR without the median.
int zywledgeBands_32f_C1IR(Plane<float>& img, const float* noise, const float* k, const float* hi,
                           int orientations, int bands, float lo);

// Band splits over whole planes: low = Gaussian low-pass of src (sigma both
// ways), src = src - low; return 1. low is given src's size. Columns the
// Gaussian leaves open (and, with sigma <= 0.4, the whole of low) take src's
// values, so there src becomes zero.
// Three-plane guassFilter, then the subtraction in parallel over the planes.
int guassLPFHPF(PlaneSet3<float>& src, PlaneSet3<float>& low, float sigma);
// The same serially with the caller's work plane.
int gaussSplitPlaneSet3_32f(PlaneSet3<float>& src, PlaneSet3<float>& low, Plane<float>& work, float sigma);
// One plane through the single-plane (16-bit rounding) guassFilter.
int gaussSplitPlane_32f(Plane<float>& src, Plane<float>& low, float sigma);

}  // namespace kp
