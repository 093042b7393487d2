/*
 * Cuts up to three equally sized images into interleaved phases, averages those phases and weaves
 * them back together. split and allocate both go through configure, which replaces the phases
 * held, while merge and average read them and first check that the public factors still match
 * something held. Index order is shared by all of them: image fastest, then column phase, then row
 * phase.
 */
#include "zvenhlib/cnlimageset.h"

#include <algorithm>
#include <cstdint>

#include "platform/zvp_size_math.h"

CNLImageSet::~CNLImageSet() noexcept(false) { release(); }

void CNLImageSet::release()
{
    // Every phase is freed even when one finds its guard row damaged; the
    // first such failure is reported once all are gone.
    bool damaged = false;
    for (auto& p : phases_) {
        // The guard is examined before the image is deleted, since afterwards there is nothing
        // left to ask.
        if (p && !p->guardIntact()) damaged = true;
        if (p) {
            // Taking the raw pointer out lets an exception from the image's destructor be caught
            // here; thrown from inside unique_ptr's own reset it would end the program.
            GIMG<float>* raw = p.release();
            try {
                delete raw;
            } catch (...) {
            }
        }
    }
    // Throwing while another exception is unwinding the stack would terminate the program, so in
    // that case the damage goes unreported.
    if (damaged && std::uncaught_exceptions() == 0) throw zvcode::kImageGuard;
}

bool CNLImageSet::configure(int n, int width, int height, int sx, int sy)
{
    // These limits keep the count within 4 * 4 * 3 = 48, the size of phases_. They are tested
    // before release, so refused arguments leave the present phases in place.
    if (n < 1 || n > 3 || sx < 1 || sx > 4 || sy < 1 || sy > 4 || width < 1 || height < 1) return false;
    release();
    // The factors must be set before the loop below, whose bound count() is computed from them. If
    // an allocation throws, the remaining entries stay null and holdsItsPhases reports it.
    factorX = sx;
    factorY = sy;
    nSources = n;
    // Rounded up in 64 bits: width + sx - 1 leaves the int range near INT_MAX.
    phaseW_ = zvp::ceilDiv(width, sx);
    phaseH_ = zvp::ceilDiv(height, sy);
    for (int i = 0; i < count(); ++i) phases_[i] = std::make_unique<GIMG<float>>(phaseW_, phaseH_);
    return true;
}

void CNLImageSet::phaseIndex(int index, int* x, int* y, int* k) const
{
    // The factor and count are public: 0 would divide by zero and their
    // product may leave the int range, so it is formed in 64 bits.
    if (factorX < 1 || nSources < 1) {
        *x = *y = *k = -1;
        return;
    }
    // With factorX 2 and 3 images a row of phases spans 6 indices, so index 10 gives x = 4 / 3 =
    // 1, y = 1 and k = 1; the reverse is (1 * 2 + 1) * 3 + 1 = 10.
    const std::int64_t perRow = std::int64_t{factorX} * nSources;
    *x = static_cast<int>((index % perRow) / nSources);
    *y = static_cast<int>(index / perRow);
    *k = index % nSources;
}

bool CNLImageSet::holdsItsPhases() const
{
    // The range test comes first because it bounds count(), and with it the array index below.
    if (factorX < 1 || factorX > 4 || factorY < 1 || factorY > 4 || nSources < 1 || nSources > 3) return false;
    for (int i = 0; i < count(); ++i)
        if (!phases_[i]) return false;
    return true;
}

int CNLImageSet::allocate(int n, int width, int height, int sx, int sy)
{
    return configure(n, width, height, sx, sy) ? 0 : 4;
}

int CNLImageSet::split(int n, GIMG<float>* const* sources, int sx, int sy)
{
    if (!sources || n < 1 || n > 3) return 4;
    const int W = sources[0]->roiWidth, H = sources[0]->roiHeight;
    for (int k = 1; k < n; ++k)
        if (sources[k]->roiWidth != W || sources[k]->roiHeight != H) return 4;
    // This frees the phases held so far before any source is read, so a source must not be a phase
    // of this same set.
    if (!configure(n, W, H, sx, sy)) return 4;
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < count(); ++i) {
        int px, py, k;
        phaseIndex(i, &px, &py, &k);
        GIMG<float>* ph = phases_[i].get();
        for (int j = 0; j < phaseH_; ++j) {
            // A phase row is at most INT_MAX / 4 floats, but rows may be many:
            // the source row is formed in 64 bits.
            const float* s = sources[k]->roiRow(static_cast<int>(std::min<std::int64_t>(py + std::int64_t{sy} * j, H - 1)));
            float* d = ph->row(j);
            // Clamping repeats the last column: a width of 5 at factor 2 gives phases of 3, and
            // the phase starting at column 1 reads columns 1, 3 and 4.
            for (int m = 0; m < phaseW_; ++m) d[m] = s[std::min(px + sx * m, W - 1)];
        }
    }
    return 0;
}

int CNLImageSet::merge(int n, GIMG<float>* const* destinations)
{
    if (n != nSources || !destinations) return 4;
    if (factorX < 2 || factorX > 4) return 7;
    if (!holdsItsPhases()) return 4;
    // All destinations are checked before the first is written, so a refusal leaves every one
    // unchanged.
    for (int k = 0; k < n; ++k) {
        const GIMG<float>* d = destinations[k];
        if (zvp::ceilDiv(d->roiWidth, factorX) > phaseW_ || zvp::ceilDiv(d->roiHeight, factorY) > phaseH_) return 4;
    }
    for (int k = 0; k < n; ++k) {
        GIMG<float>* dst = destinations[k];
        const int W = dst->roiWidth, H = dst->roiHeight;
#pragma omp parallel for schedule(static)
        for (int Y = 0; Y < H; ++Y) {
            const int py = Y % factorY, j = Y / factorY;
            float* d = dst->roiRow(Y);
            const float* rows[4];
            // One row pointer per column phase is looked up in advance, leaving two small index
            // steps per pixel. For factor 2, X = 5 reads rows[1][2]. Repeated edge pixels are
            // skipped, because X stops at the real width.
            for (int px = 0; px < factorX; ++px) rows[px] = phases_[(py * factorX + px) * n + k]->row(j);
            for (int X = 0; X < W; ++X) d[X] = rows[X % factorX][X / factorX];
        }
    }
    return 0;
}

int CNLImageSet::average(int n, GIMG<float>* const* destinations)
{
    if (n != nSources || !destinations || !holdsItsPhases()) return 4;
    const float scale = (1.0f / factorY) / factorX;
    for (int k = 0; k < n; ++k) {
        GIMG<float>* dst = destinations[k];
        // Pixels of a destination beyond the phase size are not touched.
        const int w = std::min(dst->roiWidth, phaseW_), h = std::min(dst->roiHeight, phaseH_);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            float* d = dst->roiRow(y);
            std::fill_n(d, w, 0.0f);
            for (int py = 0; py < factorY; ++py)
                for (int px = 0; px < factorX; ++px) {
                    const float* s = phases_[(py * factorX + px) * n + k]->row(y);
                    for (int x = 0; x < w; ++x) d[x] += s[x];
                }
            // Edge pixels repeated by split count in full, so dividing by the number of phases
            // stays right there too: at width 5 and factor 2 the last column averages column 4
            // with itself.
            for (int x = 0; x < w; ++x) d[x] *= scale;
        }
    }
    return 0;
}
