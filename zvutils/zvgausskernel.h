#pragma once
// Gaussian kernel builders.
//
// 1-D kernels have n taps; tap i stands at offset i - n/2 (integer division)
// from the centre, so an even n has one tap more on the left. 2-D kernels are
// n x n values in row-major order, centred at (n - 1) / 2 in both directions
// (between pixels for an even n); they come from zvp::signalMalloc and the
// caller releases them with zvp::signalFree.

// Taps exp(-x^2 / (2 sigma^2)) normalised to sum 1. The exponential runs in
// double precision with sigma^2 formed in single precision; taps and their
// sum are single precision.
void computeGaussFilter(float* kernel, int n, float sigma);

// Taps trunc(exp(-x^2 / (2 sigma^2)) * scale), not normalised: returns their
// sum, the divisor that normalises them. Taps saturate at the 16-bit range
// and the sum at the int range; the 0/0 centre of sigma 0 gives a tap of 0.
int computeGaussFilter(short* kernel, int n, int scale, float sigma);

// Bytes trunc(255 * exp(-d^2 / (2 s))), d the distance from the centre: 255 at
// the centre falling towards 0. s divides the squared distance directly (a
// variance, not a standard deviation). The centre is 255 for every s (0/0 at
// s = 0), and a negative s, whose values grow without bound, saturates them
// at 255. Throws zvcode::kKernelAlloc (108) when the kernel cannot be
// allocated.
unsigned char* makeGaussKernel2D_8u(int n, float s);

// Values trunc((exp(-d^2 / (2 s)) - 1) * scale) in single precision: 0 at the
// centre, approaching -scale far from it -- the non-flat structuring function
// of grey-level morphology (scale 255 to dilate, -255 to erode). The centre is
// 0 for every s (0/0 at s = 0), and values saturate at -|scale| and |scale|:
// a negative s makes them grow without bound, and no weight beyond +-255 can
// change an 8-bit morphology result. Throws 108 when the kernel cannot be
// allocated.
int* makeGaussKernel2D_32s(int n, int scale, float s);
