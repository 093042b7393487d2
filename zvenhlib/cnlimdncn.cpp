/*
 * Denoises several channels together by stacking similar blocks and scaling every channel's
 * spectrum with one set of gains. run checks its arguments, stores the channel pointers, gain
 * sources and match threshold in members, seeds the accumulators and calls proc, whose per-block
 * callback TFdoABlock reads those members. TFdoABlock gathers a group, derives gains from the
 * guide or the gain image, and accumulates filtered blocks and their weights, which run finally
 * divides. The constructor fixes the window, plans and buffer sizes, so the block size must not
 * change afterwards.
 */
#include "zvenhlib/cnlimdncn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/zvp_complex.h"
#include "platform/zvp_fft.h"
#include "zvenhlib/cnlgroup.h"

namespace {

// Indexed by group size including the reference: 7 members give depth 4 and 17 give 16, so the
// last members picked are dropped.
constexpr int kDepthByCount[18] = {1, 1, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16};
constexpr int kDepths[6] = {1, 2, 4, 8, 12, 16};

// Returns the slot in fwd_ and inv_, which follow the order of kDepths. Each value of
// kDepthByCount occurs there, so TFdoABlock does not reach the fallback.
int planIndex(int depth)
{
    for (int i = 0; i < 6; ++i)
        if (kDepths[i] == depth) return i;
    return 0;
}

}  // namespace

CNLImDnCn::CNLImDnCn() : CNLImDnCn(12, 1, 8, 32) {}

CNLImDnCn::CNLImDnCn(int maxGroup, int exclude, int blockSize, int fftSize)
    : CNLBase(blockSize, fftSize), excludeX(exclude), excludeY(exclude), maxGroup_(maxGroup)
{
    // 17 slices of the block are indexed with int; a block beyond that has no
    // transform here.
    if (!nlFloatsFitInt(blockH, blockW, 17)) throw zvcode::kFftPlan;
    // Rows are padded so that the real-to-complex transforms can run in place, the spectrum
    // overwriting the pixels.
    padW_ = zvp::fftPaddedRow(blockW);
    sliceFloats_ = blockH * padW_;
    groupFloats_ = sliceFloats_ * 17;
    window_ = new GIMG<float>(blockW, blockH);
    makeHammingWindow(window_);
    if (!makeGroupPlans(kDepths, 6, blockH, blockW, fwd_, inv_)) {
        // The destructor does not run when its constructor throws, so the window has to be freed
        // here.
        delete window_;
        throw zvcode::kFftPlan;
    }
    const float byDepth[8] = {0.5f, 0.5f, 0.5625f, 0.625f, 0.6875f, 0.75f, 0.8125f, 0.875f};
    // Indexed by depth: small groups get a lower threshold, 0.5625 at depth 2 and 0.6875 at depth
    // 4, and from depth 8 the factor is 1.
    for (int d = 0; d < 18; ++d) thrByDepth_[d] = d < 8 ? byDepth[d] : 1.0f;
}

CNLImDnCn::~CNLImDnCn() noexcept(false)
{
    destroyGroupPlans(6, fwd_, inv_);
    // Both are freed even when the first finds its guard row damaged.
    std::unique_ptr<GIMG<float>> den(den_), window(window_);
}

int CNLImDnCn::setParams(int exclude, float minGainArg, float thrScaleArg, float rampEndArg, float sigmaArg,
                         float matchScaleArg, float matchOffsetArg, float noiseScaleArg, float boostSigma)
{
    excludeX = excludeY = exclude;
    minGain = minGainArg;
    thrScale = thrScaleArg;
    rampEnd = rampEndArg;
    sigma = sigmaArg;
    matchScale = matchScaleArg;
    matchOffset = matchOffsetArg;
    noiseScale = noiseScaleArg;
    if (boostSigma > 0.09f) {
        // The constructed block: the transform and padW_ were made for it.
        const int bw = window_->width, bh = window_->height;
        const int P = bh * padW_ / 2;
        NLGroupBuffer g(sliceFloats_);
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < padW_; ++x) {
                // Putting the peak mid-block rather than at the origin only shifts phase, which
                // the magnitudes below discard.
                const double dx = x - bw / 2, dy = y - bh / 2;
                g.p[y * padW_ + x] =
                    x < bw ? static_cast<float>(std::exp(-0.5 * (dx * dx + dy * dy) / (double(boostSigma) * boostSigma)))
                           : 0.0f;
            }
        fftwf_execute_dft_r2c(fwd_[0], g.p, reinterpret_cast<fftwf_complex*>(g.p));
        std::vector<float> mag(static_cast<std::size_t>(P));
        zvp::magnitude_32fc(g.p, mag.data(), static_cast<std::size_t>(P));
        detailBoost_.resize(static_cast<std::size_t>(P));
        // The boost is the inverse of the Gaussian's response relative to DC: 1 at k = 0, and 4
        // where the Gaussian passes a quarter. A zero magnitude gives 1 instead of a division by
        // zero.
        for (int k = 0; k < P; ++k)
            detailBoost_[static_cast<std::size_t>(k)] = mag[static_cast<std::size_t>(k)] > 0 ? mag[0] / mag[static_cast<std::size_t>(k)] : 1.0f;
    } else {
        detailBoost_.clear();
    }
    return 0;
}

