/*
 * Denoises float and 16-bit planes by splitting off a Gaussian low-pass and rebuilding the detail
 * from gated oriented responses. For each orientation of a kernel table, the detail yields two
 * response planes, which repeated Gaussian splits separate into bands from coarse to fine. A
 * weight computed from the response magnitudes and the band's noise level scales what is added
 * back onto the low-pass. Single planes gate themselves, while sets of three share one weight per
 * band. The public filters first refuse small images and missing kernel tables, then work in float
 * and write the result back over their input.
 */
#include "kplib/src/oriented_band_filters.h"

#include <algorithm>
#include <cmath>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/oriented_kernels.h"
#include "kplib/src/plane_utils.h"

namespace kp {
namespace {

// Responses are computed and added only this far inside the plane, so the outer 8 samples of the
// output hold the low-pass without any restored detail.
constexpr int kInset = 8;

float* inner(Plane<float>& p, int y) { return p.row(y + kInset) + kInset; }
float* inner(PlaneSet3<float>& s, int c, int y) { return s.row(c, y + kInset) + kInset; }

// The smallest accepted side, 25, leaves 25 - 2 * 8 = 9 interior samples.
bool tooSmall(int w, int h) { return w <= 24 || h <= 24; }

// Gives the split sigmas, coarse to fine, and the band count really used. Any request other than 2
// or 3 runs 4 bands, so the caller's noise, k and hi arrays must be long enough for 4 even when
// bands is, say, 1.
const float* bandSigmas(int bands, int* count)
{
    static const float two[] = {4.0f, 1.5f};
    static const float three[] = {5.0f, 2.2f, 1.0f};
    static const float four[] = {6.0f, 3.0f, 1.5f, 0.75f};
    if (bands == 2 || bands == 3) {
        *count = bands;
        return bands == 2 ? two : three;
    }
    *count = 4;
    return four;
}

// Steps are in bytes, hence the char pointers; the row offset is widened before multiplying so
// that it is not formed in int.
void subtractPlane(float* src, int srcStep, const float* low, int lowStep, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        float* s = reinterpret_cast<float*>(reinterpret_cast<char*>(src) + std::ptrdiff_t{y} * srcStep);
        const float* l = reinterpret_cast<const float*>(reinterpret_cast<const char*>(low) + std::ptrdiff_t{y} * lowStep);
        for (int x = 0; x < w; ++x)
            s[x] -= l[x];
    }
}

// Slope of the gate: the weight is 0 at the noise level and reaches 1 at noise * (1 + k). With
// noise 10 and k 2 the factor is 0.05, so a magnitude of 20 gives (20 - 10) * 0.05 = 0.5. The
// floor keeps the division finite when noise or k is 0.
float gateFactor(float noise, float k) { return 1.0f / std::max(1e-15f, noise * k); }

// The band filter of one float plane: x holds the image on entry and the
// detail afterwards; y receives the output over the whole plane.
void bandFilterPlane(Plane<float>& x, Plane<float>& y, const OrientedKernelTable& t, int bands, const float* noise,
                     const float* k, const float* hi, float lo)
{
    int count = 0;
    const float* s = bandSigmas(bands, &count);
    const int W = x.width, H = x.height, w = W - 2 * kInset, h = H - 2 * kInset;
    Plane<float> ze(W, H), zo(W, H), zeb(W, H), zob(W, H);
    // Must come first: single-plane callers may pass an unsized y, and the accumulation below adds
    // onto the low-pass it receives here.
    gaussSplitPlane_32f(x, y, s[0]);
    for (int i = 0; i < t.orientations; ++i) {
        // The splits low-pass whole planes: outside the interior they see zeros.
        setPlane_32f(0.0f, ze);
        // Clearing once before the loop would not do, because the splits subtract from the border
        // too and leave residue there for the next orientation.
        setPlane_32f(0.0f, zo);
        orientedResponses(t, i, inner(x, 0), x.step, inner(ze, 0), ze.step, inner(zo, 0), zo.step, w, h);
        for (int b = 0; b < count; ++b) {
            Plane<float>* e = &ze;
            Plane<float>* o = &zo;
            // Each split moves the coarser part into zeb and zob and leaves the finer rest in ze
            // and zo for the next band; the last band takes what remains. With 3 bands the
            // responses split at 2.2, then 1.0, then the rest, so weights of 1 would add back the
            // whole first response.
            if (b < count - 1) {
                gaussSplitPlane_32f(ze, zeb, s[b + 1]);
                gaussSplitPlane_32f(zo, zob, s[b + 1]);
                e = &zeb;
                o = &zob;
            }
            const float f = gateFactor(noise[b], k[b]);
            for (int r = 0; r < h; ++r) {
                const float* er = inner(*e, r);
                const float* orow = inner(*o, r);
                float* acc = inner(y, r);
                for (int c = 0; c < w; ++c) {
                    // Both responses drive the gate, but only the first is added to the output.
                    // The upper limit is applied last, so hi wins if lo exceeds it.
                    const float wt =
                        std::min(std::max((std::fabs(er[c]) + std::fabs(orow[c]) - noise[b]) * f, lo), hi[b]);
                    acc[c] += wt * er[c];
                }
            }
        }
    }
}

// The band filter of a float set with a shared gate per band; `parallel`
// runs the per-plane steps as OpenMP loops over the planes.
template <class Split>
void bandFilterSet(PlaneSet3<float>& x, PlaneSet3<float>& y, const OrientedKernelTable& t, int bands,
                   const float* noise, const float* k, const float* hi, float lo, bool parallel, Split split)
{
    // Here noise and k hold three entries per band, indexed 3 * band + plane, while hi holds one
    // per band.
    int count = 0;
    const float* s = bandSigmas(bands, &count);
    const int W = x.width, H = x.height, w = W - 2 * kInset, h = H - 2 * kInset;
    PlaneSet3<float> ze(W, H), zo(W, H), zeb(W, H), zob(W, H);
    Plane<float> weight(W, H);
    // The split functor must leave the low-pass in its second argument and the remainder in its
    // first; the band loop relies on both.
    split(x, y, s[0]);
    for (int i = 0; i < t.orientations; ++i) {
        setPlaneSet3_32f(0.0f, ze);
        setPlaneSet3_32f(0.0f, zo);
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
        // Each iteration writes only its own plane of ze and zo, so the planes can run
        // concurrently.
        for (int c = 0; c < 3; ++c)
            orientedResponses(t, i, inner(x, c, 0), x.step, inner(ze, c, 0), ze.step, inner(zo, c, 0), zo.step, w,
                              h);
        for (int b = 0; b < count; ++b) {
            PlaneSet3<float>* e = &ze;
            PlaneSet3<float>* o = &zo;
            if (b < count - 1) {
                split(ze, zeb, s[b + 1]);
                split(zo, zob, s[b + 1]);
                e = &zeb;
                o = &zob;
            }
            // A third of each plane's slope makes the summed weight the mean of three gates. They
            // are clamped only after summing, so plane gates of 1.5, 0 and -0.3 give 0.4, and a
            // plane below its noise level pulls the others down.
            float f[3];
            for (int c = 0; c < 3; ++c)
                f[c] = 0.33333334f * gateFactor(noise[3 * b + c], k[3 * b + c]);
            for (int r = 0; r < h; ++r) {
                float* wr = inner(weight, r);
                for (int q = 0; q < w; ++q)
                    wr[q] = 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float* er = inner(*e, c, r);
                    const float* orow = inner(*o, c, r);
                    const float n = noise[3 * b + c];
                    for (int q = 0; q < w; ++q)
                        wr[q] += (std::fabs(er[q]) + std::fabs(orow[q]) - n) * f[c];
                }
                for (int q = 0; q < w; ++q)
                    wr[q] = std::min(std::max(wr[q], lo), hi[b]);
            }
#pragma omp parallel for schedule(dynamic, 1) if (parallel)
            // The weight is complete by now and only read here, and each thread adds into a
            // different plane of y.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < h; ++r) {
                    const float* er = inner(*e, c, r);
                    const float* wr = inner(weight, r);
                    float* acc = inner(y, c, r);
                    for (int q = 0; q < w; ++q)
                        acc[q] += wr[q] * er[q];
                }
        }
    }
}

}  // namespace

