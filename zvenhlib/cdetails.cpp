/*
 * Splits the luminance of a host image into three detail planes and a smooth base. decompose
 * converts the image block by block into planes 0, 4 and 5, extends them into their margins, lets
 * comL1, comL2 and comL3 fill planes 1, 2 and 3 with smoothed luminance in parallel, and then
 * subtracts each plane's successor from it. The three smoothings only read plane 0 and each writes
 * its own plane; what they share is the progress count, the cancel count and the failure flag,
 * which are therefore updated atomically. Smoothing runs on reduced pyramid levels whose finest
 * layer is the target plane itself, so the last up-sampling delivers the result.
 */
#include "zvenhlib/cdetails.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <omp.h>

#include "platform/zvp_median.h"
#include "zvenhlib/cdetailpyr.h"
#include "zvenhlib/cwlsfilter.h"
#include "zvutils/BlockProcC3Pn.h"
#include "zvutils/BlockProcPmPn.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvcolorfloat.h"

namespace {

using Img16 = GIMG<unsigned short>;
// Loops over 32768 pixels or more, such as 256 x 128, are spread over threads; below that they
// stay on the calling one.
constexpr long long kParallelPixels = 1 << 15;

// fn is called for different rows at the same time, so it may write only to the row it is given
// and must not throw.
template <class T, class Fn>
void forRows(GIMG<T>* img, Fn&& fn)
{
    const int w = img->roiWidth;
    const int h = img->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= kParallelPixels)
    for (int y = 0; y < h; ++y)
        fn(img->roiRow(y), w);
}

// Pyramid levels are unsigned but the block frames read them as signed samples, where 32768 would
// become -32768. Limiting to 32767 first keeps bright samples bright.
void clampAbove(Img16* img, unsigned short top)
{
    forRows(img, [top](unsigned short* r, int w) {
        for (int x = 0; x < w; ++x)
            r[x] = std::min(r[x], top);
    });
}

template <class A, class B>
void copyRegion(const GIMG<A>* src, GIMG<B>* dst)
{
    // Rows are copied as bytes, so signed and unsigned samples mix freely. The destination region
    // must be at least as large as the source's.
    static_assert(sizeof(A) == sizeof(B));
    const std::size_t bytes = sizeof(A) * static_cast<std::size_t>(src->roiWidth);
    for (int y = 0; y < src->roiHeight; ++y)
        std::memcpy(dst->roiRow(y), src->roiRow(y), bytes);
}

// The smoothed level: negative samples to 0, then into the layer.
void storeLevel(GIMG<short>* work, Img16* layer)
{
    const int w = work->roiWidth;
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * work->roiHeight >= kParallelPixels)
    for (int y = 0; y < work->roiHeight; ++y) {
        const short* s = work->roiRow(y);
        unsigned short* d = layer->roiRow(y);
        // Without the limit a result of -1 would turn into 65535 in the unsigned layer.
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<unsigned short>(s[x] < 0 ? 0 : s[x]);
    }
}

// Interior of `layer` = 3x3 cross median of the interior of `guide`; the
// one-pixel frame repeats its inner neighbours.
void crossMedianLevel(const Img16* guide, Img16* layer)
{
    const int w = guide->roiWidth;
    const int h = guide->roiHeight;
    zvp::medianCross16u(guide->roi, guide->step, layer->roi, layer->step, {w, h}, 1);
    // A side of 1 or 2 has no interior whose samples the frame could repeat, so the guide is then
    // taken over unfiltered.
    if (w > 2 && h > 2)
        replicateBorder_16u(layer, 1, 1, 1, 1);
    else
        copyRegion(guide, layer);
}

// A view of the image region of a layer as signed samples for the frames.
short* signedRow0(Img16* img) { return reinterpret_cast<short*>(img->roi); }

// Saturating a -= b over w x h samples.
void subtractPlanes(short* a, const short* b, int step, int w, int h)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        // step counts bytes, hence the char pointers; one step serves both planes.
        short* ra = reinterpret_cast<short*>(reinterpret_cast<char*>(a) + static_cast<std::ptrdiff_t>(y) * step);
        const short* rb =
            reinterpret_cast<const short*>(reinterpret_cast<const char*>(b) + static_cast<std::ptrdiff_t>(y) * step);
