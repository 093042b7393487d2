/*
 * Finds, for every reference block of a plane, the K blocks of least squared difference inside a
 * search window, with the cross term computed by FFT. The sizes are fixed when the transforms are
 * planned; then come the integral images of squares, the window's box sums and spectrum, and one
 * distance map per reference, from which matches are picked one by one. Plans and integrals belong
 * to the matcher, while spectra, box sums and work buffers belong to a SearchWindow. Each stage
 * checks that the earlier one ran for the same sizes and refuses otherwise.
 */
#include "zvenhlib/ImBMFFT.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/zvp_complex.h"
#include "platform/zvp_fft.h"
#include "zvenhlib/cnlbase.h"

namespace {

// An FFT buffer of `floats` floats; 111 when it cannot be had.
CImBMFFT::SearchWindow::FftBuffer fftBuffer(std::size_t floats)
{
    CImBMFFT::SearchWindow::FftBuffer buffer(zvp::fftMalloc(floats));
    if (!buffer)
        throw zvcode::kFftWorkBuffer;
    return buffer;
}

}  // namespace

void CImBMFFT::SearchWindow::FftFree::operator()(float* p) const
{
    zvp::fftFree(p);
}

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

// Must run again after windowWidth or windowHeight changes, because planned() compares them with
// the transform sizes. The old plans are dropped and the sizes zeroed first, so a throw on the way
// leaves an object that planned() rejects.
void CImBMFFT::createPlans()
{
    zvp::destroyPlan(forwardPlan_);
    zvp::destroyPlan(inversePlan_);
    forwardPlan_ = inversePlan_ = nullptr;
    fftCols = fftRows = paddedCols = 0;
    if (windowWidth < 1 || windowHeight < 1 || windowWidth > kMaxWindow || windowHeight > kMaxWindow)
        throw zvcode::kFftPlan;
    fftCols = windowWidth;
    fftRows = windowHeight;
    // The transforms run in place, so each row carries padding for the half spectrum that replaces
    // it. FFTW's layout for 32 columns needs 2 * (32 / 2 + 1) = 34 floats, or 17 complex bins.
    paddedCols = zvp::fftPaddedRow(fftCols);
    // Allocated only to learn whether a buffer of this size can be had, which gives that failure
    // its own code, apart from a failed plan.
    float* probe = zvp::fftMalloc(static_cast<std::size_t>(fftRows) * paddedCols);
    if (!probe)
        throw zvcode::kFftBuffer;
    zvp::fftFree(probe);
    // Rows come first: FFTW halves the spectrum along the last dimension, which has to be the one
    // that is padded.
    const int dims[2] = {fftRows, fftCols};
    forwardPlan_ = zvp::planRealForward(2, dims);
    inversePlan_ = zvp::planRealInverse(2, dims);
    if (!forwardPlan_ || !inversePlan_)
        throw zvcode::kFftPlan;
}

// The block has to be square because blockWidth serves as both sides in the box sums and in the
// turned copy.
bool CImBMFFT::planned() const
{
    return forwardPlan_ && inversePlan_ && fftCols == windowWidth && fftRows == windowHeight &&
           blockWidth == blockHeight && blockWidth >= 1 && blockWidth <= windowWidth && blockWidth <= windowHeight;
}

bool CImBMFFT::integralsHeld() const
{
    if (channelCount < 1 || channelCount > kMaxChannels || integralWidth < 1 || integralHeight < 1)
        return false;
    const std::size_t size = static_cast<std::size_t>(integralWidth) * static_cast<std::size_t>(integralHeight);
    for (int c = 0; c < channelCount; ++c)
        if (integrals_[c].size() != size)
            return false;
    return true;
}

bool CImBMFFT::windowFits(const SearchWindow& window) const
{
    return planned() && integralsHeld() && window.channels == channelCount && window.blockSize == blockWidth &&
           window.fftRows == fftRows && window.fftCols == fftCols && window.paddedCols == paddedCols;
}

// Reads channelCount pointers, so callers establish integralsHeld() first, which bounds that
// count.
bool CImBMFFT::planesCover(const GIMG<float>* const planes[], int width, int height) const
{
    if (!planes)
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (!planes[c] || !planes[c]->data || planes[c]->width < width || planes[c]->height < height)
            return false;
    return true;
}

