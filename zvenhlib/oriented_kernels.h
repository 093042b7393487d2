#pragma once
// The oriented quadrature filter bank of the wavelet denoise driver: for each
// of eight orientations (22.5 degrees apart) an even, point-symmetric 9x9
// kernel and an odd, point-antisymmetric one, stored row by row and applied
// with the anchor at their centre. The eight even kernels add up to nearly a
// unit impulse, so summing the even responses of all orientations gives the
// image back (times 0.9575 in total).
namespace zvenh {

inline constexpr int kOrientedKernelCount = 8;

const float* orientedEvenKernel(int orientation);
const float* orientedOddKernel(int orientation);

}  // namespace zvenh
