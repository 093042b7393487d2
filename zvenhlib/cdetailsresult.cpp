// Recombination of a decomposition into an RGB host region (CDetails::procResult).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/zvp_arith.h"
#include "zvenhlib/cdeblurlr.h"
#include "zvenhlib/cdetails.h"
#include "zvenhlib/ctonecurve.h"
#include "zvutils/BlockProcPnC3.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvcolorfloat.h"
#include "zvutils/zvhostcodes.h"

namespace {

constexpr int kResultBlock = 348;
// Margin added on each side of a block before deblurring, so that filtering near the block's edge
// reads replicated values; a block 348 samples wide needs a work image of 364.
constexpr int kSharpenPad = 8;
constexpr int kTotal = 10000;

zvp::Size sizeOf(const GIMG<float>* img) { return {img->roiWidth, img->roiHeight}; }

// Copies the w x h region starting at (x, y) of src into dst at (dx, dy).
void copyBlock(const GIMG<float>* src, int x, int y, GIMG<float>* dst, int dx, int dy, int w, int h)
{
    // Rows are copied with memcpy, so the two ranges must not overlap, and the coordinates are not
    // checked: the caller keeps both rectangles inside their images.
    for (int r = 0; r < h; ++r)
        std::memcpy(dst->roiRow(dy + r) + dx, src->roiRow(y + r) + x, sizeof(float) * static_cast<std::size_t>(w));
}

// dst += c x src over dst's region.
void addScaled(GIMG<float>* dst, const GIMG<float>* src, float c, GIMG<float>* scratch)
{
    // The product goes to scratch so that src keeps its values; what scratch held before is lost,
    // and both src and scratch must cover dst's region.
    zvp::mulC_32f(src->roi, src->step, c, scratch->roi, scratch->step, sizeOf(dst));
    zvp::add_32f_IR(scratch->roi, scratch->step, dst->roi, dst->step, sizeOf(dst));
}

bool significant(float w) { return w > 0.001f || w < -0.001f; }

} // namespace

