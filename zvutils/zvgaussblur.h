#pragma once
// In-place Gaussian blur of a float image with separate deviations along the
// two axes.
#include "zvutils/zvimg.h"

// Blurs the whole image (data, width x height; any GIMG<float> too): first along its columns with
// sigmaY, then along its rows with sigmaX. A pass runs only when its sigma is
// above 0.4. Its kernel has L taps with half-length h = L / 2:
//   columns: L = (trunc(4 sigmaY) rounded down to even) + 3,
//   rows:    L = trunc(4 sigmaX) | 1,
// each limited to 5..17, so the column kernel is two taps longer for most
// sigmas. The h rows (columns) nearest each edge are not filtered in that
// pass's direction; an image too small for any filtered row or column keeps
// its values in that direction.
// Returns the larger half-length of the passes that ran, 0 when none did.
// Throws 102 / 103 from its work image.
int guassFilter(IMG<float, 1>* image, float sigmaX, float sigmaY);
// The same with the caller's work image, which must be at least the image's
// size (else nothing happens and -1 is returned); for callers that blur
// repeatedly and keep one.
int guassFilter(IMG<float, 1>* image, float sigmaX, float sigmaY, GIMG<float>* work);

// The kernel lengths guassFilter uses for a sigma above 0.4.
int gaussColumnLength(float sigma);
int gaussRowLength(float sigma);
