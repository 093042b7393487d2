#include "kplib/src/oriented_edge_filters.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/oriented_kernels.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/small_filters.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

constexpr int kInset = 8;  // the kernels (at most 9x9) and the border stay inside the plane

float* inner(Plane<float>& p, int y) { return p.row(y + kInset) + kInset; }
float* inner(PlaneSet3<float>& s, int c, int y) { return s.row(c, y + kInset) + kInset; }

// Nearest, halves to even, saturated. A gate fed an infinite or NaN noise
// level or bound yields NaN results; the platform's conversion turns those
// into 0 (no detail) and infinities into the range ends.
short toShort(float v) { return zvp::cvt32f16s(v); }
short addSat(short a, short b) { return zvp::saturate<short>(std::int64_t{a} + b); }

// 1 / d, with d replaced by 1e-15 when it is zero or too small to invert safely.
float safeInverse(float d) { return 1.0f / (std::fabs(d) >= 1e-15f ? d : 1e-15f); }

bool tooSmall(int w, int h) { return w <= 2 * kInset || h <= 2 * kInset; }

void responses(const OrientedKernelTable& t, int pair, Plane<float>& src, Plane<float>& e, Plane<float>& o)
{
    orientedResponses(t, pair, inner(src, 0), src.step, inner(e, 0), e.step, inner(o, 0), o.step,
                      src.width - 2 * kInset, src.height - 2 * kInset);
}

void responses(const OrientedKernelTable& t, int pair, PlaneSet3<float>& src, int c, PlaneSet3<float>& e,
               Plane<float>& o)
{
    orientedResponses(t, pair, inner(src, c, 0), src.step, inner(e, c, 0), e.step, inner(o, 0), o.step,
                      src.width - 2 * kInset, src.height - 2 * kInset);
}

// --- preparation ------------------------------------------------------------

// d = float(saturate16(s - l)) over one row: the high band of a split.
void highBandRow(const short* s, const short* l, float* d, int w)
{
    for (int x = 0; x < w; ++x)
        d[x] = static_cast<float>(zvp::saturate<short>(std::int64_t{s[x]} - l[x]));
}

// The kernel table, or null when the image is too small for the routines or
// the orientation count unknown (the routines then refuse it untouched).
const OrientedKernelTable* kernelsFor(int w, int h, int orientations)
{
    return tooSmall(w, h) ? nullptr : orientedKernelTable(orientations);
}

// The image after the median prefilter, as the kernels see it: the float
// image, or its high band and the low band it was split from.
struct PlanePrep {
    Plane<float> source;
    Plane<short> low;
    bool split = false;
};

struct SetPrep {
    PlaneSet3<float> source;
    PlaneSet3<short> low;
    bool split = false;
};

// The preparation the routines share; the kernel table, or null with nothing done.
const OrientedKernelTable* preparePlane(Plane<short>& img, const float* sigma, int medianType, int orientations,
                                        PlanePrep& p)
{
    const OrientedKernelTable* t = kernelsFor(img.width, img.height, orientations);
    if (!t)
        return nullptr;
    medianByType_16s(img, medianType);
    p.split = !(static_cast<double>(sigma[0]) < 0.2);
    if (!p.split) {
        convertPlane_16s32f(img, p.source);
        return t;
    }
    p.source.alloc(img.width, img.height);
    copyPlane_16s(img, p.low);
    guass9Filter(p.low, sigma[0], sigma[1]);
    for (int y = 0; y < img.height; ++y)
        highBandRow(img.row(y), p.low.row(y), p.source.row(y), img.width);
    return t;
}

const OrientedKernelTable* prepareSet(PlaneSet3<short>& img, const float* sigma, int medianType, int orientations,
                                      SetPrep& p)
{
    const OrientedKernelTable* t = kernelsFor(img.width, img.height, orientations);
    if (!t)
        return nullptr;
    medianByType_16s(img, medianType);
    p.split = !(static_cast<double>(sigma[0]) < 0.2 && static_cast<double>(sigma[1]) < 0.2);
    if (!p.split) {
        convertPlaneSet3_16s32f(img, p.source);
        return t;
    }
    p.source.alloc(img.width, img.height);
    copyPlaneSet3_16s(img, p.low);
    const float sx[3] = {sigma[0], sigma[0], sigma[0]};
    const float sy[3] = {sigma[1], sigma[1], sigma[1]};
    gaussSmoothSet_16s(p.low, sx, sy);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < img.height; ++y)
            highBandRow(img.row(c, y), p.low.row(c, y), p.source.row(c, y), img.width);
    return t;
}