#pragma omp simd
        for (int x = 0; x < w; ++x) {
            // Taken in int, where the difference of two shorts cannot overflow: 20000 - (-20000)
            // is 40000 and is stored as 32767.
            const int v = ra[x] - rb[x];
            ra[x] = static_cast<short>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
        }
    }
}

} // namespace

// A stage of the block smoothing: `inputs` (one or two planes of the level,
// one row step) are smoothed into `output`. The start block is input
// `startInput`; the source and the guide both input `guideInput`.
struct CDetails::SmoothStage {
    short* inputs[2];
    int inputCount;
    int inputStep;
    // Must not share memory with the inputs, since blocks are still read from them while finished
    // ones are written here.
    GIMG<short>* output;
    int width, height;
    int blockSize;
    float overlap;
    float rampShape;
    int iterations;
    float lambda, alpha;
    int startInput, guideInput;
    // Per-block progress: (share x numerator / blocks) / denominator + 1.
    int share, numerator, denominator;
};

short* CDetails::planeAt(int i, int x, int y) const
{
    // y moves by planeStep bytes and x by samples. Coordinates count from the padded corner, so
    // image pixel (0, 0) is at (kMargin, kMargin).
    return reinterpret_cast<short*>(reinterpret_cast<char*>(planes[i]) + static_cast<std::ptrdiff_t>(y) * planeStep) +
           x;
}

bool CDetails::planesValid() const
{
    // The padded planes are width + 2 kMargin by height + 2 kMargin in int.
    constexpr int kLargest = std::numeric_limits<int>::max() - 2 * kMargin;
    // Tested first because the row-step test below adds the margins to width in int.
    if (width < 1 || height < 1 || width > kLargest || height > kLargest)
        return false;
    if (static_cast<long long>(planeStep) < 2LL * (width + 2 * kMargin))
        return false;
    for (short* p : planes)
        if (!p)
            return false;
    return true;
}

bool CDetails::isCancelled() const
{
    int c;
#pragma omp atomic read
    // Another thread may be raising the count in smoothingProgress at this moment.
    c = cancelled;
    return c != 0;
}

void CDetails::smoothingProgress(int step)
{
    // Held at INT_MAX: a level of more than 2^31 blocks (a block size of 1
    // over a plane of some 24 GB) would carry the count past the int range.
    std::atomic_ref<int> counter(progressDone);
    int done = counter.load(std::memory_order_relaxed);
    int next;
    do {
        // The limit rules out a plain atomic add. When another thread gets in first, the exchange
        // reloads done and next is worked out again from the new count.
        next = done > std::numeric_limits<int>::max() - step ? std::numeric_limits<int>::max() : done + step;
    } while (!counter.compare_exchange_weak(done, next, std::memory_order_relaxed));
    done = next;
    // Only thread 0 of the team reports, so callbacks never overlap. The
    // per-block steps round up, so their sum may pass the share they divide;
    // reports stay below the subtractions' fixed ones.
    const int shown = std::min(done, progressTotal - 20);
    // A callback result of 0 asks for a stop. It only raises the count here; each level notices it
    // before its next block. In a team of three, thread 0 runs comL1, so reports come while that
    // level is being smoothed.
    if (omp_get_thread_num() == 0 && progressCallback && progressCallback(shown, progressTotal, progressUser) == 0) {
#pragma omp atomic
        cancelled += 1;
    }
}