int CNLImDnCn::run(int nMatch, GIMG<float>** match, GIMG<float>* gainImage, GIMG<float>* guide, int nChannels,
                   GIMG<float>** src, GIMG<float>** dst)
{
    if (nChannels < 0 || nChannels > kMaxChannels || nMatch < 1 || nMatch > 3) return 4;
    if (maxGroup_ < 2 || maxGroup_ > 17) return 4;
    // The block fields are public; the window, the plans and the group buffer
    // were made for the constructed block.
    if (blockW != window_->width || blockH != window_->height) return 4;
    if (!match || !gainImage || (nChannels > 0 && (!src || !dst))) return 4;
    const int W = match[0]->roiWidth, H = match[0]->roiHeight;
    auto same = [&](const GIMG<float>* im) { return im && im->roiWidth == W && im->roiHeight == H; };
    for (int i = 0; i < nMatch; ++i)
        if (!same(match[i])) return 2;
    if (!same(gainImage) || (guide && !same(guide))) return 2;
    for (int i = 0; i < nChannels; ++i)
        if (!same(src[i]) || !same(dst[i])) return 2;
    // Tested before dst is seeded, so that a refused size leaves the outputs untouched.
    if (!acceptsSize(W, H)) return 4;

    if (!den_ || den_->width != W || den_->height != H) {
        delete den_;
        // Cleared first so that a throwing allocation leaves no dangling pointer for the
        // destructor to free again.
        den_ = nullptr;
        den_ = new GIMG<float>(W, H);
    }
    nChannels_ = nChannels;
    for (int i = 0; i < nChannels; ++i) src_[i] = src[i];
    gainImage_ = gainImage;
    guide_ = guide;
    // With the default parameters and 8 x 8 blocks the threshold is 1.44 * 0.01^2 * 0.005^2 * 64 =
    // 2.304e-7 without a guide and half that with one.
    const float a = guide ? 0.72f : 1.44f, b = guide ? 0.25f : 1.0f;
    matchThreshold_ = (a * matchScale * matchScale * sigma * sigma + b * matchOffset * matchOffset) *
                      static_cast<float>(blockW * blockH);

    // The order matters: TFdoABlock addresses channel c as plane c and the denominator as plane
    // nChannels_.
    accTargets.clear();
    for (int i = 0; i < nChannels; ++i) accTargets.push_back(dst[i]);
    accTargets.push_back(den_);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y) {
        for (int i = 0; i < nChannels; ++i) {
            const float* s = src[i]->roiRow(y);
            float* d = dst[i]->roiRow(y);
            // The tiny seed lets an unreached pixel divide back to its source value. dst must not
            // share pixels with src or with the match, gain or guide images, which are still read
            // during proc.
            for (int x = 0; x < W; ++x) d[x] = s[x] * 1e-10f;
        }
        std::fill_n(den_->row(y), W, 1e-10f);
    }

    const int r = proc(match, nMatch);
    if (r != 0) return r;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < nChannels; ++i) {
            float* d = dst[i]->roiRow(y);
            const float* q = den_->row(y);
            for (int x = 0; x < W; ++x) d[x] /= q[x];
        }
    return 0;
}

NLWorkspace* CNLImDnCn::createWorkspace()
{
    // The gains need one float per complex bin, hence half the group's float count.
    return new NLGroupWorkspace(static_cast<std::size_t>(groupFloats_), static_cast<std::size_t>(groupFloats_ / 2 + 3),
                                static_cast<std::size_t>(blockW * blockH));
}