// --- output ---------------------------------------------------------------------

// The interior of img receives the converted result (plus the low band).
void writeInterior(Plane<short>& img, Plane<float>& result, const Plane<short>* low)
{
    const int w = img.width - 2 * kInset, h = img.height - 2 * kInset;
    for (int y = 0; y < h; ++y) {
        const float* r = inner(result, y);
        short* d = img.row(y + kInset) + kInset;
        const short* l = low ? low->row(y + kInset) + kInset : nullptr;
        for (int x = 0; x < w; ++x)
            d[x] = l ? addSat(toShort(r[x]), l[x]) : toShort(r[x]);
    }
}

// --- orientation loops ----------------------------------------------------------

// Orientation i of the three-plane gate: weight = sum_c (m_c - noise[c]) f[c]
// with f[c] = 1 / (3 k[c] noise[c]) and, when asked for, energy = sum_c m_c,
// where m_c = |even_c| + |odd_c|. e keeps the even responses of the planes.
void sharedGate(const OrientedKernelTable& t, int i, PlaneSet3<float>& src, const float noise[3], const float k[3],
                PlaneSet3<float>& e, Plane<float>& o, Plane<float>& weight, Plane<float>* energy)
{
    float f[3];
    for (int c = 0; c < 3; ++c)
        f[c] = 0.33333334f / std::max(1e-15f, noise[c] * k[c]);
    const int w = src.width - 2 * kInset, h = src.height - 2 * kInset;
    setPlane_32f(0.0f, weight);
    if (energy)
        setPlane_32f(0.0f, *energy);
    for (int c = 0; c < 3; ++c) {
        responses(t, i, src, c, e, o);
        for (int y = 0; y < h; ++y) {
            const float* er = inner(e, c, y);
            const float* orow = inner(o, y);
            float* wr = inner(weight, y);
            for (int x = 0; x < w; ++x)
                wr[x] += (std::fabs(er[x]) + std::fabs(orow[x]) - noise[c]) * f[c];
            if (energy) {
                float* mr = inner(*energy, y);
                for (int x = 0; x < w; ++x)
                    mr[x] += std::fabs(er[x]) + std::fabs(orow[x]);
            }
        }
    }
}

// Every orientation in parallel, each with planes of its own: the even (e)
// and odd (o) responses of src, and m; gate(i, e, o, m, w) then works on each
// interior row of them. add(e, o, m, y, w) adds interior row y to the shared
// sums, one orientation at a time in orientation order, so the float sums come
// out the same whatever the thread count and timing. The first exception is
// kept and rethrown after the region.
template <class Gate, class Add>
void sumOrientations(const OrientedKernelTable& t, Plane<float>& src, Gate gate, Add add)
{
    const int W = src.width, H = src.height, w = W - 2 * kInset, h = H - 2 * kInset;
    std::exception_ptr error;
#pragma omp parallel for ordered schedule(static, 1)
    for (int i = 0; i < t.orientations; ++i) {
        Plane<float> e, o, m;
        bool ready = false;
        try {
            e.alloc(W, H);
            o.alloc(W, H);
            m.alloc(W, H);
            responses(t, i, src, e, o);
            for (int y = 0; y < h; ++y)
                gate(i, inner(e, y), inner(o, y), inner(m, y), w);
            ready = true;
        } catch (...) {
#pragma omp critical(kp_orient_error)
            if (!error)
                error = std::current_exception();
        }
#pragma omp ordered
        if (ready)
            for (int y = 0; y < h; ++y)
                add(inner(e, y), inner(o, y), inner(m, y), y, w);
    }
    if (error)
        std::rethrow_exception(error);
}

}  // namespace

int zywledgeClip_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, int orientations, float noise,
                          float k, float hi, float lo)
{
    if (noise < 1e-20f && k < 0.5f)
        return 0;
    PlanePrep p;
    const OrientedKernelTable* t = preparePlane(img, sigma, medianType, orientations, p);
    if (!t)
        return 0;
    const int W = img.width, H = img.height, w = W - 2 * kInset, h = H - 2 * kInset;
    Plane<float> acc(W, H), e(W, H), o(W, H);
    setPlane_32f(0.0f, acc);
    const float f = safeInverse(k * noise);
    for (int i = 0; i < t->orientations; ++i) {
        responses(*t, i, p.source, e, o);
        for (int y = 0; y < h; ++y) {
            const float* er = inner(e, y);
            const float* orow = inner(o, y);
            float* d = inner(acc, y);
            for (int x = 0; x < w; ++x) {
                const float m = std::fabs(er[x]) + std::fabs(orow[x]);
                const float wt = std::min(std::max((m - noise) * f, lo), hi);
                d[x] += wt * er[x];
            }
        }
    }
    writeInterior(img, acc, p.split ? &p.low : nullptr);
    return 1;
}

