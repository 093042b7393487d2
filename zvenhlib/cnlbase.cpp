/*
 * Walks an image in overlapping reference blocks and gives a subclass, for each one, a map of
 * squared distances to the candidate blocks around it. proc cuts the rows into stripes, runs
 * walkStripe on them in parallel and afterwards adds their private accumulators into accTargets.
 * walkStripe forms the distances from block energies and one inverse transform per reference
 * block, then calls TFdoABlock. The plans from initPlans must match the present fftW and fftH, or
 * acceptsSize turns the run down. The free functions at the end build a block window and mask or
 * search a distance map.
 */
#include "zvenhlib/cnlbase.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/zvp_complex.h"
#include "platform/zvp_fft.h"
#include "platform/zvp_size_math.h"

namespace {

// Thrown as an int from inside a stripe; proc catches it there and throws it again after the
// parallel loop.
constexpr int kCodeFftBuffer = 111;

// Owns one transform buffer. Copying is barred because two owners would free the same memory. A
// failed allocation throws from the constructor, so the destructor does not run for it.
struct FftBuffer {
    float* p = nullptr;
    explicit FftBuffer(std::size_t floats) : p(zvp::fftMalloc(floats))
    {
        if (!p) throw kCodeFftBuffer;
    }
    ~FftBuffer() { zvp::fftFree(p); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
};

}  // namespace

// One share of the walk. accRows stays 0 for a stripe without bands, which is how the merge in
// proc knows to skip it; error carries a failure out of the parallel loop.
struct CNLBase::Stripe {
    int firstBand = 0, endBand = 0;  // bands [firstBand, endBand)
    int accY0 = 0, accRows = 0;
    std::vector<float> acc;          // planes x accRows x width
    int error = 0;
};

CNLBase::CNLBase() : CNLBase(8, 32) {}

CNLBase::CNLBase(int blockSize, int fftSize)
    : blockW(blockSize), blockH(blockSize), stepX(static_cast<int>(blockSize / 3.0 + 0.5)), stepY(stepX),
      fftW(fftSize), fftH(fftSize), fftCols(0), fftRows(0), fftPadW(0)
{
    if (blockSize < 1) throw zvcode::kFftPlan;
    initPlans();
}

CNLBase::~CNLBase() noexcept(false)
{
    zvp::destroyPlan(fwdPlan_);
    zvp::destroyPlan(invPlan_);
    // Every ssi image is released even when one finds its guard row damaged.
    std::unique_ptr<GIMG<float>> owned[3];
    for (int i = 0; i < 3; ++i) owned[i] = std::move(ssi[i]);
}

void CNLBase::initPlans()
{
    // The walk indexes a window's floats (and its padded rows) with int: a
    // window beyond that has no plan here, as one of no size has none.
    if (fftW < 1 || fftH < 1 || !nlFloatsFitInt(fftH, fftW, 1)) throw zvcode::kFftPlan;
    const int padW = zvp::fftPaddedRow(fftW);
    const int dims[2] = {fftH, fftW};
    // This buffer serves planning alone. FFTW lets a plan run on other memory only if that has the
    // same in-place layout and alignment, so FftBuffer takes its memory from fftMalloc too.
    float* planning = zvp::fftMalloc(static_cast<std::size_t>(fftH) * static_cast<std::size_t>(padW));
    if (!planning) throw zvcode::kFftBuffer;
    fftwf_plan fwd = zvp::planRealForward(2, dims, planning);
    fftwf_plan inv = fwd ? zvp::planRealInverse(2, dims, planning) : nullptr;
    zvp::fftFree(planning);
    // A forward plan whose inverse could not be made is released here. No member has been touched
    // up to this point, so the old pair stays in use.
    if (!fwd || !inv) {
        zvp::destroyPlan(fwd);
        throw zvcode::kFftPlan;
    }
    zvp::destroyPlan(fwdPlan_);
    zvp::destroyPlan(invPlan_);
    fwdPlan_ = fwd;
    invPlan_ = inv;
    fftCols = fftW;
    fftRows = fftH;
    fftPadW = padW;
}

// With nImages at 0, computeSSI returns 4 and the next valid prepareWork takes its replace-all
// branch.
void CNLBase::resetDefaults()
{
    blockW = blockH = 8;
    stepX = stepY = 3;
    fftW = fftH = 32;
    width = height = nImages = 0;
    std::unique_ptr<GIMG<float>> owned[3];
    for (int i = 0; i < 3; ++i) owned[i] = std::move(ssi[i]);
}

void CNLBase::prepareWork(int w, int h, int n)
{
    if (n < 1 || n > 3 || w < 1 || h < 1) return;
    if (n == nImages) {
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<GIMG<float>>& image = ssi[i];
            if (i >= n) {
                image.reset();
            } else if (!image || image->width != w || image->height != h) {
                // The old image goes before the new one is made, so the two are not held in memory
                // together.
                image.reset();
                image = std::make_unique<GIMG<float>>(w, h);
            }
        }
    } else {
        {
            std::unique_ptr<GIMG<float>> owned[3];
            for (int i = 0; i < 3; ++i) owned[i] = std::move(ssi[i]);
        }
        // Recorded before the images exist: if an allocation below throws, the next call with the
        // same n takes the branch above and makes the missing ones.
        nImages = n;
        for (int i = 0; i < n; ++i) ssi[i] = std::make_unique<GIMG<float>>(w, h);
    }
    width = w;
    height = h;
    nImages = n;
}

