/*
 * Runs a seven-frame 2x zoom on a single plane of 8-bit or 16-bit samples by plugging plane
 * operations into the shared ranked zoom kernel. Overloads selected by sample type hide the
 * separately named 8-bit and 16-bit routines, and PlaneOps gathers them under the method names
 * handed to rankZoom2X. Both public entry points pack their arguments into a RankZoomSettings and
 * go through zoomPlane, which checks frames, slots and outputs first. A refused call writes at
 * most plain copies of one frame and never reaches the kernel, so its frames stay unsharpened.
 */
#include "kplib/src/plane_sr2x.h"

#include <algorithm>

#include "kplib/src/block_motion.h"
#include "kplib/src/pair_fusion.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/rank_zoom_kernel.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/unsharp.h"

namespace kp {

namespace {

using u8 = std::uint8_t;

// Width in samples of the frame left unfused on every side. A plane 54 wide leaves 54 - 2 * 26 = 2
// columns, the smallest region zoomPlane accepts.
constexpr int kMargin = 26;
// The window has 2 * 3 + 1 = 7 frames, so index 3 has three neighbours on each side.
constexpr int kCentre = 3;

// The sample-type dependent operations, one overload set per type.
void copyOf(const Plane<u8>& s, Plane<u8>& d) { copyPlane_8u(s, d); }
void copyOf(const Plane<short>& s, Plane<short>& d) { copyPlane_16s(s, d); }
void phaseOf(const Plane<u8>& s, Plane<u8>& d, int px, int py) { interpolatePhase2X_8u_C1(s, d, px, py); }
void phaseOf(const Plane<short>& s, Plane<short>& d, int px, int py) { interpolatePhase2X_16s_C1(s, d, px, py); }
// The single margin m is passed twice, as it is in the spatial and temporal fusion calls below, so
// both directions use the same border.
void motionOf(const Plane<u8>* f, int n, int m, const Size& b, int* dx, int* dy)
{
    searchWindowMotion_8u_C1(f, n, m, m, &b, 4, 4, dx, dy);
}
void motionOf(const Plane<short>* f, int n, int m, const Size& b, int* dx, int* dy)
{
    searchWindowMotion_16s_C1(f, n, m, m, &b, 4, 4, dx, dy);
}
void sharpenOf(UnsharpPlanes<u8>& w, Plane<u8>& p, float gain) { unsharpMask_8u_C1(w, p, 0, gain); }
void sharpenOf(UnsharpPlanes<short>& w, Plane<short>& p, float gain) { unsharpMask_16s_C1(w, p, 0, gain); }
void spatialOf(const Plane<u8>& out, const Plane<u8>& c, u8 lw, int m, int x1, int y1, int x2, int y2, Plane<u8>& e,
               Plane<u8>& o, Plane<u8>& e2, Plane<u8>& t)
{
    fuseShiftedPairBox_8u_C1(out, c, lw, m, m, x1, y1, x2, y2, e, o, e2, t);
}
void spatialOf(const Plane<short>& out, const Plane<short>& c, short lw, int m, int x1, int y1, int x2, int y2,
               Plane<short>& e, Plane<short>& o, Plane<short>& e2, Plane<short>& t)
{
    fuseShiftedPairBox_16s_C1(out, c, lw, m, m, x1, y1, x2, y2, e, o, e2, t);
}
void temporalOf(const Plane<u8>& out, const Plane<u8>& a, const Plane<u8>& b, u8 lw, int m, int xa, int ya, int xb,
                int yb, Plane<u8>& e, Plane<u8>& o, Plane<u8>& e2, Plane<u8>& t)
{
    fusePairBox_8u_C1(out, a, b, lw, m, m, xa, ya, xb, yb, e, o, e2, t);
}
void temporalOf(const Plane<short>& out, const Plane<short>& a, const Plane<short>& b, short lw, int m, int xa,
                int ya, int xb, int yb, Plane<short>& e, Plane<short>& o, Plane<short>& e2, Plane<short>& t)
{
    fusePairBox_16s_C1(out, a, b, lw, m, m, xa, ya, xb, yb, e, o, e2, t);
}
void insertOf(SRWorkT<u8>& w, const Plane<u8>& e, const Plane<u8>& o, const Plane<u8>& e2, int f, int l)
{
    insertRanked_8u_C1(w, e, o, e2, f, l);
}
void insertOf(SRWorkT<short>& w, const Plane<short>& e, const Plane<short>& o, const Plane<short>& e2, int f, int l)
{
    insertRanked_16s_C1(w, e, o, e2, f, l);
}
void fuseOf(SRWorkT<u8>& w, Plane<u8>& out, const Plane<u8>* ref, float sigma, float c)
{
    fuseRanked_8u_C1(w, out, ref, 0, 9999, sigma, c);
}
void fuseOf(SRWorkT<short>& w, Plane<short>& out, const Plane<short>* ref, float sigma, float c)
{
    fuseRanked_16s_C1(w, out, ref, 0, 9999, sigma, c);
}

// Stateless operation set for the kernel: it only forwards to the overloads above, which pick the
// routine from T. Unnamed parameters are values the kernel's interface carries but a single plane
// does not use.
template <class T>
struct PlaneOps {
    using Sample = T;
    using Work = SRWorkT<T>;
    using Values = Plane<T>;
    static constexpr int kOrigin = kMargin;

