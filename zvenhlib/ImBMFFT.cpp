#include "zvenhlib/ImBMFFT.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/zvp_complex.h"
#include "platform/zvp_fft.h"
#include "zvenhlib/cnlbase.h"

namespace {

// An FFT buffer of `floats` floats; 111 when it cannot be had.
struct FftBuffer {
    float* p;
    explicit FftBuffer(std::size_t floats) : p(zvp::fftMalloc(floats))
    {
        if (!p)
            throw zvcode::kFftWorkBuffer;
    }
    ~FftBuffer() { zvp::fftFree(p); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
};

}  // namespace

// The prepared search window: its spectrum, the box sums of squares of its
// block positions, and a work buffer for the block's transform.
struct CImBMFFT::Window {
    FftBuffer spectrum;
    FftBuffer work;
    GIMG<float> boxes;
    Window(std::size_t floats, int positionsX, int positionsY)
        : spectrum(floats), work(floats), boxes(positionsX, positionsY)
    {
    }
};

CImBMFFT::CImBMFFT() = default;

CImBMFFT::CImBMFFT(int blockSize, int windowSize, int moveStep, int excludeRadius)
    : blockWidth(blockSize),
      blockHeight(blockSize),
      windowWidth(windowSize),
      windowHeight(windowSize),
      windowMoveStep(moveStep),
      excludeRadiusX(excludeRadius),
      excludeRadiusY(excludeRadius)
{
    createPlans();
}

CImBMFFT::~CImBMFFT()
{
    zvp::destroyPlan(forwardPlan_);
    zvp::destroyPlan(inversePlan_);
}

void CImBMFFT::createPlans()
{
    zvp::destroyPlan(forwardPlan_);
    zvp::destroyPlan(inversePlan_);
    forwardPlan_ = inversePlan_ = nullptr;
    fftCols = windowWidth;
    fftRows = windowHeight;
    paddedCols = zvp::fftPaddedRow(fftCols);
    float* probe = zvp::fftMalloc(static_cast<std::size_t>(fftRows) * paddedCols);
    if (!probe)
        throw zvcode::kFftBuffer;
    zvp::fftFree(probe);
    const int dims[2] = {fftRows, fftCols};
    forwardPlan_ = zvp::planRealForward(2, dims);
    inversePlan_ = zvp::planRealInverse(2, dims);
    if (!forwardPlan_ || !inversePlan_)
        throw zvcode::kFftPlan;
}

void CImBMFFT::allocIntegrals(int width, int height, int channels)
{
    if (channels != 1 && channels != 2)
        return;
    const std::size_t size = static_cast<std::size_t>(width) * height;
    for (int c = 0; c < 2; ++c) {
        if (c < channels)
            integrals_[c].resize(size);
        else
            std::vector<double>().swap(integrals_[c]);
    }
    integralWidth = width;
    integralHeight = height;
    channelCount = channels;
}

int CImBMFFT::computeSSI(const GIMG<float>* const planes[])
{
    const int w = integralWidth, h = integralHeight;
#pragma omp parallel for schedule(dynamic, 1) if (channelCount > 1)
    for (int c = 0; c < channelCount; ++c) {
        double* sums = integrals_[c].data();
        for (int y = 0; y < h; ++y) {
            const float* p = planes[c]->row(y);
            double* row = sums + static_cast<std::size_t>(y) * w;
            const double* above = y > 0 ? row - w : nullptr;
            double running = 0;
            for (int x = 0; x < w; ++x) {
                running += p[x] * p[x];
                row[x] = above ? running + above[x] : running;
            }
        }
    }
    return 0;
}

double CImBMFFT::boxSquares(int channel, int x, int y, int size) const
{
    const double* s = integrals_[channel].data();
    const int w = integralWidth;
    auto at = [&](int ix, int iy) {
        return ix < 0 || iy < 0 ? 0.0 : s[static_cast<std::size_t>(iy) * w + ix];
    };
    const int x1 = x + size - 1, y1 = y + size - 1;
    return at(x1, y1) - at(x - 1, y1) - at(x1, y - 1) + at(x - 1, y - 1);
}

void CImBMFFT::prepareWindow(const GIMG<float>* plane, int wx, int wy, Window& w) const
{
    for (int v = 0; v < w.boxes.height; ++v) {
        float* b = w.boxes.row(v);
        for (int u = 0; u < w.boxes.width; ++u)
            b[u] = static_cast<float>(boxSquares(0, wx + u, wy + v, blockWidth));
    }
    for (int y = 0; y < fftRows; ++y)
        std::memcpy(w.spectrum.p + static_cast<std::size_t>(y) * paddedCols, plane->row(wy + y) + wx,
                    sizeof(float) * static_cast<std::size_t>(fftCols));
    fftwf_execute_dft_r2c(forwardPlan_, w.spectrum.p, reinterpret_cast<fftwf_complex*>(w.spectrum.p));
}

void CImBMFFT::distanceMap(const GIMG<float>* plane, int x, int y, Window& w, GIMG<float>* out) const
{
    const int b = blockWidth;
    const float energy = static_cast<float>(boxSquares(0, x, y, b));
    // The block turned by 180 degrees: the circular convolution with the
    // window is then the correlation, free of wrap-around over the valid
    // positions.
    std::memset(w.work.p, 0, sizeof(float) * static_cast<std::size_t>(fftRows) * paddedCols);
    for (int j = 0; j < b; ++j) {
        const float* src = plane->row(y + b - 1 - j) + x;
        float* dst = w.work.p + static_cast<std::size_t>(j) * paddedCols;
        for (int i = 0; i < b; ++i)
            dst[i] = src[b - 1 - i];
    }
    fftwf_execute_dft_r2c(forwardPlan_, w.work.p, reinterpret_cast<fftwf_complex*>(w.work.p));
    zvp::mulComplex_32fc_I(w.spectrum.p, w.work.p, static_cast<std::size_t>(fftRows) * paddedCols / 2);
    fftwf_execute_dft_c2r(inversePlan_, reinterpret_cast<fftwf_complex*>(w.work.p), w.work.p);

    const float scale = -2.0f / static_cast<float>(windowWidth * windowHeight);
    for (int v = 0; v < out->height; ++v) {
        const float* corr = w.work.p + static_cast<std::size_t>(b - 1 + v) * paddedCols + (b - 1);
        const float* box = w.boxes.row(v);
        float* d = out->row(v);
#pragma omp simd
        for (int u = 0; u < out->width; ++u)
            d[u] = (energy + box[u]) + corr[u] * scale;
    }
}

int CImBMFFT::proc(const GIMG<float>* plane, BMResult& result)
{
    const int refs = result.refCols * result.refRows;
    if (result.refCols <= 0 || result.refRows <= 0)
        return 1;
    const int W = plane->width, H = plane->height;
    const int b = blockWidth, wn = windowWidth, s = result.step, k = result.K;
    if (!forwardPlan_ || !inversePlan_ || fftCols != wn || fftRows != windowHeight)
        throw std::invalid_argument("CImBMFFT: no FFT plans for the window size (createPlans)");
    if (W < wn || H < windowHeight)
        throw std::invalid_argument("CImBMFFT: the plane is smaller than the search window");
    if (windowMoveStep < 1)
        throw std::invalid_argument("CImBMFFT: the window move step must be at least 1");
    if (k < 1)
        throw std::invalid_argument("CImBMFFT: the group size must be at least 1");
    if (s < 1 || s * (result.refCols - 1) + b > W || s * (result.refRows - 1) + b > H)
        throw std::invalid_argument("CImBMFFT: a reference block lies outside the plane");
    if (result.positions.size() < static_cast<std::size_t>(refs) * k || result.distances.size() < result.positions.size())
        throw std::invalid_argument("CImBMFFT: the result's arrays are smaller than its grid");

    allocIntegrals(W, H, 1);
    const GIMG<float>* planes[1] = {plane};
    computeSSI(planes);

    const int mx = (wn - b - stepX) / 2, my = (windowHeight - b - stepY) / 2;
    const int positionsX = wn - b + 1, positionsY = windowHeight - b + 1;
    Window window(static_cast<std::size_t>(fftRows) * paddedCols, positionsX, positionsY);
    GIMG<float> map(positionsX, positionsY);
    const int nx = result.nx;
    bool prepared = false;
    int px = 0, py = 0;
    for (int i = 0; i < refs; ++i) {
        const int rx = s * (i % result.refCols), ry = s * (i / result.refCols);
        int wx = std::min(std::max(rx - mx, 0), W - wn);
        int wy = std::min(std::max(ry - my, 0), H - windowHeight);
        if (prepared) {
            if ((wx - px) / windowMoveStep == 0)
                wx = px;
            if ((wy - py) / windowMoveStep == 0)
                wy = py;
        }
        if (!prepared || wx != px || wy != py) {
            prepareWindow(plane, wx, wy, window);
            px = wx;
            py = wy;
            prepared = true;
        }
        distanceMap(plane, rx, ry, window, &map);
        suppressAround(&map, rx - wx, ry - wy, excludeRadiusX, excludeRadiusY);
        int* pos = result.matchPositions(i);
        float* dist = result.matchDistances(i);
        pos[0] = ry * nx + rx;
        dist[0] = 0.0f;
        for (int j = 1; j < k; ++j) {
            int x = 0, y = 0;
            dist[j] = findSmallest(&map, positionsX, positionsY, &x, &y);
            suppressAround(&map, x, y, excludeRadiusX, excludeRadiusY);
            pos[j] = (wy + y) * nx + (wx + x);
        }
    }
    return 1;
}