int CNLBase::computeSSI(GIMG<float>** images)
{
    if (!images || nImages < 1 || nImages > 3) return 4;
    for (int i = 0; i < nImages; ++i) {
        if (!ssi[i]) return 4;
        if (!images[i] || !images[i]->roi || images[i]->roiWidth != ssi[i]->width ||
            images[i]->roiHeight != ssi[i]->height)
            return 2;
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < nImages; ++i) {
        const GIMG<float>& src = *images[i];
        GIMG<float>& S = *ssi[i];
        const int W = S.width, H = S.height;
        for (int y = 0; y < H; ++y) {
            const float* in = src.roiRow(y);
            float* out = S.row(y);
            for (int x = 0; x < W; ++x) out[x] = in[x] * in[x];
        }
        // The first row and column are plain running sums and are finished first, because the
        // recurrence below reads them. For a 2 x 2 image of ones, S(1, 1) = 1 + 2 + 2 - 1 = 4.
        float* first = S.row(0);
        for (int x = 1; x < W; ++x) first[x] += first[x - 1];
        for (int y = 1; y < H; ++y) S.row(y)[0] += S.row(y - 1)[0];
        for (int y = 1; y < H; ++y) {
            float* row = S.row(y);
            const float* above = S.row(y - 1);
            // Each element needs its left neighbour's final value: a serial
            // recurrence along the row.
            for (int x = 1; x < W; ++x) row[x] = row[x] + row[x - 1] + above[x] - above[x - 1];
        }
    }
    return 0;
}

bool CNLBase::acceptsSize(int w, int h) const
{
    // The fields are public: block plus step is summed in 64 bits, and a
    // block of no pixels is refused (it would place its correlation peak a
    // row above the transform buffer).
    return blockW >= 1 && blockH >= 1 && stepX >= 1 && stepY >= 1 && fftW >= std::int64_t{blockW} + stepX &&
           fftH >= std::int64_t{blockH} + stepY && w >= fftW && h >= fftH && fftW == fftCols && fftH == fftRows;
}