// Unsupported channel counts or sizes return with the former state untouched. The arrays hold no
// usable sums until computeSSI() has run.
void CImBMFFT::allocIntegrals(int width, int height, int channels)
{
    if (channels != 1 && channels != 2)
        return;
    if (width < 1 || height < 1)
        return;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (int c = 0; c < kMaxChannels; ++c) {
        if (c < channels)
            integrals_[c].resize(size);
        else
            std::vector<double>().swap(integrals_[c]);
    }
    // Set after the arrays are resized: if an allocation throws, these fields still describe the
    // old geometry, and integralsHeld() compares them with the actual sizes.
    integralWidth = width;
    integralHeight = height;
    channelCount = channels;
}

// Each entry is the sum of squares of all samples above and to the left, itself included. Samples
// 1 2 / 3 4 give 1 5 / 10 30. Success is 0 here, whereas prepareWindow() and proc() return 1.
int CImBMFFT::computeSSI(const GIMG<float>* const planes[])
{
    if (!integralsHeld() || !planesCover(planes, integralWidth, integralHeight))
        return kPlaneTooSmall;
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

// The checked form of boxSum(). No sum of squares is negative, so -1 marks a refusal. The limits
// subtract size from the plane's side, since x + size could overflow.
double CImBMFFT::boxSquares(int channel, int x, int y, int size) const
{
    if (!integralsHeld() || channel < 0 || channel >= channelCount || size < 1 || x < 0 || y < 0 ||
        x > integralWidth - size || y > integralHeight - size)
        return -1.0;
    return boxSum(channel, x, y, size);
}

// Four corner lookups, without range checks. In the 2x2 example of computeSSI(), size 1 at (1, 1)
// gives 30 - 10 - 5 + 1 = 16, the square of 4.
double CImBMFFT::boxSum(int channel, int x, int y, int size) const
{
    const double* s = integrals_[channel].data();
    const int w = integralWidth;
    auto at = [&](int ix, int iy) {
        // Corners left of or above the plane count as zero, so the integral needs no extra border
        // row or column.
        return ix < 0 || iy < 0 ? 0.0 : s[static_cast<std::size_t>(iy) * w + ix];
    };
    const int x1 = x + size - 1, y1 = y + size - 1;
    return at(x1, y1) - at(x - 1, y1) - at(x1, y - 1) + at(x - 1, y - 1);
}

// Stamps the window with the current sizes, which windowFits() compares on each later call; a
// window made before a change of size is refused. It is usable for distances only after
// prepareWindow().
std::unique_ptr<CImBMFFT::SearchWindow> CImBMFFT::makeWindow() const
{
    auto window = std::make_unique<SearchWindow>();
    // channelCount is public: a window holds at most kMaxChannels, and one
    // made for another count fits no later call.
    window->channels = std::clamp(channelCount, 0, kMaxChannels);
    window->blockSize = blockWidth;
    window->fftRows = fftRows;
    window->fftCols = fftCols;
    window->paddedCols = paddedCols;
    // The sizes are public ints: the box image's side is formed in 64 bits
    // and held to 1 .. INT_MAX (a side past any plane fails its allocation).
    const auto positions = [](int window, int block) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{window} - block + 1, 1, std::numeric_limits<int>::max()));
    };
    const int positionsX = positions(windowWidth, blockWidth);
    const int positionsY = positions(windowHeight, blockHeight);
    const std::size_t floats = static_cast<std::size_t>(fftRows) * static_cast<std::size_t>(paddedCols);
    for (int c = 0; c < window->channels; ++c) {
        window->boxes[c] = std::make_unique<GIMG<float>>(positionsX, positionsY);
        window->spectra[c] = fftBuffer(floats);
        window->work[c] = fftBuffer(floats);
    }
    return window;
}

