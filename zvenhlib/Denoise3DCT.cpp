// The denoiser object: planes, set-up, the run and its progress. The steps
// live in Denoise3DCTLayers.cpp (block-matched layers) and
// Denoise3DCTChroma.cpp (chroma, grid smoothing, plane wavelet).
#include "zvenhlib/Denoise3DCT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "zvenhlib/dct3d_tables.h"

CDenoise3DCT::CDenoise3DCT()
{
    for (int layer = 0; layer < 4; ++layer)
        dct3d::blendedTable(layer, 0.0f, thresholdTable[layer]);
}

CDenoise3DCT::~CDenoise3DCT() noexcept(false)
{
    std::exception_ptr failure;
    for (CPyramidLap16s*& p : pyramids_) {
        try {
            delete p;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        p = nullptr;
    }
    if (failure && std::uncaught_exceptions() == 0)
        std::rethrow_exception(failure);
}

int CDenoise3DCT::addLevel(GIMG<short>* plane)
{
    if (planeCount_ >= kMaxPlanes)
        throw kBadPlaneCount;
    if (!plane || plane->roiWidth < kMinSize || plane->roiHeight < kMinSize)
        return kBadPlaneCount;
    if (planeCount_ > 0) {
        const GIMG<short>* first = pyramids_[0]->level(0);
        if (plane->roiWidth != first->roiWidth || plane->roiHeight != first->roiHeight)
            return kBadPlaneCount;
    }
    pyramids_[planeCount_] = new CPyramidLap16s(plane, kLevels);
    ++planeCount_;
    return 0;
}

int CDenoise3DCT::setup(bool colour, const float* layerStrengths, const float* planeStrengths, float level,
                        float gain, float lumaSmoothing, float chromaSmoothing)
{
    // A NaN would pass every comparison of the table blend and reach the
    // thresholds, the group filters and the 16-bit write-back as garbage.
    auto finite = [](const float* v, int n) { return std::all_of(v, v + n, [](float x) { return std::isfinite(x); }); };
    if (!finite(layerStrengths, 4) || !finite(planeStrengths, 4) || std::isnan(level) || !std::isfinite(gain) ||
        !std::isfinite(lumaSmoothing) || !std::isfinite(chromaSmoothing))
        return kBadSetting;
    mode = colour ? 2 : 1;
    std::copy(layerStrengths, layerStrengths + 4, layerStrength);
    std::copy(planeStrengths, planeStrengths + 4, planeStrength);
    filterGain = gain;
    lumaSmooth = lumaSmoothing;
    lumaSmoothStep = std::min(10.0f, lumaSmoothing * 100.0f + 4.0f);
    chromaSmooth = chromaSmoothing;
    chromaSmoothStep = std::min(24.0f, chromaSmoothing * 200.0f + 8.0f);
    for (int layer = 0; layer < 4; ++layer)
        dct3d::blendedTable(layer, level, thresholdTable[layer]);
    return kDone;
}

bool CDenoise3DCT::kick(int increment)
{
    if (!progress)
        return true;
    // Summed in 64 bits: the record is the caller's, any counter and
    // increment may meet. The sum is held to the int range below the total.
    const std::int64_t sum = std::int64_t{progress->current} + increment;
    progress->current = static_cast<int>(
        std::max<std::int64_t>(std::numeric_limits<int>::min(), std::min<std::int64_t>(progress->total, sum)));
    if (progress->callback && progress->user)
        return progress->callback(progress->current, progress->total, progress->user) != 0;
    return true;
}

void CDenoise3DCT::recomposeAll() noexcept
{
    for (int i = 0; i < planeCount_; ++i) {
        try {
            while (pyramids_[i]->collapseTop() > 0) {
            }
        } catch (...) {
            // A damaged work image: the plane stays as far as it got.
        }
    }
}

int CDenoise3DCT::proc()
{
    if (planeCount_ < 1)
        throw kBadPlaneCount;
    // A run consumes the pyramids; a repeated run would find no levels.
    for (int i = 0; i < planeCount_; ++i)
        if (pyramids_[i]->levelCount() != kLevels)
            throw kBadPlaneCount;

    int result = kDone;
    try {
        result = [&] {
            if (!kick(1))
                return kCancelled;
            const int u = progress ? progress->span / 39 : 0;
            auto run = [&](int share, int (CDenoise3DCT::*step)()) {
                if (progress)
                    progress->span = share * u;
                return (this->*step)();
            };
            if (run(1, &CDenoise3DCT::dnBaseLayer) == kCancelled || run(4, &CDenoise3DCT::dnLayer2) == kCancelled ||
                run(12, &CDenoise3DCT::dnLayer1G) == kCancelled)
                return kCancelled;
            if (mode == 2) {
                if (run(4, &CDenoise3DCT::dnChromaLayer1) == kCancelled ||
                    run(18, &CDenoise3DCT::dnLayer0G) == kCancelled)
                    return kCancelled;
            } else {
                if (run(18, &CDenoise3DCT::dnLayer0G) == kCancelled ||
                    run(4, &CDenoise3DCT::dnChromaLayer0) == kCancelled)
                    return kCancelled;
            }
            return kDone;
        }();
    } catch (...) {
        recomposeAll();
        throw;
    }
    // Planes no step rebuilt (a second plane without a third, a fourth
    // plane's finer levels, everything after a cancel) are recomposed from
    // what their pyramids hold.
    recomposeAll();
    return result;
}
