/*
 * Builds one double-size frame from a window of seven source frames. computeFrame checks the setup
 * and plane sizes before touching a pixel, then lets the tiles of the luma write into the frame's
 * own first plane. Whole-plane steps follow once the tile loop has returned: the last row and
 * column are copied, and the optional edge enhancement then reads that completed plane. Chroma
 * takes another path, through four planes of half-pixel phases that are interleaved into the
 * result. The small overloads at the top give the templates one name for the 8-bit and the 16-bit
 * routines.
 */
#include "kplib/src/frame_zoom2x.h"

#include <algorithm>
#include <type_traits>

#include "kplib/src/double_size.h"
#include "kplib/src/enh_edge.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/zoom_adapters.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

template <class T>
constexpr bool kIs8 = std::is_same_v<T, std::uint8_t>;
// For short this is the top of the positive range, the same full scale enhanceEdges divides by.
template <class T>
constexpr T kMaxSample = kIs8<T> ? T(255) : T(32767);

// Overload resolution on the plane type picks the routine, so computeFrame needs no branch on T.
// The constant 7 is the window length, which computeFrame has checked before it calls this.
int tileZoom(const Plane<std::uint8_t>* const* p, int x, int y, int tw, int th, float sharpen, Plane<std::uint8_t>& out,
             const float* s, const float* w, const int* slots, const float* b)
{
    return tileZoom2X_8u_C1(p, 7, x, y, tw, th, sharpen, out, s, w, slots, b);
}
int tileZoom(const Plane<short>* const* p, int x, int y, int tw, int th, float sharpen, Plane<short>& out,
             const float* s, const float* w, const int* slots, const float* b)
{
    return tileZoom2X_16s_C1(p, 7, x, y, tw, th, sharpen, out, s, w, slots, b);
}

void replicateLast(Plane<std::uint8_t>& p) { replicatePlaneBorder_8u_C1(p, 0, 1, 0, 1); }
void replicateLast(Plane<short>& p) { replicatePlaneBorder_16s_C1(p, 0, 1, 0, 1); }
void copyP(const Plane<std::uint8_t>& s, Plane<std::uint8_t>& d) { copyPlane_8u(s, d); }
void copyP(const Plane<short>& s, Plane<short>& d) { copyPlane_16s(s, d); }
void insertP(const Plane<std::uint8_t>& f, Plane<std::uint8_t>* st, int n, Plane<std::uint8_t>& m) { insertSorted_8u(f, st, n, m); }
void insertP(const Plane<short>& f, Plane<short>* st, int n, Plane<std::uint8_t>& m) { insertSorted_16s(f, st, n, m); }
void setP(Plane<std::uint8_t>& p, std::uint8_t v) { setPlane_8u(v, p); }
void setP(Plane<short>& p, short v) { setPlane_16s(v, p); }
int interleave(const Plane<std::uint8_t>* q, Plane<std::uint8_t>& d) { return interleavePhases2X_8u(q[0], q[1], q[2], q[3], d); }
int interleave(const Plane<short>* q, Plane<short>& d) { return interleavePhases2X_16s(q[0], q[1], q[2], q[3], d); }
void toFloat(const Plane<std::uint8_t>& s, Plane<float>& d) { convertPlane_8u32f(s, d); }
void toFloat(const Plane<short>& s, Plane<float>& d) { convertPlane_16s32f(s, d); }
void fromFloat(const Plane<float>& s, Plane<std::uint8_t>& d) { convertPlane_32f8u(s, d); }
void fromFloat(const Plane<float>& s, Plane<short>& d) { convertPlane_32f16s(s, d); }

// (a + b) / 2, nearest, halves to even.
template <class T>
T roundedMean(T a, T b)
{
    return zvp::scaledResult32<T>(std::int32_t(a) + b, 1);
}