// Needs computeSSI() to have run on the same planes, since the box energies come from the
// integrals and the spectrum from the samples. A refusal leaves the window as it was.
int CImBMFFT::prepareWindow(const GIMG<float>* const planes[], int wx, int wy, SearchWindow& window) const
{
    if (!windowFits(window) || wx < 0 || wy < 0 || wx > integralWidth - fftCols || wy > integralHeight - fftRows ||
        !planesCover(planes, wx + fftCols, wy + fftRows))
        return kRefused;
    for (int c = 0; c < channelCount; ++c) {
        GIMG<float>& boxes = *window.boxes[c];
        for (int v = 0; v < boxes.height; ++v) {
            float* b = boxes.row(v);
            for (int u = 0; u < boxes.width; ++u)
                b[u] = static_cast<float>(boxSum(c, wx + u, wy + v, blockWidth));
        }
        float* spectrum = window.spectra[c].get();
        for (int y = 0; y < fftRows; ++y)
            std::memcpy(spectrum + static_cast<std::size_t>(y) * paddedCols, planes[c]->row(wy + y) + wx,
                        sizeof(float) * static_cast<std::size_t>(fftCols));
        // FFTW runs a plan on other arrays only if they share the planned layout and alignment, so
        // these buffers must keep coming from fftBuffer().
        fftwf_execute_dft_r2c(forwardPlan_, spectrum, reinterpret_cast<fftwf_complex*>(spectrum));
    }
    // Names the place that the boxes and spectra now describe; proc() reads it to decide whether
    // they can be reused.
    window.originX = wx;
    window.originY = wy;
    return 1;
}

// Returns the summed reference energies, or kNoDistanceMap on refusal. Though the method is const,
// it overwrites the window's work buffers, so concurrent calls need separate windows.
float CImBMFFT::distanceMap(const GIMG<float>* const planes[], int x, int y, SearchWindow& window,
                            GIMG<float>* out) const
{
    const int b = blockWidth;
    // Formed before the fields are checked: in 64 bits.
    if (!windowFits(window) || window.originX < 0 || !out || !out->roi ||
        out->roiWidth < std::int64_t{windowWidth} - b + 1 || out->roiHeight < std::int64_t{windowHeight} - b + 1 ||
        x < 0 || y < 0 || x > integralWidth - b || y > integralHeight - b || !planesCover(planes, x + b, y + b))
        return kNoDistanceMap;
    const int positionsX = windowWidth - b + 1, positionsY = windowHeight - b + 1;

    // Per channel: E(ref) + E(block at u, v) - 2 correlation(u, v), summed;
    // positions beyond the valid ones get the reference energies alone.
    for (int v = 0; v < out->roiHeight; ++v)
        std::fill_n(out->roiRow(v), out->roiWidth, 0.0f);
    // The -2 belongs to the cross term; the division undoes FFTW's unnormalised round trip, which
    // multiplies by the number of samples. A 32x32 window gives -2 / 1024.
    const float scale = -2.0f / static_cast<float>(windowWidth * windowHeight);
    float energySum = 0.0f;
    for (int c = 0; c < channelCount; ++c) {
        const float energy = static_cast<float>(boxSum(c, x, y, b));
        // The block turned by 180 degrees: the circular convolution with the
        // window is then the correlation, free of wrap-around over the valid
        // positions.
        float* work = window.work[c].get();
        // The buffer still holds the previous inverse transform, and the samples around the block
        // must be zero for the correlation to hold.
        std::memset(work, 0, sizeof(float) * static_cast<std::size_t>(fftRows) * paddedCols);
        for (int j = 0; j < b; ++j) {
            const float* src = planes[c]->row(y + b - 1 - j) + x;
            float* dst = work + static_cast<std::size_t>(j) * paddedCols;
            for (int i = 0; i < b; ++i)
                dst[i] = src[b - 1 - i];
        }
        fftwf_execute_dft_r2c(forwardPlan_, work, reinterpret_cast<fftwf_complex*>(work));
        // The product goes into the work buffer, so the window's spectrum survives for the next
        // reference.
        zvp::mulComplex_32fc_I(window.spectra[c].get(), work, static_cast<std::size_t>(fftRows) * paddedCols / 2);
        fftwf_execute_dft_c2r(inversePlan_, reinterpret_cast<fftwf_complex*>(work), work);

        const GIMG<float>& boxes = *window.boxes[c];
        for (int v = 0; v < out->roiHeight; ++v) {
            float* d = out->roiRow(v);
            int u = 0;
            if (v < positionsY) {
                // Turning the block shifts offset (0, 0) to (b - 1, b - 1). With b = 8 and a
                // 32-sample window, the 25 valid offsets occupy indices 7 to 31, and wrap-around
                // only reaches 0 to 6.
                const float* corr = work + static_cast<std::size_t>(b - 1 + v) * paddedCols + (b - 1);
                const float* box = boxes.row(v);
#pragma omp simd
                for (int i = 0; i < positionsX; ++i)
                    d[i] += (energy + box[i]) + corr[i] * scale;
                u = positionsX;
            }
            for (; u < out->roiWidth; ++u)
                d[u] += energy;
        }
        energySum += energy;
    }
    return energySum;
}