// Splits in place: src ends up as the high-pass, so low + src restores the input up to rounding.
// Columns left open by the filter become zero in src.
int guassLPFHPF(PlaneSet3<float>& src, PlaneSet3<float>& low, float sigma)
{
    // The filter leaves the outer columns of low open: they keep src's values.
    copyPlaneSet3_32f(src, low);
    guassFilter(src, low, sigma);
#pragma omp parallel for schedule(dynamic, 1)
    for (int c = 0; c < 3; ++c)
        subtractPlane(src.plane[c], src.step, low.plane[c], low.step, src.width, src.height);
    return 1;
}

// Same split with a caller's work plane, which is enlarged when too small and can be reused
// between calls.
int gaussSplitPlaneSet3_32f(PlaneSet3<float>& src, PlaneSet3<float>& low, Plane<float>& work, float sigma)
{
    if (work.width < src.width || work.height < src.height)
        work.alloc(src.width, src.height);
    copyPlaneSet3_32f(src, low);  // as above: the open columns keep src's values
    guassFilter(src, low, work, sigma);
    for (int c = 0; c < 3; ++c)
        subtractPlane(src.plane[c], src.step, low.plane[c], low.step, src.width, src.height);
    return 1;
}

// Filters the copy in low in place, so src is still intact when the subtraction needs it.
int gaussSplitPlane_32f(Plane<float>& src, Plane<float>& low, float sigma)
{
    copyPlane_32f(src, low);
    guassFilter(low, sigma, sigma);
    subtractPlane(src.data, src.step, low.data, low.step, src.width, src.height);
    return 1;
}