// Works on float blocks handed out by the frame: curves act on the separate layers, then the
// layers are summed, colour is applied, and the block is converted and written back. layerBoost
// and layerScale are read from the object, not from the arguments, so they must be set before the
// call.
int CDetails::procResult(const HostImage* target, const DetailRegion* region, const float amount[3],
                         const float power[3], const float colourWeight[3], float brightness, float contrast,
                         float shadows, float highlights, float chromaGain, float chromaPower, float hueRotation,
                         float sharpenSigma, int sharpenIterations)
{
    auto report = [this](int done) {
        if (progressCallback)
            progressCallback(done, kTotal, progressUser);  // cannot stop this routine
    };
    report(10);
    if (!target || !region || !amount || !power || !colourWeight || nPlanes != kPlanes || !planesValid())
        return kFrameFailed;
    const int s = std::max(region->scale, 1);
    const int left = region->left;
    const int top = region->top;
    if (left < 0 || top < 0)
        return kFrameFailed;
    // Cut the region to the padded planes, (left + cols) s <= width + 48, and
    // to the target, which receives the result from its first pixel on.
    const long long fitCols = std::min<long long>((width + kMargin) / s - static_cast<long long>(left), target->width);
    const long long fitRows = std::min<long long>((height + kMargin) / s - static_cast<long long>(top), target->height);
    const int cols = static_cast<int>(std::min<long long>(region->cols, fitCols));
    const int rows = static_cast<int>(std::min<long long>(region->rows, fitRows));
    // Also catches a region lying wholly past the planes, where the fitted extent is zero or
    // negative.
    if (cols < 1 || rows < 1)
        return kFrameFailed;
    // A target that would be written must hold its rows.
    if ((target->type == 1 || target->type == 3) &&
        (!target->pixels || target->rowBytes < 3LL * hostBytesPerChannel(target->type) * cols))
        return kFrameFailed;

    // Source planes: in place at full size, nearest-neighbour reduced otherwise.
    short* src[kPlanes];
    int srcStep = planeStep;
    // Owns the reduced planes while src holds bare pointers into them; it is declared before the
    // frame and so outlives it.
    std::vector<std::unique_ptr<GIMG<short>>> reduced;
    for (int i = 0; i < kPlanes; ++i) {
        if (s == 1) {
            src[i] = planeAt(i, kMargin + left, kMargin + top);
            continue;
        }
        reduced.push_back(std::make_unique<GIMG<short>>(cols, rows));
        GIMG<short>* r = reduced.back().get();
        const int plane = i;
#pragma omp parallel for schedule(static) if (static_cast<long long>(cols) * rows >= (1 << 15))
        for (int y = 0; y < rows; ++y) {
            const short* p = planeAt(plane, kMargin + left * s, kMargin + (top + y) * s);
            short* d = r->row(y);
            for (int x = 0; x < cols; ++x)
                d[x] = p[static_cast<std::ptrdiff_t>(x) * s];
        }
        src[i] = r->roi;
        srcStep = r->step;
    }
    report(110);

    BlockProcPnC3 frame;
    frame.rampShape = 0.01f;
    int ready = 0;
    // An int thrown during set-up becomes kFrameFailed; other exception types pass through to the
    // caller.
    try {
        ready = frame.init(kPlanes, src, srcStep, target->type, target->pixels, 0.1f, target->rowBytes, cols, rows,
                           kResultBlock, kResultBlock, allocCallback, freeCallback, allocUser);
    } catch (int) {
        ready = 0;
    }
    if (!ready)
        return kFrameFailed;
    // Each block reports twice. Six blocks give 9790 / 6 = 1631 and half = 815, so the loop ends
    // at 110 + 12 x 815 = 9890. Above 4895 blocks half is 0 and progress stays at 110 until the
    // final report.
    const int half = static_cast<int>((9790 / std::max(1LL, static_cast<long long>(frame.blocksX) * frame.blocksY)) / 2);
    int progress = 110;

    // Only a null from this first call is an error; a null later on ends the loop normally.
    GIMG<float>** b = frame.getBlock();
    if (!b)
        return kNoBlock;
    CToneCurve curve;
    const bool sharpen = s == 1 && sharpenIterations > 0 && sharpenSigma > 0.5f;
    GIMG<float> padded(frame.blockWidth + 2 * kSharpenPad, frame.blockHeight + 2 * kSharpenPad);
    GIMG<float> deblurred(frame.blockWidth + 2 * kSharpenPad, frame.blockHeight + 2 * kSharpenPad);

    while (b) {
        const int bw = b[0]->roiWidth;
        const int bh = b[0]->roiHeight;
        if (sharpen) {
            copyBlock(b[0], 0, 0, &padded, kSharpenPad, kSharpenPad, bw, bh);
            replicateBorder_32f(&padded, kSharpenPad, kSharpenPad, kSharpenPad, kSharpenPad);
            // The layer is a signed difference, while Lucy-Richardson works by ratios and expects
            // non-negative data. The offset lifts -0.2 to 0.3, for example, and is taken off again
            // after the deblurring.
            zvp::addC_32f_IR(0.5f, padded.roi, padded.step, sizeOf(&padded));
            CDeblurLR deblur;
            deblur.Setup(sharpenSigma, sharpenIterations, -1.0f);
            deblur.apply(&padded, &deblurred);
            copyBlock(&deblurred, kSharpenPad, kSharpenPad, b[0], 0, 0, bw, bh);
            zvp::addC_32f_IR(-0.5f, b[0]->roi, b[0]->step, sizeOf(b[0]));
        }

        // One layer after the other, each curve spreading its rows over
        // the threads: better balanced than a thread per layer.
        for (int i = 0; i < 3; ++i)
            curve.detailCurve(b[i], power[i], amount[i], layerScale[i], -0.75f, 0.75f, layerBoost[i]);
        progress += half;
        report(progress);

        curve.brightnessContrast(b[3], brightness, contrast, 1.5f, 0.35f);
        // The differences cancel when the controls leave them unchanged: Y = 0.6, S1 = 0.5, S2 =
        // 0.45, S3 = 0.4 give 0.1 + 0.05 + 0.05 + 0.4 = 0.6. From here on the contents of b[1] to
        // b[3] are no longer needed.
        for (int i = 1; i <= 3; ++i)
            zvp::add_32f_IR(b[i]->roi, b[i]->step, b[0]->roi, b[0]->step, sizeOf(b[0]));

        // Colour differences into the luminance, B1 as scratch.
        if (significant(colourWeight[0]))
            addScaled(b[0], b[5], 3.0f * colourWeight[0], b[1]);
        // The negative sum is applied as two passes: a weight of 0.1 adds -0.3 x C2, then -0.3 x
        // C1.
        if (significant(colourWeight[1])) {
            addScaled(b[0], b[5], -3.0f * colourWeight[1], b[1]);
            addScaled(b[0], b[4], -3.0f * colourWeight[1], b[1]);
        }
        if (significant(colourWeight[2]))
            addScaled(b[0], b[4], 3.0f * colourWeight[2], b[1]);

        curve.shadowsHighlights(b[0], shadows, highlights);
        // The conversion takes luminance and colour differences from the first three blocks. This
        // copy must follow the layer sum and the mixing above, which still use b[1] as a layer and
        // then as scratch.
        copyBlock(b[4], 0, 0, b[1], 0, 0, bw, bh);
        copyBlock(b[5], 0, 0, b[2], 0, 0, bw, bh);
        curve.chromaAdjust(b[1], b[2], chromaGain, chromaPower, hueRotation, 0.0f, 0.0f);
        yccToRGB_32f(b, true);

        // Hands the finished block back before the next one is fetched; swapping the two calls
        // would lose this block's result.
        frame.setBlock();
        b = frame.getBlock();
        progress += half;
        report(progress);
    }
    // Integer division leaves the running count short of the total, so completion is reported
    // explicitly.
    report(kTotal);
    return kDone;
}
