#pragma once
// Real and complex FFTs in single precision over FFTW3.
//
// FFTW's planner is not thread-safe: every plan is made and destroyed under
// one process-wide lock here, while executing a plan on new arrays (the
// fftwf_execute_dft_* calls) is safe from any thread. Plans are in-place
// (input and output the same buffer, rows padded to an even number of complex
// values) and must be executed on buffers from fftMalloc with that layout.
// Plans are measured once per size and process; FFTW keeps what it learnt for
// later plans of the same size.
#include <fftw3.h>

#include <cstddef>
#include <cstdint>

namespace zvp {

// In-place real-to-complex / complex-to-real plans of rank 2 (n0 x n1) or 3
// (n0 x n1 x n2), the last dimension fastest. Null when FFTW cannot plan or
// no planning buffer can be had, for a dimension below 1, or for a size whose
// padded row (fftPaddedRow) leaves the int range or whose buffer leaves the
// address range.
fftwf_plan planRealForward(int rank, const int* dims);
fftwf_plan planRealInverse(int rank, const int* dims);
// The same on a planning buffer the caller provides (from fftMalloc, of the
// padded layout's size; its contents are overwritten). Null when FFTW cannot
// plan or buffer is null, and for the sizes the plans above refuse.
fftwf_plan planRealForward(int rank, const int* dims, float* buffer);
fftwf_plan planRealInverse(int rank, const int* dims, float* buffer);
// Out-of-place complex transforms of rank 1 to 3, unnormalised (forward then
// inverse multiplies by the number of points). Execute them with
// fftwf_execute_dft on other out-of-place pairs of fftMalloc buffers of the
// planned size. Null when FFTW cannot plan or no planning buffer can be had,
// for a dimension below 1, or for more points than the address range holds.
fftwf_plan planComplex(int rank, const int* dims, bool forward);

void destroyPlan(fftwf_plan plan);

// Aligned buffers for the plans above (null on failure, also for more floats
// than the address range holds).
float* fftMalloc(std::size_t floats);
void fftFree(void* p);

// Floats per row of an in-place real transform whose last dimension is n.
// Formed in 64 bits: for n of INT_MAX - 1 and INT_MAX the row holds 2^31
// floats, one past the int range (the plans above refuse such rows; callers
// that keep the row in an int bound n first).
inline std::int64_t fftPaddedRow(int n) { return (static_cast<std::int64_t>(n) & ~std::int64_t{1}) + 2; }

}  // namespace zvp