int CNLBase::proc(GIMG<float>** images, int n)
{
    if (n < 1 || n > 3 || !images) return 4;
    const int W = images[0]->roiWidth, H = images[0]->roiHeight;
    for (int i = 1; i < n; ++i)
        if (images[i]->roiWidth != W || images[i]->roiHeight != H) return 2;
    if (!acceptsSize(W, H)) return 4;
    for (GIMG<float>* t : accTargets)
        if (!t || t->roiWidth < W || t->roiHeight < H) return 2;
    // walkStripe reads the image size from these members, so they are set before the stripes
    // start.
    width = W;
    height = H;
    nImages = n;
    // ssi holds no image at or beyond nImages.
    for (int i = n; i < 3; ++i) ssi[i].reset();

    // Each stripe holds accumulators of up to the image's size: their number
    // is bounded by the processors and by 4, whatever the thread count.
    const int T = std::clamp(omp_get_num_procs(), 1, 4);
    // A is the number of band origins' rows and B the height of a band. H = 100 and stepY = 3 give
    // A = 98, B = 6 and 17 bands; with T = 4, nb is 98 / 24 rounded up to 5, and the stripes take
    // bands 0-4, 5-9, 10-14 and 15-16.
    const int A = H - stepY + 1, B = 2 * stepY;
    // A window may be a few hundred million rows high: T x B in 64 bits.
    const std::int64_t TB = std::int64_t{T} * B;
    int nb = static_cast<int>(A / TB);
    if (nb * TB < A) ++nb;
    const int bandsTotal = zvp::ceilDiv(A, B);  // bands with y0 < A
    // D puts the window around both block rows of a band: 32 - 8 - 3 leaves 21 spare rows, so it
    // starts 10 above y0 unless the image edge pushes it inward.
    const int D = (fftH - blockH - stepY) / 2;
    auto windowY = [&](int y0) { return std::min(std::max(y0 - D, 0), H - fftH); };

    std::vector<Stripe> stripes(static_cast<std::size_t>(T));
    for (int t = 0; t < T; ++t) {
        Stripe& s = stripes[static_cast<std::size_t>(t)];
        // Both ends are cut to bandsTotal, so a low image leaves late stripes empty: H = 32 with
        // step 3 has 5 bands, and with nb = 2 the fourth stripe gets 5..5.
        s.firstBand = static_cast<int>(std::min<std::int64_t>(std::int64_t{t} * nb, bandsTotal));
        s.endBand = static_cast<int>(std::min<std::int64_t>(std::int64_t{t} * nb + nb, bandsTotal));
        if (s.endBand > s.firstBand) {
            // windowY never falls as y0 grows, so the first and last band bound all rows the
            // stripe reaches. For H = 100, bands 5-9 reach rows 20..75, while bands 0-4 reach
            // 0..45; this overlap is why stripes do not share accumulators.
            s.accY0 = windowY(s.firstBand * B);
            s.accRows = windowY((s.endBand - 1) * B) + fftH - s.accY0;
        }
    }

    int firstError = 0;
#pragma omp parallel for schedule(static, 1) num_threads(T)
    for (int t = 0; t < T; ++t) {
        Stripe& s = stripes[static_cast<std::size_t>(t)];
        if (s.endBand <= s.firstBand) continue;
        // An exception must not leave an OpenMP region, so each one is turned into a code here and
        // rethrown after the loop.
        try {
            walkStripe(s, images, n);
        } catch (int code) {
            s.error = code;
        } catch (const std::bad_alloc&) {
            s.error = zvcode::kImageAlloc;
        } catch (...) {
            s.error = zvcode::kImageAlloc;
        }
        if (s.error) {
#pragma omp critical(zvNLBaseError)
            if (!firstError) firstError = s.error;
        }
    }
    // Throwing before the merge keeps partial sums out of it.
    if (firstError) throw firstError;

    // Stripe accumulators into the targets, stripes in order.
    const std::size_t planeFloats = static_cast<std::size_t>(W);
#pragma omp parallel for schedule(static)
    // Threads share out rows, not stripes, so no two of them write the same target row. The sums
    // are added to what the targets already hold.
    for (int y = 0; y < H; ++y) {
        for (std::size_t p = 0; p < accTargets.size(); ++p) {
            float* dst = accTargets[p]->roiRow(y);
            for (const Stripe& s : stripes) {
                if (s.accRows == 0 || y < s.accY0 || y >= s.accY0 + s.accRows) continue;
                const float* src =
                    s.acc.data() + (p * static_cast<std::size_t>(s.accRows) + static_cast<std::size_t>(y - s.accY0)) *
                                       planeFloats;
#pragma omp simd
                for (int x = 0; x < W; ++x) dst[x] += src[x];
            }
        }
    }
    return 0;
}

