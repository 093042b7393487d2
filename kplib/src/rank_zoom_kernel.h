#pragma once
// The ranked-candidate 2x zoom shared by the multi-frame kernels over
// YCbCr sets (multiframe_sr.h) and over single planes (plane_sr2x.h).
// Internal to the frame library: the entries there check their own
// arguments and pick the operations; this file holds the steps.
//
// For each phase q (00, 10, 01, 11) the output starts as the polyphase
// interpolation of the (sharpened) centre frame and, when strength[q] >=
// 0.51, its region (origin m, m; size (w - 2m) x (h - 2m)) becomes the
// weighted mean of that estimate and the cheapest spatial and temporal pair
// candidates (ranked_slots.h). Spatial pairs lie symmetric about the phase
// position in the centre frame; temporal pairs join frame n - k and frame
// n + k along the window's motion (block_motion.h), k = 1..n.
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/value_types.h"
#include "platform/zvp_round.h"

namespace kp {

struct RankZoomSettings {
    float sharpen = 1.0f;               // luma unsharp gain (1.05 or less: none)
    const float* strength = nullptr;    // [4] per phase: < 0.51 interpolation only, else the weight sigma
    const float* baseWeight = nullptr;  // [4] weight of the interpolated estimate (times 255 in 8-bit)
    const float* chromaWeight = nullptr;  // [4] three-plane kernels: chroma cost weight (64 = 1)
    const int* slots = nullptr;         // [2] spatial, temporal slots per pixel
    const float* balance = nullptr;     // [4] 0..1, temporal against spatial candidates
    int diagnostic = 0;                 // maps into the outputs (see the entries)
    const float* spatialSigma = nullptr;   // [4] when set: Gaussian-smoothed spatial costs
    const float* temporalSigma = nullptr;  // [4] when set: Gaussian-smoothed temporal costs
};

// Whole-sample or half-sample offsets of a temporal table for distance k.
struct TemporalOffsets {
    int count;
    int offset[7];
};

// The still (A), small-motion (B) and large-motion (C) temporal tables of
// the 2x kernels, [set][k - 1][axis: 0 whole, 1 half].
extern const TemporalOffsets kZoomTemporal[3][4][2];
// The spatial pair offsets of each phase: count, then (tx, ty) pairs.
struct SpatialOffsets {
    int count;
    int offset[18][2];
};
extern const SpatialOffsets kZoomSpatial[4];

// Table set of a motion: still for zero motion, small when both components
// are within +-limit, large otherwise.
inline int temporalSetFor(int dx, int dy, int limit)
{
    if (dx == 0 && dy == 0)
        return 0;
    const bool small = dx >= -limit && dx <= limit && dy >= -limit && dy <= limit;
    return small ? 1 : 2;
}

// Spatial and temporal weight bytes and switches of one phase from its
// balance: a family's cost is multiplied by its weight / 64 when above 64.
// The truncations saturate at the int range.
struct PhaseBalance {
    int spatialWeight;   // trunc(128 b) when b > 0.5, else 64 (before the type's low bits)
    int temporalWeight;  // trunc(128 (1 - b)) when b <= 0.5, else 64
    bool spatialOn;      // b < 0.95 (as double)
    bool temporalOn;     // b > 0.05 (as double)
};
PhaseBalance phaseBalance(float balance);

// The edge (texture) measure of a luma plane over the region at (m, m):
// avg(|Y(x+1, y) - Y|, |Y(x, y+1) - Y|), halves to even, smoothed by the
// 9-tap Gaussian of sigma 1.2 (work is its intermediate; both w x h).
// luma points at the plane's pixel (0, 0), rows step bytes apart.
void regionTexture(const std::uint8_t* luma, int step, int m, Plane<std::uint8_t>& texture, Plane<std::uint8_t>& work);
void regionTexture(const short* luma, int step, int m, Plane<short>& texture, Plane<short>& work);

// The fusion's reference where the centre has texture: min(max(t - a, 0) / 4
// rounded halves to even, b), with a = low bits of trunc(strength) and b of
// trunc(2 strength), so a slot's cost may fall by up to 2 strength. The
// strength is taken within 0 .. 1e6 (not a number as 0).
void textureAllowance(const Plane<std::uint8_t>& texture, float strength, Plane<std::uint8_t>& allowance);
void textureAllowance(const Plane<short>& texture, float strength, Plane<short>& allowance);

// Low 8 or 16 bits of an int, as the kernels' byte and word constants.
template <class T>
inline T lowBits(int v)
{
    return static_cast<T>(v);
}

// The kernel. Ops supplies, for its frame record Frame (PlaneSet3 or Plane
// of sample type T) and its work object Work:
//   kOrigin                          region origin m
//   copy(src, dst)                   dst = src, resized
//   interpolate(src, dst, px, py)    polyphase phase
//   search(frames, n, m, block, dx, dy)   window motion, ranges 4 and 4
//   sharpen(frames, count, gain)     luma unsharp mask in place
//   luma(frame)                      the luma plane's first sample
//   spatial(q, out, centre, cw, lw, m, x1, y1, x2, y2, E, O, E2, Tmp)
//   temporal(q, out, A, B, cw, lw, m, xA, yA, xB, yB, E, O, E2, Tmp)
//   insert(work, E, O, E2, first, last); fuse(work, out, ref, sigma, centre)
//   diagnose(work, out, texture, q)  the diagnostic maps of a fused phase
//   finish(texture, outs)            diagnostic maps after all phases
// The caller has checked the window, slots and outputs. Returns 1.
template <class Ops, class Frame>
int rankZoom2X(const Ops& ops, Frame* frames, int n, Frame* const out[4], const RankZoomSettings& s)
{
    using T = typename Ops::Sample;
    using Work = typename Ops::Work;
    const int m = Ops::kOrigin;
    Frame& centre = frames[n];
    const int w = centre.width - 2 * m, h = centre.height - 2 * m;

    bool fused[4], anyFused = false;
    for (int q = 0; q < 4; ++q)
        anyFused |= fused[q] = s.strength[q] >= 0.51f;
    if (!anyFused) {
        ops.copy(centre, *out[0]);
        for (int q = 1; q < 4; ++q)
            ops.interpolate(centre, *out[q], q & 1, q >> 1);
        return 1;
    }
    PhaseBalance bal[4];
    bool anyTemporal = false;
    for (int q = 0; q < 4; ++q) {
        bal[q] = phaseBalance(s.balance[q]);
        anyTemporal |= bal[q].temporalOn;
    }
    int dx = 0, dy = 0;
    if (anyTemporal) {
        const Size block{w, h};
        ops.search(frames, n, m, block, &dx, &dy);
    }
    ops.sharpen(frames, 2 * n + 1, s.sharpen);
    const int set = temporalSetFor(dx, dy, 2);

    Work work(w, h, m, m, s.slots[0] + s.slots[1], true, s.diagnostic != 0);
    Plane<T> cost(w, h), secondCost(w, h), scratch(w, h), texture(w, h);
    typename Ops::Values candidate(w, h);
    regionTexture(ops.luma(centre), centre.step, m, texture, secondCost);

    const int firstTemporal = s.slots[0], lastTemporal = s.slots[0] + s.slots[1] - 1;
    for (int q = 0; q < 4; ++q) {
        const int px = q & 1, py = q >> 1;
        Frame& o = *out[q];
        if (q == 0 && !fused[0]) {
            ops.copy(centre, o);
            continue;
        }
        ops.interpolate(centre, o, px, py);
        if (!fused[q])
            continue;
        work.clearSlots();
        // The low byte of the truncated weight; saturated to 64 bits first, as
        // a weight beyond int (or not a number) has no conversion of its own.
        const std::uint8_t cw =
            s.chromaWeight ? static_cast<std::uint8_t>(zvp::truncSaturate<std::int64_t>(s.chromaWeight[q] * 64.0f)) : 0;
        if (bal[q].spatialOn) {
            const T lw = lowBits<T>(bal[q].spatialWeight);
            const SpatialOffsets& table = kZoomSpatial[q];
            for (int i = 0; i < table.count; ++i) {
                const int tx = table.offset[i][0], ty = table.offset[i][1];
                ops.spatial(q, o, centre, cw, lw, m, m + tx, m + ty, m + px - tx, m + py - ty, cost, candidate,
                            secondCost, scratch);
                ops.insert(work, cost, candidate, secondCost, 0, s.slots[0] - 1);
            }
        }
        if (bal[q].temporalOn) {
            const T lw = lowBits<T>(bal[q].temporalWeight);
            for (int k = 1; k <= n; ++k) {
                const TemporalOffsets& xs = kZoomTemporal[set][k - 1][px];
                const TemporalOffsets& ys = kZoomTemporal[set][k - 1][py];
                for (int i = 0; i < xs.count; ++i)
                    for (int j = 0; j < ys.count; ++j) {
                        const int ox = xs.offset[i], oy = ys.offset[j];
                        ops.temporal(q, o, frames[n - k], frames[n + k], cw, lw, m, m + ox - k * dx,
                                     m + oy - k * dy, m + px - ox + k * dx, m + py - oy + k * dy, cost, candidate,
                                     secondCost, scratch);
                        ops.insert(work, cost, candidate, secondCost, firstTemporal, lastTemporal);
                    }
            }
        }
        if (q == 0) {
            ops.fuse(work, o, nullptr, s.strength[q], s.baseWeight[q]);
        } else {
            textureAllowance(texture, s.strength[q], secondCost);
            ops.fuse(work, o, &secondCost, s.strength[q], s.baseWeight[q]);
        }
        if (s.diagnostic)
            ops.diagnose(work, o, q);
    }
    if (s.diagnostic)
        ops.finish(texture, out);
    return 1;
}

}  // namespace kp