int zywledgeClip_16s_P3IR(PlaneSet3<short>& img, const float* sigma, int medianType, const float noise[3],
                          const float k[3], int orientations, float hi, float lo)
{
    SetPrep p;
    const OrientedKernelTable* t = prepareSet(img, sigma, medianType, orientations, p);
    if (!t)
        return 0;
    const int W = img.width, H = img.height, w = W - 2 * kInset, h = H - 2 * kInset;
    PlaneSet3<float> acc(W, H), e(W, H);
    Plane<float> o(W, H), weight(W, H);
    if (p.split)
        convertPlaneSet3_16s32f(p.low, acc);
    else
        setPlaneSet3_32f(0.0f, acc);
    for (int i = 0; i < t->orientations; ++i) {
        sharedGate(*t, i, p.source, noise, k, e, o, weight, nullptr);
        for (int y = 0; y < h; ++y) {
            float* wr = inner(weight, y);
            for (int x = 0; x < w; ++x)
                wr[x] = std::min(std::max(wr[x], lo), hi);
            for (int c = 0; c < 3; ++c) {
                const float* er = inner(e, c, y);
                float* d = inner(acc, c, y);
                for (int x = 0; x < w; ++x)
                    d[x] += wr[x] * er[x];
            }
        }
    }
    if (p.split) {
        convertPlaneSet3_32f16s(acc, img);  // the border receives the low band
        return 1;
    }
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y) {
            const float* r = inner(acc, c, y);
            short* d = img.row(c, y + kInset) + kInset;
            for (int x = 0; x < w; ++x)
                d[x] = toShort(r[x]);
        }
    return 1;
}

int zywledge_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, const float* gains, int orientations,
                      float noise, float gain, float blend, float floor)
{
    PlanePrep p;
    const OrientedKernelTable* t = preparePlane(img, sigma, medianType, orientations, p);
    if (!t)
        return 0;
    const int W = img.width, H = img.height, w = W - 2 * kInset, h = H - 2 * kInset;
    Plane<float> A(W, H), B(W, H), C(W, H), E(W, H);
    setPlane_32f(0.0f, A);
    setPlane_32f(0.0f, B);
    setPlane_32f(1e-20f, C);
    setPlane_32f(0.0f, E);
    const float q = safeInverse(3.0f * noise + 1e-10f);
    // o becomes the weight w and m the energy product u.
    sumOrientations(
        *t, p.source,
        [&](int i, const float* er, float* orow, float* mr, int w) {
            for (int x = 0; x < w; ++x) {
                const float en = std::fabs(er[x]) + std::fabs(orow[x]);
                orow[x] = std::min(std::max((en - noise) * q, floor), 1.0f);
                mr[x] = gains[i] * en;
            }
        },
        [&](const float* er, const float* wr, const float* ur, int y, int w) {
            float *a = inner(A, y), *b = inner(B, y), *cc = inner(C, y), *ee = inner(E, y);
            for (int x = 0; x < w; ++x) {
                ee[x] += wr[x] * er[x];
                cc[x] += ur[x] * ur[x];
                a[x] += ur[x] * wr[x] * er[x];
                b[x] += ur[x] * wr[x];
            }
        });
    const float share = gain * blend, rest = (1.0f - blend) * gain;
    for (int y = 0; y < h; ++y) {
        float *a = inner(A, y), *b = inner(B, y), *cc = inner(C, y), *ee = inner(E, y);
        for (int x = 0; x < w; ++x) {
            float r = a[x] * (b[x] / cc[x]) * share;
            if (blend < 0.99f)
                r += ee[x] * rest;
            a[x] = r;
        }
    }
    writeInterior(img, A, p.split ? &p.low : nullptr);
    return 1;
}

