#pragma once
// Discrete cosine transforms of the block-matching denoiser: straight-line
// 8-point and 4-point float codelets and the orthonormal 3-D DCT of a group of
// eight 8x8 blocks.
//
// Two scalings are in use; every routine names its own:
//
// - Unnormalised (DCT8, DCT8Strided, DCT8x8Plane, DCT8x8Cols, IDCT8x8,
//   IDCT8x8x8), the DCT-II / DCT-III pair of FFTW's REDFT10 / REDFT01:
//     forward X[k] = 2 sum_n x[n] cos(pi k (2n+1) / 16)      (X[0] = 2 sum)
//     inverse x[n] = X[0] + 2 sum_{k>=1} X[k] cos(pi k (2n+1) / 16)
//   Forward then inverse multiplies by 16 per axis.
// - Orthonormal (nDCT4Strided, nDCT4x4Cols, nDCT4x4, nDCT8x8x8, nIDCT8x8x8):
//     X[k] = c(k) sum_n x[n] cos(pi k (2n+1) / (2N)),  c(0) = sqrt(1/N),
//     c(k) = sqrt(2/N); the inverse is the transpose. Sums of squares are
//   preserved, and the inverse undoes the forward up to float rounding.
//
// Layouts: an 8x8 block is 64 contiguous floats, row-major (element 8r + c
// holds vertical frequency r, horizontal frequency c after a 2-D transform);
// a group is eight such blocks one after the other (element 64b + 8r + c
// holds group-axis frequency b after nDCT8x8x8); a 4x4 block is 16 floats,
// row-major. Strides are in floats.
//
// Nothing here allocates, fails or keeps state: any number of threads may
// call any routine on different data. The 3-D pair runs on the calling
// thread; callers parallelise over groups, tiles or planes.

// Unnormalised 8-point forward transform.
void DCT8(float* dst, const float* src);
// Unnormalised 8-point forward transform of src[k * srcStride] into
// dst[k * dstStride].
void DCT8Strided(float* dst, const float* src, unsigned dstStride, unsigned srcStride);
// Unnormalised 2-D forward transform of every whole 8x8 block of a plane of
// rows x cols floats (both planes share `stride`). Rows below the last whole
// band of 8 and columns right of the last whole block are not written; a
// plane under 8 rows or 8 columns is left alone.
void DCT8x8Plane(float* dst, const float* src, int stride, int rows, int cols);
// Unnormalised vertical pass only: each of the 8 columns of src into dst.
void DCT8x8Cols(float* dst, const float* src);
// Unnormalised 2-D inverse of one block (dst may equal src).
void IDCT8x8(float* dst, const float* src);
// Unnormalised 3-D inverse of a group, in place.
void IDCT8x8x8(float* group);

// Orthonormal 4-point forward transform of v[0], v[stride], v[2 stride],
// v[3 stride], in place.
void nDCT4Strided(float* v, int stride);
// Orthonormal vertical pass only: each of the 4 columns of src into dst.
void nDCT4x4Cols(float* dst, const float* src);
// Orthonormal 2-D 4x4 forward transform, in place.
void nDCT4x4(float* block);

// Orthonormal 3-D forward transform of a group of 512 floats, in place:
// each block in 2-D, then the eight values at every in-block position along
// the group axis. A constant group a becomes a sqrt(512) at index 0.
void nDCT8x8x8(float* group);
// Its inverse, in place.
void nIDCT8x8x8(float* group);