// The zoomed luma's detail enhancement, in the 0..1 scale of the enhancer.
template <class T>
void enhanceEdges(Plane<T>& luma, float edgeGain)
{
    Plane<float> a, b(luma.width, luma.height);
    toFloat(luma, a);
    // The 16-bit factor is the reciprocal of 32767, so multiplying by out afterwards restores the
    // original scale.
    const float in = kIs8<T> ? 1.0f / 255.0f : 3.0518509e-05f;
    const float out = kIs8<T> ? 255.0f : 32767.0f;
    for (int y = 0; y < a.height; ++y) {
        float* r = a.row(y);
#pragma omp simd
        for (int x = 0; x < a.width; ++x)
            r[x] *= in;
    }
    EnhEdge enhancer(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
    enhancer.boost = 3 * edgeGain;
    enhancer.base = edgeGain;
    enhancer.process(a, b);
    for (int y = 0; y < b.height; ++y) {
        float* r = b.row(y);
#pragma omp simd
        for (int x = 0; x < b.width; ++x)
            r[x] *= out;
    }
    fromFloat(b, luma);
}

// Per-pixel median of `n` (3 or 5) chroma planes around the centre into p00.
template <class T>
void temporalMedian(const CFrameP<T>* const* sources, int plane, int n, Plane<T>& p00)
{
    const int w = p00.width, h = p00.height;
    // The slots form a sorted stack per pixel. They start at the largest sample value so that real
    // samples go in front of the filler, and after n insertions the middle slot n / 2 holds the
    // median.
    Plane<T> stack[5];
    for (int k = 0; k < n; ++k) {
        stack[k].alloc(w, h);
        setP(stack[k], kMaxSample<T>);
    }
    Plane<std::uint8_t> mask(w, h);
    // The range is centred on entry 3: n = 3 reads entries 2 to 4, n = 5 reads entries 1 to 5.
    const int first = 3 - n / 2;
    for (int s = first; s < first + n; ++s) {
        // A missing neighbour has no planes: the centre stands in for it.
        const CFrameP<T>* from = sources[s]->position >= 0 ? sources[s] : sources[3];
        // Repeating the centre keeps the number of insertions at n. With n = 3 a single missing
        // neighbour gives the values c, c, v, whose median is c, so the centre passes through
        // unchanged.
        insertP(from->planes[plane], stack, n, mask);
    }
    copyP(stack[n / 2], p00);
}

// Half-pixel phases of p00 by rounded means; last column / row repeat p00's.
template <class T>
void halfPixelPhases(Plane<T>* q)
{
    const Plane<T>& p00 = q[0];
    const int w = p00.width, h = p00.height;
    for (int y = 0; y < h; ++y) {
        const T* a = p00.row(y);
        const T* below = p00.row(std::min(y + 1, h - 1));
        T* p10 = q[1].row(y);
        T* p01 = q[2].row(y);
        for (int x = 0; x + 1 < w; ++x)
            p10[x] = roundedMean(a[x], a[x + 1]);
        p10[w - 1] = a[w - 1];
        for (int x = 0; x < w; ++x)
            p01[x] = y + 1 < h ? roundedMean(a[x], below[x]) : a[x];
    }
    // The fourth phase is the mean of the two before it, so it must come after them. It weighs the
    // pixel by a half and its right and lower neighbours by a quarter each: 100 with 120 to the
    // right and 140 below gives 110 and 120, then 115.
    for (int y = 0; y < h; ++y) {
        const T* p10 = q[1].row(y);
        const T* p01 = q[2].row(y);
        T* p11 = q[3].row(y);
        for (int x = 0; x < w; ++x)
            p11[x] = roundedMean(p10[x], p01[x]);
    }
}

}  // namespace