void CNLBase::walkStripe(Stripe& s, GIMG<float>** images, int n)
{
    const int W = width, H = height;
    const int nx = candidatesX(), ny = candidatesY();
    const std::size_t specFloats = static_cast<std::size_t>(fftH) * static_cast<std::size_t>(fftPadW);
    // FFTW does not scale its transforms: forward then inverse multiplies by fftW x fftH. The
    // factor undoes that and includes the -2 of the cross term, giving -2 / 1024 for a 32 x 32
    // window.
    const float factor = -2.0f / static_cast<float>(fftW * fftH);

    // Sized before ws->accPlanes takes pointers into it; resizing acc during the walk would leave
    // those pointers dangling.
    s.acc.assign(accTargets.size() * static_cast<std::size_t>(s.accRows) * static_cast<std::size_t>(W), 0.0f);
    GIMG<float> dist(fftW, fftH);
    std::vector<float> energy(static_cast<std::size_t>(n) * static_cast<std::size_t>(nx) * ny);
    // One row and one column larger than the window. Row 0 is not written later and must stay
    // zero, since the box sums of the topmost candidates subtract it.
    std::vector<double> prefix(static_cast<std::size_t>(fftW + 1) * (fftH + 1));
    std::vector<std::unique_ptr<FftBuffer>> winSpec, refSpec;
    for (int i = 0; i < n; ++i) {
        winSpec.push_back(std::make_unique<FftBuffer>(specFloats));
        refSpec.push_back(std::make_unique<FftBuffer>(specFloats));
    }
    // Gives the workspace back through freeWorkspace even when a later step throws.
    struct WsHolder {
        CNLBase* owner;
        NLWorkspace* ws;
        ~WsHolder() { owner->freeWorkspace(ws); }
    } holder{this, createWorkspace()};
    NLWorkspace* ws = holder.ws;
    ws->accY0 = s.accY0;
    ws->accRows = s.accRows;
    ws->accWidth = W;
    ws->accPlanes.clear();
    for (std::size_t p = 0; p < accTargets.size(); ++p)
        ws->accPlanes.push_back(s.acc.data() + p * static_cast<std::size_t>(s.accRows) * static_cast<std::size_t>(W));

    const int B = 2 * stepY;
    const int C = (fftW - blockW - stepX) / 2, D = (fftH - blockH - stepY) / 2;
    const std::size_t complexCount = specFloats / 2;
    // Spectra of the reference blocks. The right column of one group is the
    // left column of the next (same blocks), so a group keeps the right
    // column's spectra for its successor: slot `left` holds the previous
    // group's right column, slot 1 - left receives this group's.
    std::vector<std::unique_ptr<FftBuffer>> blockSpec;
    for (int k = 0; k < 4 * n; ++k) blockSpec.push_back(std::make_unique<FftBuffer>(specFloats));
    auto spectrum = [&](int slot, int ky, int i) { return blockSpec[static_cast<std::size_t>((slot * 2 + ky) * n + i)]->p; };
    float* product = refSpec[0]->p;
    std::vector<float> energySum(static_cast<std::size_t>(nx) * ny);
    for (int band = s.firstBand; band < s.endBand; ++band) {
        const int y0 = band * B;
        const int fy = std::min(std::max(y0 - D, 0), H - fftH);
        int left = 0;
        int cachedX[2] = {-1, -1}, cachedY[2] = {-1, -1};
        // A group covers x0 and x0 + stepX. For W = 100, step 3 and block 8 the last x0 is 93, and
        // both of its columns are moved back to 92, the last place where a block fits.
        for (int x0 = 0; x0 < W - 2 * stepX + 1; x0 += stepX) {
            const int fx = std::min(std::max(x0 - C, 0), W - fftW);
            // Window spectra and candidate energies (box sums of squares over
            // the window, accumulated in double so large images keep them exact).
            for (int i = 0; i < n; ++i) {
                float* spectrum = winSpec[static_cast<std::size_t>(i)]->p;
                for (int y = 0; y < fftH; ++y) {
                    const float* src = images[i]->roiRow(fy + y) + fx;
                    std::memcpy(spectrum + static_cast<std::size_t>(y) * fftPadW, src, sizeof(float) * fftW);
                    double run = 0;
                    double* pr = &prefix[static_cast<std::size_t>(y + 1) * (fftW + 1)];
                    const double* prAbove = pr - (fftW + 1);
                    pr[0] = 0;
                    for (int x = 0; x < fftW; ++x) {
                        run += static_cast<double>(src[x]) * src[x];
                        pr[x + 1] = prAbove[x + 1] + run;
                    }
                }
                float* e = &energy[static_cast<std::size_t>(i) * nx * ny];
                // A box sum is the prefix value at the lower right corner less the parts above and
                // to the left, with the part removed twice added back. For block height 8, rows
                // y..y + 7 use prefix rows y and y + 8.
                for (int y = 0; y < ny; ++y) {
                    const double* top = &prefix[static_cast<std::size_t>(y) * (fftW + 1)];
                    const double* bot = &prefix[static_cast<std::size_t>(y + blockH) * (fftW + 1)];
                    for (int x = 0; x < nx; ++x)
                        e[y * nx + x] = static_cast<float>(bot[x + blockW] - bot[x] - top[x + blockW] + top[x]);
                }
                fftwf_execute_dft_r2c(fwdPlan_, spectrum, reinterpret_cast<fftwf_complex*>(spectrum));
            }
            // The distance is summed over the match images, so their energies are added here just
            // as their cross terms are added in product.
            for (std::size_t k = 0; k < energySum.size(); ++k) {
                float v = energy[k];
                for (int i = 1; i < n; ++i) v += energy[static_cast<std::size_t>(i) * nx * ny + k];
                energySum[k] = v;
            }
            for (int ky = 0; ky < 2; ++ky) {
                for (int kx = 0; kx < 2; ++kx) {
                    const int bx = std::min(x0 + kx * stepX, W - blockW);
                    const int by = std::min(y0 + ky * stepY, H - blockH);
                    // The block at x = 3 is the right column of group x0 = 0 and the left column
                    // of group x0 = 3, so its spectrum is found in slot left once the slots have
                    // swapped. The cached positions start at -1 in each band, which forces the
                    // first left column to be computed.
                    const int slot = kx == 0 ? left : 1 - left;
                    const bool cached = kx == 0 && cachedX[ky] == bx && cachedY[ky] == by;
                    for (int i = 0; i < n; ++i) {
                        float* bs = spectrum(slot, ky, i);
                        if (!cached) {
                            std::memset(bs, 0, sizeof(float) * specFloats);
                            // The block is stored reversed in both axes, because a product of
                            // spectra is a convolution and a convolution with the reversed block
                            // is the correlation wanted. The rest of the buffer must be zero, as
                            // the block fills just its first rows and columns.
                            for (int j = 0; j < blockH; ++j) {
                                const float* src = images[i]->roiRow(by + blockH - 1 - j) + bx;
                                float* d = bs + static_cast<std::size_t>(j) * fftPadW;
                                for (int k = 0; k < blockW; ++k) d[k] = src[blockW - 1 - k];
                            }
                            fftwf_execute_dft_r2c(fwdPlan_, bs, reinterpret_cast<fftwf_complex*>(bs));
                        }
                        // The cross terms of all match images share one inverse transform.
                        if (i == 0)
                            zvp::mulComplex_32fc(winSpec[0]->p, bs, product, complexCount);
                        else
                            zvp::addProductComplex_32fc(winSpec[static_cast<std::size_t>(i)]->p, bs, product,
                                                        complexCount);
                    }
                    if (kx == 1) {
                        cachedX[ky] = bx;
                        cachedY[ky] = by;
                    }
                    // This transform overwrites its input. It works on product, which is rebuilt
                    // for each block, so the window and block spectra survive for reuse.
                    fftwf_execute_dft_c2r(invPlan_, reinterpret_cast<fftwf_complex*>(product), product);
                    // The reference block is itself one of the candidates, even where block and
                    // window are both pushed inward: W = 100 and x0 = 93 give bx = 92, fx = 68 and
                    // index 24, the last of 0..24.
                    const float R = energySum[static_cast<std::size_t>((by - fy) * nx + (bx - fx))];
                    // The reversal shifts candidate (x, y) to (x + blockW - 1, y + blockH - 1).
                    // Wrap-around of the circular convolution reaches just the rows and columns
                    // before that offset; with block 8 and window 32 the 25 candidates read 7..31,
                    // clear of it.
                    for (int y = 0; y < ny; ++y) {
                        const float* k = product + static_cast<std::size_t>(blockH - 1 + y) * fftPadW + (blockW - 1);
                        const float* ey = &energySum[static_cast<std::size_t>(y) * nx];
                        float* d = dist.row(y);
#pragma omp simd
                        // This is |a - b|^2 = |a|^2 + |b|^2 - 2ab. At the reference block's own
                        // place the terms cancel, and rounding can leave a value slightly off 0,
                        // even a negative one.
                        for (int x = 0; x < nx; ++x) d[x] = (R + ey[x]) + factor * k[x];
                    }
                    TFdoABlock(ws, bx, by, fx, fy, &dist);
                }
            }
            left = 1 - left;
        }
    }
}

