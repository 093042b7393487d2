/*
 * Denoises channels by stacking similar blocks, shrinking small coefficients of the stack's 3-D
 * spectrum and blending the results back. run prepares one sum and one weight plane per channel
 * and starts proc, the base class's walk over the match image. TFdoABlock picks a group for one
 * reference block, filters it in each channel and adds every member to the stripe's accumulators.
 * run finally divides sums by weights. Positions are chosen once on the match image and shared by
 * all channels, whereas thresholds are set per channel.
 */
#include "zvenhlib/cnlimdenoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/zvp_complex.h"
#include "platform/zvp_fft.h"
#include "zvenhlib/cnlgroup.h"

CNLImDenoise::CNLImDenoise() : CNLImDenoise(4, 2, 8, 32) {}

CNLImDenoise::CNLImDenoise(int log2MaxGroup, int exclude, int blockSize, int fftSize)
    : CNLBase(blockSize, fftSize), excludeX(exclude), excludeY(exclude),
      log2MaxGroup_(std::min(std::max(log2MaxGroup, 2), 4))
{
    // The 0.01 guards the truncation to int against a power that comes out slightly low. After the
    // clamp to 2..4 the result is 4, 8 or 16.
    maxGroup_ = static_cast<int>(std::pow(2.0, log2MaxGroup_) + 0.01);
    // The group buffer and its slices are indexed with int; a block whose
    // largest group leaves that range has no transform here.
    if (!nlFloatsFitInt(blockH, blockW, maxGroup_)) throw zvcode::kFftPlan;
    padW_ = zvp::fftPaddedRow(blockW);
    sliceFloats_ = blockH * padW_;
    groupFloats_ = sliceFloats_ * maxGroup_;
    window_ = new GIMG<float>(blockW, blockH);
    makeHammingWindow(window_);
    const int depths[4] = {4, 8, 12, 16};
    if (!makeGroupPlans(depths, 4, blockH, blockW, fwd_, inv_)) {
        // The destructor does not run for an object whose constructor throws, so the window is
        // freed by hand.
        delete window_;
        throw zvcode::kFftPlan;
    }
}

CNLImDenoise::~CNLImDenoise() noexcept(false)
{
    destroyGroupPlans(4, fwd_, inv_);
    std::unique_ptr<GIMG<float>> owned[kMaxChannels + 1];
    for (int i = 0; i < kMaxChannels; ++i) owned[i].reset(den_[i]);
    owned[kMaxChannels].reset(window_);
}

int CNLImDenoise::run(GIMG<float>* match, int nChannels, GIMG<float>** src, GIMG<float>** dst)
{
    if (nChannels < 0 || nChannels > kMaxChannels || !match || (nChannels > 0 && (!src || !dst))) return 4;
    // The block fields are public; the window, the plans and the group buffer
    // were made for the constructed block.
    if (blockW != window_->width || blockH != window_->height) return 4;
    const int W = match->roiWidth, H = match->roiHeight;
    auto same = [&](const GIMG<float>* im) { return im && im->roiWidth == W && im->roiHeight == H; };
    for (int i = 0; i < nChannels; ++i)
        if (!same(src[i]) || !same(dst[i])) return 2;
    if (!acceptsSize(W, H)) return 4;

    // TFdoABlock reads this count to find the weight planes, so it must be set before proc starts.
    nChannels_ = nChannels;
    for (int i = 0; i < kMaxChannels; ++i) {
        if (i < nChannels) {
            if (!den_[i] || den_[i]->width != W || den_[i]->height != H) {
                delete den_[i];
                // Cleared before the allocation so that a throw from new leaves null rather than a
                // freed pointer for the destructor.
                den_[i] = nullptr;
                den_[i] = new GIMG<float>(W, H);
            }
            src_[i] = src[i];
        } else {
            delete den_[i];
            den_[i] = nullptr;
        }
    }
    // The order is a contract with TFdoABlock: plane c takes the filtered sum of channel c and
    // plane nChannels + c its weights.
    accTargets.clear();
    for (int i = 0; i < nChannels; ++i) accTargets.push_back(dst[i]);
    for (int i = 0; i < nChannels; ++i) accTargets.push_back(den_[i]);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < nChannels; ++i) {
            // Destinations are cleared before any block is read, so neither a source nor the match
            // image may share their pixels.
            std::fill_n(dst[i]->roiRow(y), W, 0.0f);
            // The tiny start value makes a pixel that no block reached come out as 0 / 1e-20 = 0
            // instead of NaN; it vanishes beside any real weight.
            std::fill_n(den_[i]->row(y), W, 1e-20f);
        }
    GIMG<float>* m = match;
    const int r = proc(&m, 1);
    if (r != 0) return r;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < nChannels; ++i) {
            float* d = dst[i]->roiRow(y);
            const float* q = den_[i]->row(y);
            for (int x = 0; x < W; ++x) d[x] /= q[x];
        }
    return 0;
}

NLWorkspace* CNLImDenoise::createWorkspace()
{
    // The spectrum of the largest group has groupFloats_ / 2 complex values, and the gain scratch
    // needs one float for each.
    return new NLGroupWorkspace(static_cast<std::size_t>(groupFloats_), static_cast<std::size_t>(groupFloats_ / 2 + 2),
                                static_cast<std::size_t>(blockW * blockH));
}