template <class T>
int CFrame2XP<T>::computeFrame()
{
    if (!this->window || !this->sources)
        return kFrameBadSetup;
    if (this->window->count != 7)
        return kZoomWindowCount;
    if (!settings || !callback || this->sources->count() < 7)
        return kFrameBadSetup;
    const CFrameP<T>* src[7];
    // The cast yields null for a null entry and also for a frame of the other sample type; both
    // are refused.
    for (int i = 0; i < 7; ++i) {
        src[i] = dynamic_cast<const CFrameP<T>*>(this->sources->entries[i]);
        if (!src[i])
            return kFrameBadSetup;
    }
    // No centre: nothing to compute for this position.
    if (src[3]->position < 0) {
        this->position = InvalidPosition;
        return 0;
    }
    bool anyMissing = false;
    for (const CFrameP<T>* s : src)
        anyMissing = anyMissing || s->position < 0;
    // Missing planes are refused before any work: the adapter reads the luma
    // of every present source at the centre's size and writes 2W x 2H.
    const int W = src[3]->planes[0].width, H = src[3]->planes[0].height;
    if (W < 2 || H < 2 || this->planeCount < 1 || this->planes[0].width != 2 * W || this->planes[0].height != 2 * H)
        return kFrameBadSetup;
    // A missing source (negative position) needs no plane: the adapter turns
    // the temporal candidates off for a null entry.
    for (const CFrameP<T>* s : src)
        if (s->position >= 0 && (s->planeCount < 1 || s->planes[0].width != W || s->planes[0].height != H))
            return kFrameBadSetup;
    // The chroma is zoomed from W x H planes into the own 2W x 2H ones, the
    // median modes reading the present neighbours' chroma as well: planes of
    // another size would be read or written past their ends.
    const int chromaMode = settings->chromaMode;
    // With fewer than three planes on either side chroma is skipped without an error, and the call
    // still returns 0 after the luma.
    const bool zoomChroma = processChroma && src[3]->planeCount >= 3 && this->planeCount >= 3;
    if (zoomChroma) {
        auto chromaIs = [](const CFrameP<T>& f, int w, int h) {
            return f.planeCount >= 3 && f.planes[1].width == w && f.planes[1].height == h &&
                   f.planes[2].width == w && f.planes[2].height == h;
        };
        if (!chromaIs(*this, 2 * W, 2 * H) || !chromaIs(*src[3], W, H))
            return kFrameBadSetup;
        // An unknown mode gets reach 0 here and is only rejected after the luma is done.
        const int reach = chromaMode == 1 ? 1 : chromaMode == 2 ? 2 : 0;
        for (int i = 3 - reach; i <= 3 + reach; ++i)
            if (src[i]->position >= 0 && !chromaIs(*src[i], W, H))
                return kFrameBadSetup;
    }

    const ZoomSettings& z = *settings;
    // Strengths are given on the 8-bit scale; for 16-bit samples 1.5 becomes 192.
    const float unit = kIs8<T> ? 1.0f : 128.0f;
    const float strength[4] = {z.centreStrength * unit, z.strength * unit, z.strength * unit, z.strength * unit};
    const float baseWeight[4] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f};
    const int slots[2] = {z.slots, z.slots};
    float balance[4] = {z.balance, z.balance, z.balance, z.balance};
    // One missing source anywhere in the window sets the balance to zero for all four phases of
    // the whole frame.
    if (anyMissing)
        std::fill(balance, balance + 4, 0.0f);

    // Adding 2 before rounding to even makes the tiles cover the plane despite the integer
    // division. A width of 1920 gives 15 columns of 130, together 1950. A width of 10 gives 4
    // columns of 4, so the last would start at 12 and is skipped by the test in the loop.
    const int nx = std::max(4, W / 128), ny = std::max(4, H / 128);
    const int tw = (std::min(W, W / nx + 2) + 1) & ~1;
    const int th = (std::min(H, H / ny + 2) + 1) & ~1;
    const Plane<T>* luma[7];
    for (int i = 0; i < 7; ++i)
        luma[i] = src[i]->position >= 0 ? &src[i]->planes[0] : nullptr;
    Plane<T>& out = this->planes[0];
    const float sharpen = z.sharpen;
    // Tiles are numbered row by row: with 15 columns, tile 17 is column 2 of row 1. Everything
    // captured is only read, apart from the output plane.
    const int rc = runFrameTiles(nx * ny, callback, user, [&](int t) {
        const int x = (t % nx) * tw, y = (t / nx) * th;
        if (x < W && y < H)
            tileZoom(luma, x, y, tw, th, sharpen, out, strength, baseWeight, slots, balance);
    });
    if (rc)
        return rc;
    replicateLast(out);
    if (double(z.edgeGain) > 1.05)
        enhanceEdges(out, z.edgeGain);

    if (!zoomChroma)
        return 0;
    if (chromaMode < 0 || chromaMode > 2)
        return kZoomChromaMode;
    // The phase planes are allocated once and refilled for the second chroma plane.
    Plane<T> q[4];
    for (Plane<T>& p : q)
        p.alloc(W, H);
    for (int plane = 1; plane <= 2; ++plane) {
        if (chromaMode == 0)
            copyP(src[3]->planes[plane], q[0]);
        else
            temporalMedian(src, plane, chromaMode == 1 ? 3 : 5, q[0]);
        halfPixelPhases(q);
        interleave(q, this->planes[plane]);
        replicateLast(this->planes[plane]);
    }
    return 0;
}

// The header declares these two instantiations extern and the member body is visible only here, so
// another sample type would need its own line in both places.
template class CFrame2XP<std::uint8_t>;
template class CFrame2XP<short>;

}  // namespace kp