void CDetails::smoothBlocks(const SmoothStage& st)
{
    // Until a block is smoothed the output holds the start input, so a
    // stop leaves a defined level behind.
    for (int y = 0; y < st.height; ++y)
        std::memcpy(st.output->roiRow(y),
                    reinterpret_cast<const char*>(st.inputs[st.startInput]) +
                        static_cast<std::ptrdiff_t>(y) * st.inputStep,
                    sizeof(short) * static_cast<std::size_t>(st.width));

    BlockProcPmPn frame;
    frame.rampShape = st.rampShape;
    short* out[1] = {st.output->roi};
    int ready = 0;
    try {
        ready = frame.init(st.inputCount, st.inputs, st.inputStep, 1, out, st.overlap, st.output->step, st.width,
                           st.height, st.blockSize, st.blockSize, allocCallback, freeCallback, allocUser);
    } catch (int) {
        ready = 0;
    }
    if (!ready) {
#pragma omp atomic write
        // The output already holds the start input, so the caller can go on storing and
        // up-sampling. decompose reads the flag once all three levels have ended. Exceptions other
        // than int pass through to decompose.
        smoothingFailed_ = 1;
        return;
    }
    // Block counts in 64 bits: a small block over a large level may pass the
    // int range.
    const long long blocks = std::max(1LL, static_cast<long long>(frame.blocksX) * frame.blocksY);
    // Adding 1 keeps the step above 0 for any number of blocks. With share 33000, 3/4 and 100
    // blocks: 99000 / 100 = 990, 990 / 4 = 247, step 248, so 24800 in all against a share of
    // 24750.
    const int step = static_cast<int>((static_cast<long long>(st.share) * st.numerator / blocks) / st.denominator) + 1;
    GIMG<float> guide(frame.blockWidth, frame.blockHeight);
    CWLSFilter64f wls;
    // A block set lists the input blocks first and the output block after them.
    const int outSlot = st.inputCount;
    while (!isCancelled()) {
        GIMG<float>** b = frame.getBlock();
        if (!b)
            break;
        GIMG<float>* start = b[st.startInput];
        GIMG<float>* source = b[st.guideInput];
        GIMG<float>* result = b[outSlot];
        for (int y = 0; y < result->roiHeight; ++y) {
            // The result block is filled with the start values before the filter iterates on it.
            // In the second stage of comL3 these come from the coarser result, while source is the
            // luminance of that level.
            std::memcpy(result->roiRow(y), start->roiRow(y), sizeof(float) * static_cast<std::size_t>(result->roiWidth));
            // The guide gets its own copy, so it shares no memory with the source passed to the
            // same call.
            std::memcpy(guide.roiRow(y), source->roiRow(y), sizeof(float) * static_cast<std::size_t>(result->roiWidth));
        }
        wls.run(source, result, &guide, true, st.iterations, st.lambda, st.alpha);
        // Hands the finished block back to the frame; it has to come before the next getBlock.
        frame.setBlock();
        smoothingProgress(step);
    }
}

int CDetails::comL1(int blockSize, int share, float lambda, float alpha, float overlap)
{
    // decompose does not use the return values of the three levels; it looks at cancelled and
    // smoothingFailed_ itself.
    if (isCancelled())
        return cancelled;
    if (!planesValid())
        return kFrameFailed;  // no padded planes to view
    const int pw = width + 2 * kMargin;
    const int ph = height + 2 * kMargin;
    Img16 luma(pw, ph, reinterpret_cast<unsigned short*>(planes[0]), planeStep);
    // A view of plane 1 that becomes layer level 0, so the closing upLevel writes straight into
    // the plane.
    Img16 smooth(pw, ph, reinterpret_cast<unsigned short*>(planes[1]), planeStep);
    CDetailPyr pyr;
    pyr.build(&luma, &smooth, 1);
    Img16* level = pyr.layers[1];
    // Starts from the plain Gaussian-reduced luminance, where comL2 and comL3 take a cross median
    // of it.
    copyRegion(pyr.guides[1], level);
    clampAbove(level, 32767);
    GIMG<short> work(level->roiWidth, level->roiHeight);
    // One input serves as start, source and guide. This is the only smoothing of the level, so it
    // takes the whole share (1 / 1).
    SmoothStage st{{signedRow0(level), nullptr}, 1, level->step, &work, level->roiWidth, level->roiHeight,
                   blockSize, overlap, 0.02f, 30, lambda / 3.5f, alpha, 0, 0, share, 1, 1};
    smoothBlocks(st);
    // Runs after a stop or a failed frame too: work then holds the start input wherever no block
    // was written, so plane 1 still gets defined samples.
    storeLevel(&work, level);
    pyr.upLevel(pyr.nLevels);
    return 0;
}

int CDetails::comL2(int blockSize, int share, float lambda, float alpha, float overlap)
{
    if (isCancelled())
        return cancelled;
    if (!planesValid())
        return kFrameFailed;  // no padded planes to view
    const int pw = width + 2 * kMargin;
    const int ph = height + 2 * kMargin;
    Img16 luma(pw, ph, reinterpret_cast<unsigned short*>(planes[0]), planeStep);
    Img16 smooth(pw, ph, reinterpret_cast<unsigned short*>(planes[2]), planeStep);
    CDetailPyr pyr;
    pyr.build(&luma, &smooth, 1);
    Img16* level = pyr.layers[1];
    // Limited before the median, whose result then also stays within 32767. The level belongs to
    // the pyramid, so plane 0 is not changed.
    clampAbove(pyr.guides[1], 32767);
    crossMedianLevel(pyr.guides[1], level);
    GIMG<short> work(level->roiWidth, level->roiHeight);
    SmoothStage st{{signedRow0(level), nullptr}, 1, level->step, &work, level->roiWidth, level->roiHeight,
                   blockSize, overlap, 0.01f, 30, lambda / 3.5f, alpha, 0, 0, share, 1, 1};
    smoothBlocks(st);
    storeLevel(&work, level);
    pyr.upLevel(pyr.nLevels);
    return 0;
}