int zywldn4scale_32fRGB_P3IR(PlaneSet3<float>& img, const float* noise, const float* k, const float* hi,
                             int orientations, int bands, float lo)
{
    const OrientedKernelTable* t = orientedKernelTable(orientations);
    if (tooSmall(img.width, img.height) || !t)
        return 0;
    PlaneSet3<float> y(img.width, img.height);
    // img itself serves as the detail buffer and is overwritten by the splits; the result exists
    // only in y until the copy back.
    bandFilterSet(img, y, *t, bands, noise, k, hi, lo, true,
                  [](PlaneSet3<float>& src, PlaneSet3<float>& low, float sigma) { guassLPFHPF(src, low, sigma); });
    copyPlaneSet3_32f(y, img);
    return 1;
}

int zywledgeBands_16s_P3IR(PlaneSet3<short>& img, int medianType, const float* noise, const float* k,
                           const float* hi, int orientations, int bands, float lo)
{
    const OrientedKernelTable* t = orientedKernelTable(orientations);
    if (tooSmall(img.width, img.height) || !t)
        return 0;
    // Runs after the refusals, so a return of 0 leaves img untouched.
    medianByType_16s(img, medianType);
    PlaneSet3<float> x, y(img.width, img.height);
    convertPlaneSet3_16s32f(img, x);
    Plane<float> work(img.width, img.height);
    bandFilterSet(x, y, *t, bands, noise, k, hi, lo, false,
                  [&work](PlaneSet3<float>& src, PlaneSet3<float>& low, float sigma) {
                      // One work plane suffices because the splits are called outside the parallel
                      // loops.
                      gaussSplitPlaneSet3_32f(src, low, work, sigma);
                  });
    convertPlaneSet3_32f16s(y, img);
    return 1;
}

int zywledgeBands_16s_C1IR(Plane<short>& img, int medianType, const float* noise, const float* k, const float* hi,
                           int orientations, int bands, float lo)
{
    const OrientedKernelTable* t = orientedKernelTable(orientations);
    if (tooSmall(img.width, img.height) || !t)
        return 0;
    medianByType_16s(img, medianType);
    Plane<float> x, y;
    convertPlane_16s32f(img, x);
    bandFilterPlane(x, y, *t, bands, noise, k, hi, lo);
    convertPlane_32f16s(y, img);
    return 1;
}

int zywledgeBands_32f_C1IR(Plane<float>& img, const float* noise, const float* k, const float* hi,
                           int orientations, int bands, float lo)
{
    const OrientedKernelTable* t = orientedKernelTable(orientations);
    if (tooSmall(img.width, img.height) || !t)
        return 0;
    Plane<float> y;
    // img is consumed as the detail buffer here, so y must be copied back for it to hold a picture
    // again.
    bandFilterPlane(img, y, *t, bands, noise, k, hi, lo);
    copyPlane_32f(y, img);
    return 1;
}

}  // namespace kp