void CImBMFFT::exclude(GIMG<float>* map, int x, int y) const
{
    if (!map || !map->data)
        return;
    suppressAround(map, x, y, excludeRadiusX, excludeRadiusY);
}

// An empty reference grid counts as done and returns 1. On other valid input the object is left
// holding this plane's integrals for a single channel.
int CImBMFFT::proc(const GIMG<float>* plane, BMResult& result)
{
    if (result.refCols <= 0 || result.refRows <= 0)
        return 1;
    if (!plane || !plane->data || !planned())
        return kRefused;
    const int W = plane->width, H = plane->height;
    const int b = blockWidth, wn = windowWidth, s = result.step, k = result.K;
    // The record's header is the caller's: its grid is checked in 64 bits,
    // and positions y * nx + x must stay ints for every block of the plane.
    const std::int64_t refs64 = std::int64_t{result.refCols} * result.refRows;
    // The largest index a match could store. For 1920x1080, b = 8 and nx = 1913 it is 1072 * 1913
    // + 1912 = 2052648.
    const std::int64_t lastPosition = (std::int64_t{H} - b) * std::abs(std::int64_t{result.nx}) + (std::int64_t{W} - b);
    if (W < wn || H < windowHeight || windowMoveStep < 1 || excludeRadiusX < 0 || excludeRadiusY < 0 || k < 1 ||
        s < 1 || std::int64_t{s} * (result.refCols - 1) + b > W || std::int64_t{s} * (result.refRows - 1) + b > H ||
        refs64 > std::numeric_limits<int>::max() || lastPosition > std::numeric_limits<int>::max() ||
        result.positions.size() < static_cast<std::size_t>(refs64) * k || result.distances.size() < result.positions.size())
        return kRefused;
    const int refs = static_cast<int>(refs64);

    allocIntegrals(W, H, 1);
    const GIMG<float>* planes[1] = {plane};
    computeSSI(planes);

    // stepX / stepY only centre the window; any int of them is formed in 64
    // bits (the window is pushed inside the plane below anyway).
    const std::int64_t mx = (std::int64_t{wn} - b - stepX) / 2, my = (std::int64_t{windowHeight} - b - stepY) / 2;
    const int positionsX = wn - b + 1, positionsY = windowHeight - b + 1;
    const std::unique_ptr<SearchWindow> window = makeWindow();
    GIMG<float> map(positionsX, positionsY);
    const int nx = result.nx;
    for (int i = 0; i < refs; ++i) {
        const int rx = s * (i % result.refCols), ry = s * (i / result.refCols);
        // With wn = 32, b = 8 and stepX = 4 the margin is 10: a reference at 40 starts its window
        // at 30, and one at 4 would start at -6 and is held to 0.
        int wx = static_cast<int>(std::clamp<std::int64_t>(rx - mx, 0, W - wn));
        int wy = static_cast<int>(std::clamp<std::int64_t>(ry - my, 0, H - windowHeight));
        const bool prepared = window->originX >= 0;
        if (prepared) {
            // Integer division truncates towards zero, so a shift smaller than windowMoveStep in
            // either direction keeps the old origin. With a step of 4 and origin 8, 11 stays at 8
            // and 12 moves. Both axes must hold for the transform to be skipped.
            if ((wx - window->originX) / windowMoveStep == 0)
                wx = window->originX;
            if ((wy - window->originY) / windowMoveStep == 0)
                wy = window->originY;
        }
        if (!prepared || wx != window->originX || wy != window->originY)
            prepareWindow(planes, wx, wy, *window);
        distanceMap(planes, rx, ry, *window, &map);
        // Map coordinates are relative to the window. The reference is suppressed before the
        // search because it is entered directly as match 0, at distance zero.
        exclude(&map, rx - wx, ry - wy);
        int* pos = result.matchPositions(i);
        float* dist = result.matchDistances(i);
        pos[0] = ry * nx + rx;
        dist[0] = 0.0f;
        for (int j = 1; j < k; ++j) {
            int x = 0, y = 0;
            dist[j] = findSmallest(&map, positionsX, positionsY, &x, &y);
            // Suppresses the surroundings of each pick before the next search, so the order of
            // these two calls matters.
            exclude(&map, x, y);
            pos[j] = (wy + y) * nx + (wx + x);
        }
    }
    return 1;
}