int CNLImDenoise::TFdoABlock(NLWorkspace* base, int bx, int by, int fx, int fy, GIMG<float>* dist)
{
    auto* ws = static_cast<NLGroupWorkspace*>(base);
    const int nx = candidatesX(), ny = candidatesY();
    // The reference block is entered by hand as member 0, so its own surroundings are suppressed
    // first. The map holds positions relative to (fx, fy), hence the subtraction here and the
    // addition when members are stored.
    suppressAround(dist, bx - fx, by - fy, excludeX, excludeY);
    ws->xs[0] = bx;
    ws->ys[0] = by;
    ws->dists[0] = 0;
    int count = 4;
    float sum = 0, thr = 0;
    for (int k = 1; k < maxGroup_; ++k) {
        int x, y;
        const float d = findSmallest(dist, nx, ny, &x, &y);
        suppressAround(dist, x, y, excludeX, excludeY);
        ws->xs[k] = x + fx;
        ws->ys[k] = y + fy;
        ws->dists[k] = d;
        if (k <= 2) {
            sum += d;
        } else if (k == 3) {
            // The limit is groupFactor times the mean of the first three distances: 1, 2 and 3
            // with a factor of 2.5 give about 5. Members 0 to 3 are taken whatever their distance.
            thr = (sum + d) * (groupFactor * 0.333333f);
            count = 4;
        } else {
            if (d > thr) break;
            // count moves in steps of four because plans exist for depths 4, 8, 12 and 16. If the
            // search stops at k = 10, ten members were found but just the first eight are used.
            if (k == 7 || k == 11 || k == 15) count = k + 1;
        }
    }
    const int pi = count / 4 - 1;
    // Two floats make one complex value: 8 blocks of 10 rows padded to 12 floats hold 480.
    const std::size_t C = static_cast<std::size_t>(count) * blockH * padW_ / 2;
    float* group = ws->group.p;
    float* gains = ws->gains.data();
    float* wt = ws->weighted.data();
    const float area = static_cast<float>(blockW * blockH);
    // FFTW's forward and inverse transforms together multiply by the number of samples, which this
    // factor takes out again.
    const float scale = 1.0f / static_cast<float>(blockW * blockH * count);
    for (int c = 0; c < nChannels_; ++c) {
        for (int j = 0; j < count; ++j)
            copyBlockToSlice(src_[c], ws->xs[j], ws->ys[j], blockW, blockH, group + j * sliceFloats_, padW_);
        float D = 0;
        for (int y = 0; y < blockH; ++y)
            for (int x = 0; x < blockW; ++x) {
                // Compares the reference with its closest match. Their difference caps the noise
                // level below, so a nearly exact repeat is filtered less than sigma alone would
                // ask for.
                const float v = group[sliceFloats_ + y * padW_ + x] - group[y * padW_ + x];
                D += v * v;
            }
        const float rms = std::sqrt(D / area);
        // Noise in an unnormalised transform grows with the root of the sample count, here area *
        // count. For area 100, 4 blocks, a level of 0.01 and thrScale 1.2 the threshold is 10 *
        // 0.01 * 1.2 * 2 = 0.24.
        const float T = std::sqrt(area) * std::min(sigma[c], rms) * thrScale[c] * std::sqrt(static_cast<float>(count));
        const float span = (rampEnd - 1.0f) * T;
        fftwf_execute_dft_r2c(fwd_[pi], group, reinterpret_cast<fftwf_complex*>(group));
        // gains first holds the magnitudes; the branches below replace them with factors of 0..1
        // in the same array.
        zvp::magnitude_32fc(group, gains, C);
        // A zero threshold (flat or repeated content, or sigma 0) lets the
        // group through unchanged; a ramp of no width is a hard threshold.
        double G = 0;
        if (!(T > 0)) {
            std::fill_n(gains, C, 1.0f);
            G = static_cast<double>(C);
        } else if (span > 0) {
            const float s = 1.0f / span;
            for (std::size_t k = 0; k < C; ++k) {
                // The gain rises from 0 at T to 1 at rampEnd * T. With T = 0.24 and rampEnd 3 the
                // span is 0.48, so a magnitude of 0.48 keeps half.
                gains[k] = std::min(std::max((gains[k] - T) * s, 0.0f), 1.0f);
                G += gains[k];
            }
        } else {
            for (std::size_t k = 0; k < C; ++k) {
                gains[k] = gains[k] > T ? 1.0f : 0.0f;
                G += gains[k];
            }
        }
        zvp::mulComplexByReal_32fc_I(gains, group, C);
        fftwf_execute_dft_c2r(inv_[pi], reinterpret_cast<fftwf_complex*>(group), group);
        // G sums the gains, so a group described by few coefficients counts for more in the blend.
        // The cap holds the weight at 1 when hardly anything survives and 1 / G would explode.
        const float weight = std::min(1.0f, static_cast<float>(1.0 / (G + 1e-10)));
        weightWindow(window_, weight, wt, blockW, blockH);
        // Every member is written back, not just the reference, so a pixel gathers estimates from
        // many groups.
        for (int j = 0; j < count; ++j) {
            addFilteredBlock(*ws, c, ws->xs[j], ws->ys[j], group + j * sliceFloats_, padW_, wt, scale, blockW, blockH);
            addWeightedBlock(*ws, nChannels_ + c, ws->xs[j], ws->ys[j], wt, blockW, blockH);
        }
    }
    return 0;
}
