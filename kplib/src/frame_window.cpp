#include "kplib/src/frame_window.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "kplib/src/deinterlace_frames.h"
#include "kplib/src/denoise_zoom_stages.h"
#include "kplib/src/field_order.h"
#include "kplib/src/frame_errors.h"
#include "kplib/src/frame_grain.h"
#include "kplib/src/output_crop.h"
#include "kplib/src/output_finishing.h"
#include "kplib/src/window_noise.h"
#include "platform/zvp_alloc.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

constexpr int kWindowFrames = 8;
constexpr int kWorkImageAllocFailed = 405;  // thrown, not returned: callers rely on it
// The field-order decision's threshold is a single-precision constant.
constexpr double kFieldOrderThreshold = static_cast<double>(0.015f);
// Progress values that mark the stage boundaries.
constexpr int kAfterDecision = 20, kAfterNoise = 50, kAfterDeinterlace = 500, kAfterDenoise = 900,
              kAfterResize = 905, kAfterFinish = 950, kDone = 1000;

struct WorkImageFree {
    void operator()(unsigned char* p) const { zvp::systemFree(p); }
};
using WorkImage = std::unique_ptr<unsigned char, WorkImageFree>;

// Cleared, so that no byte a stage leaves alone (byte 3 of every pixel)
// carries stale memory into the output. The stride and rows come in 64 bits
// from the unchecked entry's sizes; beyond int the stages cannot address
// the image, and it fails like any work image that cannot be had.
WorkImage allocWorkImage(std::int64_t stride, std::int64_t rows)
{
    if (stride <= 0 || rows <= 0 || stride > INT_MAX || rows > INT_MAX) throw kWorkImageAllocFailed;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows);
    WorkImage image(static_cast<unsigned char*>(zvp::systemMalloc(bytes)));
    if (!image) throw kWorkImageAllocFailed;
    std::memset(image.get(), 0, bytes);
    return image;
}

struct WindowRun {
    unsigned char* const* frames;
    int frameStride, width, height;
    unsigned char* output;
    int outputStride, outputWidth, outputHeight;
    int cropTop, cropBottom, cropLeft, cropRight;
    int fieldMode;
    int grainLevel;  // 0 for the unchecked entry
    FrameProgressFn progress;
    void* user;
    float denoiseStrength, sharpenAmount, lumaStretch, chromaStretch;
    int cancelled;  // what a cancellation returns: 2 checked, 0 unchecked

    bool report(int permille) const { return progress == nullptr || progress(user, permille) != 0; }
};

// Output size over cropped input size along one axis, in single precision
// as the finishing receives it.
// The cropped size is formed in 64 bits: the unchecked entry takes any
// margins.
float outputScale(int outputSize, int inputSize, int cropBefore, int cropAfter)
{
    return static_cast<float>(outputSize) /
           static_cast<float>(std::int64_t{inputSize} - cropBefore - cropAfter);
}

// The settings ranges finishOutput accepts; checked up front because the
// pipeline would otherwise skip the levels and edges steps and still say
// "finished". The scale factors are left out: they follow from the sizes,
// and an output too far from the cropped input to finish is still resized.
bool finishingAccepts(float sharpenAmount, float lumaStretch, float chromaStretch)
{
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    return within(sharpenAmount, 0.0, 10.0) && within(lumaStretch, 0.0, 2.0) && within(chromaStretch, 0.0, 2.0);
}

int checkArguments(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                   const unsigned char* output, int outputStride, int outputWidth, int outputHeight, int cropTop,
                   int cropBottom, int cropLeft, int cropRight, int fieldMode, float sharpenAmount,
                   float lumaStretch, float chromaStretch)
{
    using Wide = long long;  // sums and products of ints, free of overflow
    if (frameCount != kWindowFrames) return -1;
    for (int i = 0; i < kWindowFrames; ++i)
        if (frames == nullptr || frames[i] == nullptr) return -2;
    if (width < 4 || height < 4 || Wide{8} * width > INT_MAX || Wide{2} * height > INT_MAX) return -3;
    if (frameStride < Wide{4} * width) return -4;
    if (output == nullptr) return -5;
    if (outputWidth < 4 || outputHeight < 4) return -6;
    if (outputStride < Wide{4} * outputWidth) return -7;
    if (cropTop < 0 || cropBottom < 0 || cropLeft < 0 || cropRight < 0 ||
        Wide{width} < Wide{cropLeft} + cropRight + 4 || Wide{height} < Wide{cropTop} + cropBottom + 4)
        return -8;
    if (fieldMode < 0 || fieldMode > 3) return -9;
    if (!finishingAccepts(sharpenAmount, lumaStretch, chromaStretch)) return kFrameWindowBadFinishing;
    return 0;
}

