#pragma once
// Five-tap filter along a sequence of equally sized images: image i becomes
// w0*I[i-2] + w1*I[i-1] + w2*I[i] + w3*I[i+1] + w4*I[i+2] of the unfiltered
// images, for i = 2 .. n-3; the first two and last two images keep their
// values, and a sequence of four or fewer is left alone. Each product is
// rounded to float and added in that order (w2 term first), so results are
// reproducible to the bit.
//
// The size is the first image's region (roiWidth x roiHeight); every image's
// region must be at least that large. Throws the int 102 when the history
// images cannot be allocated. Returns 0.
#include "zvutils/zvimg.h"

int filterSequence5_32f(GIMG<float>** images, int n, const float* weights);
// The same for three-channel images; each weight applies to all channels.
int filterSequence5_32f_C3(IMG3<float>** images, int n, const float* weights);