// Each ramp runs from 0.08 at its ends to a peak in the middle: a side of 3 gives 0.08, 1, 0.08,
// and a corner 0.08 x 0.08 = 0.0064. A side of 1 is given weight 1, as n - 1 would divide by zero.
void makeHammingWindow(GIMG<float>* window)
{
    // One Hamming ramp per axis: a window that is not square reads its rows'
    // ramp over its own height, not past the end of the columns' one.
    const auto ramp = [](int n) {
        std::vector<float> h(static_cast<std::size_t>(std::max(n, 0)));
        for (int i = 0; i < n; ++i)
            h[static_cast<std::size_t>(i)] =
                n > 1 ? static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * i / (n - 1))) : 1.0f;
        return h;
    };
    const int n = window->width;
    const std::vector<float> hx = ramp(n), hy = ramp(window->height);
    for (int y = 0; y < window->height; ++y)
        for (int x = 0; x < n; ++x) window->row(y)[x] = hx[static_cast<std::size_t>(x)] * hy[static_cast<std::size_t>(y)];
}

// Masks the surroundings of a chosen position, so that findSmallest returns a masked cell only
// when nothing below 1e20 is left in its area. py = 2 with ey = 5 masks rows 0..7; a square wholly
// outside the map gives y0 > y1 or x0 > x1 and writes nothing.
void suppressAround(GIMG<float>* dist, int px, int py, int ex, int ey)
{
    // The half-sizes are the caller's settings: the square's edges are formed
    // in 64 bits and cut to the map (an empty range stays empty) before they
    // become ints again.
    const auto edge = [](std::int64_t v, int lo, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi)); };
    const int y0 = edge(std::int64_t{py} - ey, 0, dist->height), y1 = edge(std::int64_t{py} + ey, -1, dist->height - 1);
    const int x0 = edge(std::int64_t{px} - ex, 0, dist->width), x1 = edge(std::int64_t{px} + ex, -1, dist->width - 1);
    for (int y = y0; y <= y1; ++y) {
        float* r = dist->row(y);
        for (int x = x0; x <= x1; ++x) r[x] = 1e20f;
    }
}

