#pragma once
// Detail and tone enhancement of a host RGB image in two calls.
//
// decompose converts the host image into a luminance plane Y and two colour
// differences C1, C2 (zvutils/zvcolorfloat.h, no offsets) and splits Y into
// three detail layers and a base layer: three edge-preserving smoothings S1,
// S2, S3 of Y (weighted least squares, cwlsfilter.h) made at half and
// quarter resolution and brought back by guided up-sampling
// (cdetailpyr.h), then subtracted from one another:
//
//   plane 0  Y - S1 (finest detail)     plane 3  S3 (base)
//   plane 1  S1 - S2                    plane 4  C1
//   plane 2  S2 - S3                    plane 5  C2
//
// procResult recombines them for a region, at full size or reduced by an
// integer factor, with per-layer detail curves, tone and colour controls
// (ctonecurve.h) and optional Lucy-Richardson sharpening of the finest layer
// (cdeblurlr.h), and writes RGB into a host buffer. It only reads the
// decomposition, so it can be called again with other controls.
//
// The owner allocates the six planes: signed 16-bit samples (32768 = 1.0),
// (width + 96) x (height + 96) each with row step planeStep, the image at
// sample (48, 48) inside a 48-sample margin that decompose fills by
// replication. Everything runs through the block frames (zvutils/
// BlockProc*.h) in overlapping blocks, so work memory stays bounded; the
// three smoothings run on up to three threads at once.
#include "zvutils/zvblockbuffer.h"
#include "zvutils/zvhostimage.h"
#include "zvutils/zvimg.h"

// Progress callback: done of total; returning 0 asks decompose to stop.
using DetailProgressCallback = int (*)(int done, int total, void* user);

struct DetailCallbacks {
    BlockAllocCallback allocCallback;   // block frames' line buffers; may be null
    BlockFreeCallback freeCallback;
    void* allocUser;
    DetailProgressCallback progressCallback;  // may be null
    void* progressUser;
};

// Output region of procResult: origin (left s, top s) and extent
// (cols s) x (rows s) in image pixels, s = max(scale, 1); the result has
// cols x rows pixels.
struct DetailRegion {
    int left;
    int top;
    int cols;
    int rows;
    int scale;
};

class CDetails {
public:
    static constexpr int kMargin = 48;
    static constexpr int kPlanes = 6;

    int nPlanes = kPlanes;      // planes procResult recombines; must be 6
    int width = 0, height = 0;  // image size
    int planeStep = 0;          // row step in bytes of every plane
    short* planes[kPlanes] = {};
    BlockAllocCallback allocCallback = nullptr;
    BlockFreeCallback freeCallback = nullptr;
    DetailProgressCallback progressCallback = nullptr;
    void* allocUser = nullptr;
    void* progressUser = nullptr;
    float layerBoost[3] = {};   // per detail layer: boost and scale of its curve
    float layerScale[3] = {};
    int cancelled = 0;          // > 0 once the callback asked to stop
    int progressTotal = 0;      // 100000 during decompose
    int progressDone = 0;

    // Result codes of decompose and procResult.
    static constexpr int kDone = 1;
    static constexpr int kStopped = 0;
    static constexpr int kNoBlock = -1;      // e.g. a host type other than 1 and 3
    static constexpr int kFrameFailed = -2;  // a block frame could not be set up

    // Element i of lambda (smoothing strength), alpha (guide exponent,
    // truncated to an integer) and overlap (fraction of blockSize) controls
    // S(i + 1); blocks are blockSize square. Returns kDone, kStopped when the
    // callback returned 0 (planes 1..3 then hold partial work), kNoBlock or
    // kFrameFailed (planes untouched: also for missing planes, a planeStep
    // too small or a width or height whose padded planes leave the int
    // range). The host image is only read. Throws 102 / 103 /
    // 120 from its work images and the smoother; nothing leaves the
    // parallel smoothing half-way.
    int decompose(const DetailCallbacks* callbacks, const HostImage* source, const float lambda[3],
                  const float alpha[3], int blockSize, const float overlap[3]);

    // The three smoothings, each into its own plane (S1 in plane 1, S2 in 2,
    // S3 in 3). Return `cancelled` when it is set on entry, kFrameFailed with
    // nothing written for planes decompose would refuse, else 0.
    int comL1(int blockSize, int progressShare, float lambda, float alpha, float overlap);
    int comL2(int blockSize, int progressShare, float lambda, float alpha, float overlap);
    int comL3(int blockSize, int progressShare, float lambda, float alpha, float overlap);

    // Writes the recombined region into target (type 1 or 3; another type
    // runs everything, writes nothing and returns kDone). amount, power: per
    // detail layer; colourWeight mixes C2, -(C1 + C2) and C1 into the
    // luminance. A region reaching past the padded planes or past the
    // target's width and height is cut to what fits (the result is written
    // from the target's first pixel). Progress goes to the callback stored by
    // decompose (total 10000), its result ignored. Returns kDone, kNoBlock,
    // or kFrameFailed (nothing written: also for a negative origin, an empty
    // region, nPlanes other than 6, planes decompose would refuse, or a type
    // 1 / 3 target without pixels or with rows too short for the region).
    int procResult(const HostImage* target, const DetailRegion* region, const float amount[3],
                   const float power[3], const float colourWeight[3], float brightness, float contrast,
                   float shadows, float highlights, float chromaGain, float chromaPower, float hueRotation,
                   float sharpenSigma, int sharpenIterations);

private:
    short* planeAt(int i, int x, int y) const;
    bool planesValid() const;
    // Adds to progressDone and, on thread 0 of the smoothing team, reports;
    // a 0 from the callback sets `cancelled`.
    void smoothingProgress(int step);
    bool isCancelled() const;
    // One smoothing stage over a level through a block frame (see the .cpp).
    struct SmoothStage;
    void smoothBlocks(const SmoothStage& stage);

    int smoothingFailed_ = 0;   // a smoothing frame could not be set up
};