int runStages(const WindowRun& run)
{
    const int w = run.width, h = run.height;
    int fieldMode = run.fieldMode;
    if (fieldMode == 0) {
        fieldMode = detectFieldOrder(run.frames, kWindowFrames, run.frameStride, w, h, kFieldOrderThreshold);
        // With eight frames the decision fails only when its planes cannot be allocated.
        if (fieldMode < 0) return kFrameWindowOutOfMemory;
        if (!run.report(kAfterDecision)) return run.cancelled;
    }

    // A failed estimate leaves the defaults in place.
    float measured[3] = {3.0f, 3.0f, 3.0f};
    noiseEstYCbCr(run.frames, kWindowFrames, run.frameStride, w, h, measured);
    NoiseEstimate noise;
    noise.y = measured[0];
    noise.cb = measured[1];
    noise.cr = measured[2];
    if (!run.report(kAfterNoise)) return run.cancelled;

    int progressBase = kAfterNoise;
    if (fieldMode != 1) {
        const int result = DeinterlaceFrames(run.frames, kWindowFrames, run.frameStride, w, h, noise, fieldMode,
                                             run.progress, run.user, kAfterNoise, kAfterDeinterlace);
        if (result == 0) return run.cancelled;
        if (result < 0) {
            // The stage hands an unknown mode back as its result; from a
            // mode it works on, -1 means its frame buffers were refused.
            const bool worked = fieldMode == 2 || fieldMode == 3;
            return worked ? kFrameWindowOutOfMemory : run.cancelled;
        }
        progressBase = kAfterDeinterlace;
    }

    const float scaleX = outputScale(run.outputWidth, w, run.cropLeft, run.cropRight);
    const float scaleY = outputScale(run.outputHeight, h, run.cropTop, run.cropBottom);
    // Written so that a factor that is not a number takes the 2x path.
    const bool sameSize = scaleX < 1.25f && scaleY < 1.25f;

    // The denoise stage reads the seven frames 0 .. 6 and centres on frame 3.
    constexpr int kStageFrames = 7;
    // The work sizes are formed in 64 bits (the unchecked entry takes any
    // size); allocWorkImage refuses them with 405 unless all are ints.
    const int k = sameSize ? 1 : 2;
    WorkImage work = allocWorkImage(std::int64_t{4} * k * w, std::int64_t{k} * h);
    const int workWidth = k * w, workHeight = k * h, workStride = 4 * workWidth;
    int crop[4] = {run.cropTop, run.cropBottom, run.cropLeft, run.cropRight};
    int stageResult;
    if (sameSize) {
        stageResult = denoiseAndEnhance_v5(run.frames, kStageFrames, run.frameStride, w, h, work.get(), workStride,
                                           noise, run.progress, run.user, progressBase, kAfterDenoise,
                                           run.denoiseStrength, 1.1f);
    } else {
        stageResult = denoiseAnd2X_v5(run.frames, kStageFrames, run.frameStride, w, h, work.get(), workStride, noise,
                                      run.progress, run.user, progressBase, kAfterDenoise, run.denoiseStrength,
                                      1.2f);
        // Held at the int ends: a doubled margin past them crops away the
        // whole work image (or is negative) either way.
        for (int& margin : crop) margin = zvp::saturate<int>(std::int64_t{2} * margin);
    }
    if (stageResult == 0 || !run.report(kAfterResize)) return run.cancelled;

    cropResizeToOutput(work.get(), workStride, workWidth, workHeight, crop[0], crop[1], crop[2], crop[3], run.output,
                       run.outputStride, run.outputWidth, run.outputHeight);
    if (!run.report(kAfterFinish)) return run.cancelled;

    // Refused (output left as resized) for an output below 8 x 8 or a factor
    // outside 0.01 .. 10; neither is an error of the run.
    finishOutput(run.output, run.outputStride, run.outputWidth, run.outputHeight, run.sharpenAmount, scaleX, scaleY,
                 run.lumaStretch, run.chromaStretch);
    addFrameGrain(run.output, run.outputStride, run.outputWidth, run.outputHeight, run.grainLevel);
    // The output is complete here, but a cancellation still says so.
    if (!run.report(kDone)) return run.cancelled;
    return 1;
}

// Out-of-memory exceptions of the stages (plane records of the tiles, work
// copies) become a result code; the work image's own failure (405) passes.
int runGuarded(const WindowRun& run)
{
    try {
        return runStages(run);
    } catch (const MemoryException&) {
        return kFrameWindowOutOfMemory;
    } catch (const std::bad_alloc&) {
        return kFrameWindowOutOfMemory;
    }
}

}  // namespace

int processFrameWindow(unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                       unsigned char* output, int outputStride, int outputWidth, int outputHeight, int cropTop,
                       int cropBottom, int cropLeft, int cropRight, int fieldMode, int grainLevel,
                       FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                       float lumaStretch, float chromaStretch)
{
    const int refused = checkArguments(frames, frameCount, frameStride, width, height, output, outputStride,
                                       outputWidth, outputHeight, cropTop, cropBottom, cropLeft, cropRight, fieldMode,
                                       sharpenAmount, lumaStretch, chromaStretch);
    if (refused != 0) return refused;
    return runGuarded(WindowRun{frames, frameStride, width, height, output, outputStride, outputWidth, outputHeight,
                                cropTop, cropBottom, cropLeft, cropRight, fieldMode, grainLevel, progress, user,
                                denoiseStrength, sharpenAmount, lumaStretch, chromaStretch, 2});
}

int processFrameWindowNoCheck(unsigned char* const* frames, int /*frameCount*/, int frameStride, int width,
                              int height, unsigned char* output, int outputStride, int outputWidth, int outputHeight,
                              int cropTop, int cropBottom, int cropLeft, int cropRight, int fieldMode,
                              FrameProgressFn progress, void* user, float denoiseStrength, float sharpenAmount,
                              float lumaStretch, float chromaStretch)
{
    return runGuarded(WindowRun{frames, frameStride, width, height, output, outputStride, outputWidth, outputHeight,
                                cropTop, cropBottom, cropLeft, cropRight, fieldMode, 0, progress, user,
                                denoiseStrength, sharpenAmount, lumaStretch, chromaStretch, 0});
}

}  // namespace kp