int CDetails::comL3(int blockSize, int share, float lambda, float alpha, float overlap)
{
    if (isCancelled())
        return cancelled;
    if (!planesValid())
        return kFrameFailed;  // no padded planes to view
    const int pw = width + 2 * kMargin;
    const int ph = height + 2 * kMargin;
    Img16 luma(pw, ph, reinterpret_cast<unsigned short*>(planes[0]), planeStep);
    Img16 base(pw, ph, reinterpret_cast<unsigned short*>(planes[3]), planeStep);
    CDetailPyr pyr;
    pyr.build(&luma, &base, 2);

    // Quarter resolution first...
    Img16* coarse = pyr.layers[2];
    clampAbove(pyr.guides[2], 32767);
    crossMedianLevel(pyr.guides[2], coarse);
    {
        GIMG<short> work(coarse->roiWidth, coarse->roiHeight);
        // A quarter of the share goes to this small level and the other three quarters to the
        // half-resolution stage below.
        SmoothStage st{{signedRow0(coarse), nullptr}, 1, coarse->step, &work, coarse->roiWidth, coarse->roiHeight,
                       blockSize, overlap, 0.01f, 35, lambda / 12.0f, alpha, 0, 0, share, 1, 4};
        smoothBlocks(st);
        storeLevel(&work, coarse);
    }
    // Fills layer level 1 from the quarter-resolution result, guided by the half-resolution
    // luminance.
    pyr.upLevel(2);

    // ...then its result as the starting point at half resolution, smoothed
    // against the half-resolution luminance.
    Img16* half = pyr.layers[1];
    // The up-sampled layer is about to be read as signed samples. The guide level needs no limit:
    // it is an average of luminance that decompose has already held to 0..32767.
    clampAbove(half, 32767);
    Img16* halfGuide = pyr.guides[1];
    // The frame reads both inputs with one row step; the two levels were
    // allocated alike, but make sure.
    std::unique_ptr<Img16> guideCopy;
    if (halfGuide->step != half->step) {
        guideCopy = std::make_unique<Img16>(half->roiWidth, half->roiHeight);
        copyRegion(halfGuide, guideCopy.get());
        halfGuide = guideCopy.get();
    }
    {
        GIMG<short> work(half->roiWidth, half->roiHeight);
        // Input 0, the up-sampled coarse result, is the start; input 1, the luminance, is source
        // and guide. With a good start, 15 iterations are used instead of 35.
        SmoothStage st{{signedRow0(half), signedRow0(halfGuide)}, 2, half->step, &work, half->roiWidth,
                       half->roiHeight, blockSize, overlap, 0.01f, 15, lambda / 3.5f, alpha, 0, 1, share, 3, 4};
        smoothBlocks(st);
        storeLevel(&work, half);
    }
    pyr.upLevel(1);
    return 0;
}