int CNLImDnCn::TFdoABlock(NLWorkspace* base, int bx, int by, int fx, int fy, GIMG<float>* dist)
{
    auto* ws = static_cast<NLGroupWorkspace*>(base);
    const int nx = candidatesX(), ny = candidatesY();
    // dist is indexed relative to (fx, fy). The reference's own entry is suppressed first so that
    // it is not picked as its own match.
    suppressAround(dist, bx - fx, by - fy, excludeX, excludeY);
    ws->xs[0] = bx;
    ws->ys[0] = by;
    ws->dists[0] = 0;
    int count = 1;
    for (int k = 1; k < maxGroup_; ++k) {
        int x, y;
        const float d = findSmallest(dist, nx, ny, &x, &y);
        suppressAround(dist, x, y, excludeX, excludeY);
        ws->xs[k] = x + fx;
        ws->ys[k] = y + fy;
        ws->dists[k] = d;
        // The candidate is stored before this test, so xs[1] and ys[1] are filled even when no
        // match is accepted. The noise estimate without a guide relies on that, and on maxGroup_
        // being at least 2.
        if (d > matchThreshold_) break;
        count = k + 1;
    }
    const int depth = kDepthByCount[count];
    const int pi = planIndex(depth);
    const int P = blockH * padW_ / 2;
    const std::size_t C = static_cast<std::size_t>(depth) * P;
    float* group = ws->group.p;

    const GIMG<float>* gainSrc = guide_ ? guide_ : gainImage_;
    for (int j = 0; j < depth; ++j)
        copyBlockToSlice(gainSrc, ws->xs[j], ws->ys[j], blockW, blockH, group + j * sliceFloats_, padW_);

    // Local noise level from the reference's residual against the guide or
    // its nearest match.
    double w;
    if (guide_) {
        w = noiseScale * meanAbsDiff(gainImage_, bx, by, guide_, bx, by, blockW, blockH) + 1e-4f;
    } else {
        // The difference of two equally noisy blocks carries about sqrt(2) times the noise of one,
        // which 0.71 undoes.
        w = 0.71f * noiseScale * meanAbsDiff(gainImage_, ws->xs[0], ws->ys[0], gainImage_, ws->xs[1], ws->ys[1],
                                             blockW, blockH) +
            1e-4f;
    }
    const float wf = static_cast<float>(w);
    // Noise magnitude in an unnormalised transform grows with the square root of the sample count.
    // For 8 x 8 blocks at depth 4 with default settings and sigma as the smaller noise level: 16 *
    // 1.25 * 0.6875 * 0.005 = 0.06875.
    const float T = std::sqrt(static_cast<float>(blockW * blockH * depth)) * thrScale * thrByDepth_[depth] *
                    std::min(sigma, wf);

    fftwf_execute_dft_r2c(fwd_[pi], group, reinterpret_cast<fftwf_complex*>(group));
    float* gains = ws->gains.data();
    zvp::magnitude_32fc(group, gains, C);
    if (!detailBoost_.empty())
        for (int s = 0; s < depth; ++s) {
            // The boost covers one slice, so it is applied to each in turn; raised magnitudes pass
            // the threshold more easily.
            float* g = gains + static_cast<std::size_t>(s) * P;
            for (int k = 0; k < P; ++k) g[k] *= detailBoost_[static_cast<std::size_t>(k)];
        }
    // A zero threshold (no noise, or a perfect match on flat content) lets the
    // group through unchanged; a ramp of no width becomes a hard threshold.
    double G = 0;
    if (!(T > 0)) {
        std::fill_n(gains, C, 1.0f);
        G = static_cast<double>(C);
    } else if (guide_) {
        const float t2 = T * T;
        for (std::size_t k = 0; k < C; ++k) {
            // A magnitude equal to T gives a gain of 0.5, and one of 3T gives 0.9.
            const float m2 = gains[k] * gains[k];
            gains[k] = std::max(m2 / (m2 + t2), minGain);
            G += gains[k];
        }
    } else {
        const float span = (rampEnd - 1.0f) * T;
        if (span > 0) {
            for (std::size_t k = 0; k < C; ++k) {
                // With rampEnd 3 the span is 2T: a magnitude of 2T gives 0.5, 3T or more gives 1,
                // and T or less gives minGain.
                gains[k] = std::min(std::max((gains[k] - T) / span, minGain), 1.0f);
                G += gains[k];
            }
        } else {
            for (std::size_t k = 0; k < C; ++k) {
                gains[k] = gains[k] > T ? 1.0f : std::min(std::max(minGain, 0.0f), 1.0f);
                G += gains[k];
            }
        }
    }
    // G is the sum of the gains, so a sparse group counts for more: gains of 0.125 throughout
    // weigh nearly eight times as much as gains of 1. The added 1 keeps the divisor above zero
    // when all gains are zero.
    const float weight = static_cast<float>(depth / (1.0 + G));
    float* wt = ws->weighted.data();
    weightWindow(window_, weight, wt, blockW, blockH);

    const int denPlane = nChannels_;
    // Added once per group, since every channel uses the same weights.
    for (int j = 0; j < depth; ++j) addWeightedBlock(*ws, denPlane, ws->xs[j], ws->ys[j], wt, blockW, blockH);

    // A forward and inverse FFTW pair multiplies the data by the number of samples; this undoes
    // it.
    const float scale = 1.0f / static_cast<float>(blockW * blockH * depth);
    for (int c = 0; c < nChannels_; ++c) {
        // The buffer is refilled for each channel because the previous transforms overwrote it;
        // only the gains carry over.
        for (int j = 0; j < depth; ++j)
            copyBlockToSlice(src_[c], ws->xs[j], ws->ys[j], blockW, blockH, group + j * sliceFloats_, padW_);
        fftwf_execute_dft_r2c(fwd_[pi], group, reinterpret_cast<fftwf_complex*>(group));
        zvp::mulComplexByReal_32fc_I(gains, group, C);
        fftwf_execute_dft_c2r(inv_[pi], reinterpret_cast<fftwf_complex*>(group), group);
        for (int j = 0; j < depth; ++j)
            addFilteredBlock(*ws, c, ws->xs[j], ws->ys[j], group + j * sliceFloats_, padW_, wt, scale, blockW, blockH);
    }
    return 0;
}