int zywledge_16s_P3IR(PlaneSet3<short>& img, const float* sigma, int medianType, const float noise[3],
                      const float k[3], const float* gains, int orientations, float gain, float blend, float floor)
{
    SetPrep p;
    const OrientedKernelTable* t = prepareSet(img, sigma, medianType, orientations, p);
    if (!t)
        return 0;
    const int W = img.width, H = img.height, w = W - 2 * kInset, h = H - 2 * kInset;
    PlaneSet3<float> A(W, H), E(W, H), e(W, H);
    Plane<float> B(W, H), C(W, H), o(W, H), weight(W, H), energy(W, H);
    setPlaneSet3_32f(0.0f, A);
    setPlaneSet3_32f(0.0f, E);
    setPlane_32f(0.0f, B);
    setPlane_32f(1e-20f, C);
    for (int i = 0; i < t->orientations; ++i) {
        sharedGate(*t, i, p.source, noise, k, e, o, weight, &energy);
        for (int y = 0; y < h; ++y) {
            float* wr = inner(weight, y);
            const float* mr = inner(energy, y);
            float *b = inner(B, y), *cc = inner(C, y);
            for (int x = 0; x < w; ++x) {
                wr[x] = std::min(std::max(wr[x], floor), gain);
                const float u = gains[i] * mr[x];
                cc[x] += u * u;
                b[x] += u * wr[x];
            }
            for (int c = 0; c < 3; ++c) {
                const float* er = inner(e, c, y);
                float *a = inner(A, c, y), *ee = inner(E, c, y);
                for (int x = 0; x < w; ++x) {
                    const float u = gains[i] * mr[x];
                    ee[x] += wr[x] * er[x];
                    a[x] += u * wr[x] * er[x];
                }
            }
        }
    }
    const float share = gain * blend, rest = gain * (1.0f - blend);
    for (int y = 0; y < h; ++y) {
        const float *b = inner(B, y), *cc = inner(C, y);
        for (int c = 0; c < 3; ++c) {
            const float* a = inner(A, c, y);
            const float* ee = inner(E, c, y);
            short* d = img.row(c, y + kInset) + kInset;
            const short* l = p.split ? p.low.row(c, y + kInset) + kInset : nullptr;
            for (int x = 0; x < w; ++x) {
                float r = a[x] * (b[x] / cc[x]) * share;
                if (blend < 0.99f)
                    r += ee[x] * rest;
                d[x] = l ? addSat(toShort(r), l[x]) : toShort(r);
            }
        }
    }
    return 1;
}

int zywledgeAccent_16s_C1IR(Plane<short>& img, const float* sigma, int medianType, int power, const float* gains,
                            int orientations, float noise, float gain)
{
    if (power <= 0)
        return 0;
    PlanePrep p;
    const OrientedKernelTable* t = preparePlane(img, sigma, medianType, orientations, p);
    if (!t)
        return 0;
    const int W = img.width, H = img.height, w = W - 2 * kInset, h = H - 2 * kInset;
    Plane<float> A(W, H), N(W, H), P(W, H);
    setPlane_32f(0.0f, A);
    setPlane_32f(1e-12f, N);
    setPlane_32f(1e-12f, P);
    // o becomes the accent weight G and m the energy.
    sumOrientations(
        *t, p.source,
        [&](int i, const float* er, float* orow, float* mr, int w) {
            for (int x = 0; x < w; ++x) {
                mr[x] = std::fabs(er[x]) + std::fabs(orow[x]);
                float g = std::max(mr[x] - noise, 1e-9f) * gains[i];
                switch (power) {
                case 1: g = std::sqrt(std::sqrt(std::max(g, 0.0f))); break;  // negative gains give 0
                case 2: g = std::sqrt(std::max(g, 0.0f)); break;
                case 4: g = g * g; break;
                case 5: g = g * g; g = g * g; break;
                default: break;
                }
                orow[x] = g;
            }
        },
        [&](const float* er, const float* gr, const float* mr, int y, int w) {
            float *a = inner(A, y), *n = inner(N, y), *pp = inner(P, y);
            for (int x = 0; x < w; ++x) {
                a[x] += gr[x] * er[x];
                n[x] += gr[x] * mr[x];
                pp[x] += mr[x];
            }
        });
    for (int y = 0; y < h; ++y) {
        float *a = inner(A, y), *n = inner(N, y), *pp = inner(P, y);
        for (int x = 0; x < w; ++x)
            a[x] = a[x] * (pp[x] / n[x]) * gain;
    }
    writeInterior(img, A, p.split ? &p.low : nullptr);
    return 1;
}

}  // namespace kp