bool nlFloatsFitInt(int rows, int cols, int slices)
{
    // Widths 32 and 33 both pad to 34. The limit is divided by slices rather than the product
    // multiplied by it, which could overflow 64 bits; slices >= 1 is tested first, so the division
    // is not by zero.
    const std::int64_t padded = (std::int64_t{cols} & ~std::int64_t{1}) + 2;
    return rows >= 1 && cols >= 1 && slices >= 1 &&
           std::int64_t{rows} * padded <= std::numeric_limits<int>::max() / slices;
}

float findSmallest(const GIMG<float>* dist, int nx, int ny, int* px, int* py)
{
    // The smallest value first (a vectorisable reduction), then its first
    // position in row order.
    float best = dist->row(0)[0];
    for (int y = 0; y < ny; ++y) {
        const float* r = dist->row(y);
#pragma omp simd reduction(min : best)
        for (int x = 0; x < nx; ++x) best = std::min(best, r[x]);
    }
    // Exact comparison works because best was copied from the map. No cell matches when the area
    // is empty or best is NaN; the position is then (0, 0).
    for (int y = 0; y < ny; ++y) {
        const float* r = dist->row(y);
        for (int x = 0; x < nx; ++x)
            if (r[x] == best) {
                *px = x;
                *py = y;
                return best;
            }
    }
    *px = 0;
    *py = 0;
    return best;
}
