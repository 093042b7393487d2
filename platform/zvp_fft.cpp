#include "platform/zvp_fft.h"

#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/zvp_alloc.h"

namespace zvp {
namespace {

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Largest float count whose byte size the address range holds.
constexpr std::size_t kMaxFloats = std::numeric_limits<std::size_t>::max() / sizeof(float);

// Multiplies *floats by a dimension of 1 or more unless the product would
// leave kMaxFloats.
bool scaleFloats(std::size_t* floats, int dim)
{
    const std::size_t factor = static_cast<std::size_t>(dim);
    if (*floats > kMaxFloats / factor) return false;
    *floats *= factor;
    return true;
}

// Floats of the padded in-place layout of a real transform, or false for a
// size that has none: a rank outside 1 to 3, a dimension below 1, a
// padded row past the int range (callers index rows with int) or a buffer
// past the address range.
bool realLayoutFloats(int rank, const int* dims, std::size_t* floats)
{
    if (rank < 1 || rank > 3) return false;
    for (int i = 0; i < rank; ++i)
        if (dims[i] < 1) return false;
    const std::int64_t row = fftPaddedRow(dims[rank - 1]);
    if (row > std::numeric_limits<int>::max()) return false;
    *floats = static_cast<std::size_t>(row);
    for (int i = 0; i < rank - 1; ++i)
        if (!scaleFloats(floats, dims[i])) return false;
    return true;
}

fftwf_plan planOn(int rank, const int* dims, bool forward, float* buffer)
{
    std::size_t floats = 0;
    if (!buffer || !realLayoutFloats(rank, dims, &floats)) return nullptr;
    std::lock_guard<std::mutex> hold(plannerLock());
    // Measuring is capped per plan: a few fast trials find a good plan for
    // these small sizes without seconds of start-up.
    fftwf_set_timelimit(0.02);
    return forward ? fftwf_plan_dft_r2c(rank, dims, buffer, reinterpret_cast<fftwf_complex*>(buffer), FFTW_MEASURE)
                   : fftwf_plan_dft_c2r(rank, dims, reinterpret_cast<fftwf_complex*>(buffer), buffer, FFTW_MEASURE);
}

fftwf_plan plan(int rank, const int* dims, bool forward)
{
    std::size_t floats = 0;
    if (!realLayoutFloats(rank, dims, &floats)) return nullptr;
    float* buffer = fftMalloc(floats);
    if (!buffer) return nullptr;
    fftwf_plan p = planOn(rank, dims, forward, buffer);
    fftFree(buffer);
    return p;
}

fftwf_plan complexPlan(int rank, const int* dims, bool forward)
{
    if (rank < 1 || rank > 3) return nullptr;
    // Two floats a point, in a buffer the address range holds.
    std::size_t floats = 2;
    for (int i = 0; i < rank; ++i)
        if (dims[i] < 1 || !scaleFloats(&floats, dims[i])) return nullptr;
    float* in = fftMalloc(floats);
    float* out = fftMalloc(floats);
    fftwf_plan p = nullptr;
    if (in && out) {
        std::lock_guard<std::mutex> hold(plannerLock());
        fftwf_set_timelimit(0.02);
        p = fftwf_plan_dft(rank, dims, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(out),
                           forward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_MEASURE);
    }
    fftFree(in);
    fftFree(out);
    return p;
}

}  // namespace

fftwf_plan planComplex(int rank, const int* dims, bool forward) { return complexPlan(rank, dims, forward); }

fftwf_plan planRealForward(int rank, const int* dims) { return plan(rank, dims, true); }
fftwf_plan planRealInverse(int rank, const int* dims) { return plan(rank, dims, false); }
fftwf_plan planRealForward(int rank, const int* dims, float* buffer) { return planOn(rank, dims, true, buffer); }
fftwf_plan planRealInverse(int rank, const int* dims, float* buffer) { return planOn(rank, dims, false, buffer); }

void destroyPlan(fftwf_plan p)
{
    if (!p) return;
    std::lock_guard<std::mutex> hold(plannerLock());
    fftwf_destroy_plan(p);
}

float* fftMalloc(std::size_t floats)
{
    // Shares the signal allocator's failure hook so tests can refuse it.
    if (floats > kMaxFloats) return nullptr;
    void* probe = signalMalloc(1);
    if (!probe) return nullptr;
    signalFree(probe);
    return static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
}

void fftFree(void* p)
{
    if (p) fftwf_free(p);
}

}  // namespace zvp