int CDetails::decompose(const DetailCallbacks* callbacks, const HostImage* source, const float lambda[3],
                        const float alpha[3], int blockSize, const float overlap[3])
{
    // Progress, cancel count and failure flag are reset on each call, so one object can decompose
    // several images in turn.
    progressTotal = 100000;
    progressDone = 0;
    cancelled = 0;
    smoothingFailed_ = 0;
    if (callbacks) {
        allocCallback = callbacks->allocCallback;
        freeCallback = callbacks->freeCallback;
        allocUser = callbacks->allocUser;
        progressCallback = callbacks->progressCallback;
        progressUser = callbacks->progressUser;
    } else {
        allocCallback = nullptr;
        freeCallback = nullptr;
        allocUser = nullptr;
        progressCallback = nullptr;
        progressUser = nullptr;
    }
    if (!source || !lambda || !alpha || !overlap || !planesValid() || blockSize < 1)
        return kFrameFailed;

    {
        BlockProcC3Pn frame;
        frame.rampShape = 0.01f;
        // Targets begin inside the margins, so the frame writes image pixels only; the margins are
        // filled further down.
        short* yc[3] = {planeAt(0, kMargin, kMargin), planeAt(4, kMargin, kMargin), planeAt(5, kMargin, kMargin)};
        int ready = 0;
        try {
            ready = frame.init(source->type, source->pixels, source->rowBytes, 3, yc,
                               8.0f / static_cast<float>(blockSize), planeStep, width, height, blockSize, blockSize,
                               allocCallback, freeCallback, allocUser);
        } catch (int) {
            ready = 0;
        }
        if (!ready)
            return kFrameFailed;
        // Gives the conversion about a twentieth of the range: 100 blocks make 999 / 20 = 49 each,
        // 4900 in all. Above 4999 blocks the step is 0 and the count stands still during
        // conversion.
        const int step = static_cast<int>(
            ((progressTotal - 20) / std::max(1LL, static_cast<long long>(frame.blocksX) * frame.blocksY)) / 20);
        GIMG<float>** b = frame.getBlock();
        if (!b)
            return kNoBlock;
        while (b) {
            // Converts in place, so the block that setBlock writes out holds luminance and chroma
            // instead of RGB.
            rgbToYcc_32f(b, true);
            frame.setBlock();
            b = frame.getBlock();
            // A plain addition is enough here, as the parallel part has not started.
            progressDone += step;
            if (progressCallback && progressCallback(progressDone, progressTotal, progressUser) == 0)
                return kStopped;
        }
    }

    // Luminance below 0 to 0 over the image, then the margins by replication.
    {
        GIMG<short> luma(width, height, planeAt(0, kMargin, kMargin), planeStep);
        // The smoothing views plane 0 as unsigned, where -1 would be 65535, the brightest value.
        // This has to come before the margins copy the edge samples.
        forRows(&luma, [](short* r, int w) {
            for (int x = 0; x < w; ++x)
                r[x] = r[x] < 0 ? short(0) : r[x];
        });
    }
    // Planes 1 to 3 need no margins here, because the smoothings fill them over the whole padded
    // size.
    for (int i : {0, 4, 5}) {
        GIMG<short> padded(width + 2 * kMargin, height + 2 * kMargin, planes[i], planeStep);
        replicateBorder_16s(&padded, kMargin, kMargin, kMargin, kMargin);
    }

    // Splits what the conversion left, less the 20 kept for the subtractions: with 4900 done,
    // 95080 / 3 = 31693 for each level.
    const int share = (progressTotal - progressDone - 20) / 3;
    std::exception_ptr failure;
    // One smoothing per thread; nothing thrown leaves the region.
    const int threads = std::min(3, omp_get_max_threads());
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int scale = 0; scale < 3; ++scale) {
        try {
            if (scale == 0)
                comL1(blockSize, share, lambda[0], alpha[0], overlap[0]);
            else if (scale == 1)
                comL2(blockSize, share, lambda[1], alpha[1], overlap[1]);
            else
                comL3(blockSize, share, lambda[2], alpha[2], overlap[2]);
        } catch (...) {
#pragma omp critical(zv_details_failure)
            // Only the first exception is kept; later ones from the other levels are dropped.
            if (!failure)
                failure = std::current_exception();
        }
    }
    // An exception outranks a stop, and a stop outranks a failed frame. All threads have joined by
    // now, so the shared counts can be read directly.
    if (failure)
        std::rethrow_exception(failure);
    if (cancelled > 0)
        return kStopped;
    if (smoothingFailed_)
        return kFrameFailed;

    const int pw = width + 2 * kMargin;
    const int ph = height + 2 * kMargin;
    const int report[3] = {progressTotal - 15, progressTotal - 7, progressTotal};
    for (int i = 0; i < 3; ++i) {
        // The ascending order matters: plane i needs plane i + 1 before that is reduced itself.
        // Samples 100, 90, 70, 40 become 10, 20, 30, 40, and adding all four gives 100 again
        // unless a difference was saturated.
        subtractPlanes(planes[i], planes[i + 1], planeStep, pw, ph);
        if (progressCallback && progressCallback(report[i], progressTotal, progressUser) == 0)
            return kStopped;
    }
    return kDone;
}