    void copy(const Plane<T>& s, Plane<T>& d) const { copyOf(s, d); }
    void interpolate(const Plane<T>& s, Plane<T>& d, int px, int py) const { phaseOf(s, d, px, py); }
    void search(const Plane<T>* f, int n, int m, const Size& b, int* dx, int* dy) const { motionOf(f, n, m, b, dx, dy); }
    // Overwrites the frames themselves, so the caller's planes are changed after this step. One
    // UnsharpPlanes serves all frames of the call, which is why they are processed one after
    // another.
    void sharpen(Plane<T>* frames, int count, float gain) const
    {
        UnsharpPlanes<T> work;
        for (int i = 0; i < count; ++i)
            sharpenOf(work, frames[i], gain);
    }
    // The plane is its own luma, so its samples are returned directly.
    const T* luma(const Plane<T>& p) const { return p.data; }
    void spatial(int, const Plane<T>& out, const Plane<T>& c, std::uint8_t, T lw, int m, int x1, int y1, int x2,
                 int y2, Plane<T>& e, Plane<T>& o, Plane<T>& e2, Plane<T>& t) const
    {
        spatialOf(out, c, lw, m, x1, y1, x2, y2, e, o, e2, t);
    }
    void temporal(int, const Plane<T>& out, const Plane<T>& a, const Plane<T>& b, std::uint8_t, T lw, int m, int xa,
                  int ya, int xb, int yb, Plane<T>& e, Plane<T>& o, Plane<T>& e2, Plane<T>& t) const
    {
        temporalOf(out, a, b, lw, m, xa, ya, xb, yb, e, o, e2, t);
    }
    void insert(Work& w, const Plane<T>& e, const Plane<T>& o, const Plane<T>& e2, int f, int l) const
    {
        insertOf(w, e, o, e2, f, l);
    }
    void fuse(Work& w, Plane<T>& out, const Plane<T>* ref, float sigma, float c) const { fuseOf(w, out, ref, sigma, c); }
    // The mean slot weight over the fused phase's region.
    void diagnose(const Work& work, Plane<T>& out, int) const
    {
        // Row y of the diagnostic plane lands in output row 26 + y from column 26 on, so sample
        // (0, 0) goes to (26, 26). The border around the region keeps what the output held before.
        for (int y = 0; y < work.height; ++y)
            std::copy_n(work.diagnostic.row(y), work.width, out.row(kMargin + y) + kMargin);
    }
    // A single plane needs no closing step, so this is deliberately empty.
    void finish(const Plane<T>&, Plane<T>* const[4]) const {}
};

// Validates everything the kernel relies on, then runs it. The checks are chained so that no
// pointer is read before it was tested, and each later group runs only while ok still holds.
template <class T>
int zoomPlane(Plane<T>* frames, int centre, Plane<T>& out00, Plane<T>& out10, Plane<T>& out01, Plane<T>& out11,
              const RankZoomSettings& s)
{
    Plane<T>* const out[4] = {&out00, &out10, &out01, &out11};
    // Each slot count is at least 1 and together they are at most 12: 5 and 7 pass, 5 and 8 do
    // not. The subtraction cannot overflow because slots[0] was already limited to 11 by the test
    // before it.
    bool ok = frames && centre == kCentre && s.slots && s.slots[0] >= 1 && s.slots[1] >= 1 &&
              s.slots[0] <= 11 && s.slots[1] <= 12 - s.slots[0];  // no sum: two near INT_MAX wrapped
    if (ok) {
        const Plane<T>& c = frames[kCentre];
        ok = c.data && c.width - 2 * kMargin >= 2 && c.height - 2 * kMargin >= 2;
        // All seven frames must match the centre's size exactly; the loop stops at the first one
        // that does not.
        for (int i = 0; ok && i < 2 * kCentre + 1; ++i)
            ok = frames[i].data && frames[i].width == c.width && frames[i].height == c.height;
        // Outputs may be larger than the frames, but not smaller.
        for (int q = 0; ok && q < 4; ++q)
            ok = out[q]->data && out[q]->width >= c.width && out[q]->height >= c.height;
    }
    // The fallback copy also gives each output the size of the copied frame, so an output of
    // another size is reallocated here.
    if (!ok) {
        // frames holds 2 centre + 1 planes by its caller's count, so the
        // centre exists even when its index is refused.
        if (frames && centre >= 0)
            for (Plane<T>* o : out)
                copyOf(frames[centre], *o);
        return 0;
    }
    return rankZoom2X(PlaneOps<T>{}, frames, kCentre, out, s);
}

// Only slots is checked in this file, by zoomPlane; the other values reach the kernel as given.
RankZoomSettings settings(float sharpen, const float* strength, const float* baseWeight, const int* slots,
                          const float* balance, int diagnostic)
{
    RankZoomSettings s;
    s.sharpen = sharpen;
    s.strength = strength;
    s.baseWeight = baseWeight;
    s.slots = slots;
    s.balance = balance;
    s.diagnostic = diagnostic;
    return s;
}

}  // namespace

int sr_2X_7Frame_8u_C1(Plane<u8>* frames, int centre, Plane<u8>& out00, Plane<u8>& out10, Plane<u8>& out01,
                       Plane<u8>& out11, float sharpen, const float strength[4], const float baseWeight[4],
                       const int slots[2], const float balance[4], int diagnostic)
{
    return zoomPlane(frames, centre, out00, out10, out01, out11,
                     settings(sharpen, strength, baseWeight, slots, balance, diagnostic));
}

// Settings are forwarded without scaling, so the strengths must already be in the units of 16-bit
// samples.
int sr_2X_7Frame_16s_C1(Plane<short>* frames, int centre, Plane<short>& out00, Plane<short>& out10,
                        Plane<short>& out01, Plane<short>& out11, float sharpen, const float strength[4],
                        const float baseWeight[4], const int slots[2], const float balance[4], int diagnostic)
{
    return zoomPlane(frames, centre, out00, out10, out01, out11,
                     settings(sharpen, strength, baseWeight, slots, balance, diagnostic));
}

}  // namespace kp
