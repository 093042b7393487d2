#include "platform/zvp_fft.h"

#include <mutex>

#include "platform/zvp_alloc.h"

namespace zvp {
namespace {

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

std::size_t realBufferFloats(int rank, const int* dims)
{
    std::size_t floats = 1;
    for (int i = 0; i < rank - 1; ++i) floats *= static_cast<std::size_t>(dims[i]);
    return floats * static_cast<std::size_t>(fftPaddedRow(dims[rank - 1]));
}

fftwf_plan planOn(int rank, const int* dims, bool forward, float* buffer)
{
    if (rank < 1 || rank > 3 || !buffer) return nullptr;
    for (int i = 0; i < rank; ++i)
        if (dims[i] < 1) return nullptr;
    std::lock_guard<std::mutex> hold(plannerLock());
    // Measuring is capped per plan: a few fast trials find a good plan for
    // these small sizes without seconds of start-up.
    fftwf_set_timelimit(0.02);
    return forward ? fftwf_plan_dft_r2c(rank, dims, buffer, reinterpret_cast<fftwf_complex*>(buffer), FFTW_MEASURE)
                   : fftwf_plan_dft_c2r(rank, dims, reinterpret_cast<fftwf_complex*>(buffer), buffer, FFTW_MEASURE);
}

fftwf_plan plan(int rank, const int* dims, bool forward)
{
    if (rank < 1 || rank > 3) return nullptr;
    for (int i = 0; i < rank; ++i)
        if (dims[i] < 1) return nullptr;
    float* buffer = fftMalloc(realBufferFloats(rank, dims));
    if (!buffer) return nullptr;
    fftwf_plan p = planOn(rank, dims, forward, buffer);
    fftFree(buffer);
    return p;
}

fftwf_plan complexPlan(int rank, const int* dims, bool forward)
{
    if (rank < 1 || rank > 3) return nullptr;
    std::size_t points = 1;
    for (int i = 0; i < rank; ++i) points *= static_cast<std::size_t>(dims[i]);
    float* in = fftMalloc(2 * points);
    float* out = fftMalloc(2 * points);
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
