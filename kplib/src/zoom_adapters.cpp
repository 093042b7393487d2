/*
 * Runs the multi-frame 2x kernels on one tile at a time. Each adapter checks its arguments, clips
 * the tile, cuts the same window out of seven frames into local records, lets a kernel fill four
 * phase planes and writes the tile's part of them to the output. The phases are the four pixel
 * positions inside each 2x2 output cell. All work records are local to the call, and the caller's
 * output is written only by the last step. The luma adapter adds an optional edge enhancement and
 * builds its chroma separately.
 */
#include "kplib/src/zoom_adapters.h"

#include <algorithm>
#include <cstdint>

#include "kplib/src/double_size.h"
#include "kplib/src/enh_edge.h"
#include "kplib/src/plane_utils.h"
#include "platform/zvp_round.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/multiframe_sr.h"
#include "kplib/src/plane_sr2x.h"

namespace kp {

namespace {

using u8 = std::uint8_t;

constexpr int kTileMargin = 38;
constexpr int kWindow = 7;
// Index of the middle frame of the seven, which is the frame being enlarged.
constexpr int kCentre = 3;

struct TileGeometry {
    int w, h;            // the tile clipped to the frame
    int workW, workH;    // work records
    int originX, originY;  // their window origin in the frame
};

// False for a tile that leaves nothing inside the frame. A tile whose work
// records (the tile and its margins) pass the int range cannot be allocated:
// MemoryException, as for any record too large to have.
bool tileGeometry(int W, int H, int x, int y, int tw, int th, TileGeometry& g)
{
    if (W <= 0 || H <= 0 || x < 0 || y < 0 || x >= W || y >= H || tw <= 0 || th <= 0)
        return false;
    // The origin was checked to lie inside the frame, so W - x is at least 1 and cannot overflow.
    // For W = 100, x = 90 and tw = 32 the tile keeps 10 columns and workW becomes 86.
    g.w = std::min(tw, W - x);
    g.h = std::min(th, H - y);
    g.workW = sideWithMargins(g.w, 2 * kTileMargin);
    // Adding one more before the halving rounds an odd height up: h = 11 gives 88 / 2 * 2 = 88,
    // while h = 10 gives 87 / 2 * 2 = 86.
    g.workH = sideWithMargins(g.h, 2 * kTileMargin + 1) / 2 * 2;  // even
    // The origin is negative for tiles near the left or top edge; the window copy fills the part
    // outside the frame with edge pixels.
    g.originX = x - kTileMargin;
    g.originY = y - kTileMargin;
    return true;
}

// Only the two specializations below exist, so another sample type fails at link time instead of
// being converted silently.
template <class T>
int copyWindow(const Plane<T>& src, int x, int y, Plane<T>& dst);
template <>
int copyWindow<u8>(const Plane<u8>& src, int x, int y, Plane<u8>& dst)
{
    return copyRegion_8u_C1(src, x, y, dst);
}
template <>
int copyWindow<short>(const Plane<short>& src, int x, int y, Plane<short>& dst)
{
    return copyRegion_16s_C1(src, x, y, dst);
}

// The four phase planes go to the kernel in the order in which placeTile reads them back. The
// closing 0 is the diagnostic setting, which the plane adapters do not offer.
int zoomPlanes(Plane<u8>* f, Plane<u8>* p, float sharpen, const float* s, const float* b, const int* slots,
               const float* bal)
{
    return sr_2X_7Frame_8u_C1(f, kCentre, p[0], p[1], p[2], p[3], sharpen, s, b, slots, bal, 0);
}
int zoomPlanes(Plane<short>* f, Plane<short>* p, float sharpen, const float* s, const float* b, const int* slots,
               const float* bal)
{
    return sr_2X_7Frame_16s_C1(f, kCentre, p[0], p[1], p[2], p[3], sharpen, s, b, slots, bal, 0);
}
int placeTile(const Plane<u8>* p, Plane<u8>& out, int x, int y, int w, int h)
{
    return placePhasesTile2X_8u(p[0], p[1], p[2], p[3], kTileMargin, kTileMargin, out, x, y, w, h);
}
int placeTile(const Plane<short>* p, Plane<short>& out, int x, int y, int w, int h)
{
    return placePhasesTile2X_16s(p[0], p[1], p[2], p[3], kTileMargin, kTileMargin, out, x, y, w, h);
}

template <class T>
int tileZoomPlanes(const Plane<T>* const* planes, int count, int x, int y, int tw, int th, float sharpen,
                   Plane<T>& out, const float* strength, const float* baseWeight, const int* slots,
                   const float* balance)
{
    // The count is tested first because it is what makes index kCentre valid in the caller's
    // array.
    if (count != kWindow || !planes || !planes[kCentre] || !planes[kCentre]->data || !out.data)
        return 0;
    const Plane<T>& centre = *planes[kCentre];
    TileGeometry g;
    if (!tileGeometry(centre.width, centre.height, x, y, tw, th, g))
        return 0;
    // A missing neighbour: its slot takes the centre's window and this tile
    // runs without temporal candidates (a record of our own, so concurrent
    // tiles never write the caller's).
    float tileBalance[4];
    std::copy_n(balance, 4, tileBalance);
    Plane<T> frames[kWindow];
    for (int i = 0; i < kWindow; ++i) {
        frames[i].alloc(g.workW, g.workH);
        const bool present = planes[i] && planes[i]->data;
        // One missing neighbour clears all four entries, and nothing sets them again later in the
        // loop, so the order of the frames does not matter.
        if (!present)
            std::fill_n(tileBalance, 4, 0.0f);
        copyWindow(present ? *planes[i] : centre, g.originX, g.originY, frames[i]);
    }
    Plane<T> phases[4];
    for (Plane<T>& p : phases)
        p.alloc(g.workW, g.workH);
    // The kernel's result is not passed on: even when it refuses its settings it leaves the centre
    // frame in the phases, so there is a tile to place.
    zoomPlanes(frames, phases, sharpen, strength, baseWeight, slots, tileBalance);
    // Placed with the clipped size g.w x g.h, not the nominal one, so a tile at the right or
    // bottom edge stays inside the output.
    placeTile(phases, out, x, y, g.w, g.h);
    return 1;
}

}  // namespace

int tileZoom2X_8u_AC4(const u8* const* frames, const int* strides, int W, int H, int count, int x, int y, int tw,
                      int th, float sharpen, u8* out, int outStride, const float* strength, const float* baseWeight,
                      const float* chromaWeight, const int* slots, const float* balance, int diagnostic,
                      int redByte)
{
    if (count != kWindow || !frames || !strides || !out || (redByte != 0 && redByte != 1))
        return 0;
    // Unlike the other adapters, this one has no substitute for a missing neighbour, so any null
    // frame refuses the tile. That is also why balance can go to the kernel without a local copy.
    for (int i = 0; i < kWindow; ++i)
        if (!frames[i])
            return 0;
    TileGeometry g;
    // The size test must pass before 2 * W and 2 * H are formed further down, since those products
    // are computed in int.
    if (!zoomOutputFits(W, H) || !tileGeometry(W, H, x, y, tw, th, g))
        return 0;
    PlaneSet3<u8> scratch(g.workW, g.workH);
    PlaneSet3<u8> sets[kWindow];
    for (int i = 0; i < kWindow; ++i) {
        sets[i].alloc(g.workW, g.workH);
        argbToYCbCr_8u_AC4P3(frames[i], strides[i], W, H, g.originX, g.originY, sets[i], scratch, redByte);
    }
    PlaneSet3<u8> phases[4];
    for (PlaneSet3<u8>& p : phases)
        p.alloc(g.workW, g.workH);
    sr_2XRank_NFrameYCbCr(sets, kCentre, phases[0], phases[1], phases[2], phases[3], sharpen, strength, baseWeight,
                          chromaWeight, slots, balance, diagnostic);
    // The phases still carry the margin, so the tile's first pixel sits at (kTileMargin,
    // kTileMargin) in each of them. The scratch set from the input conversion is reused here; its
    // contents are no longer needed.
    phasesTileToRGB2X_8u(phases[0], phases[1], phases[2], phases[3], kTileMargin, kTileMargin, out, outStride, 2 * W,
                         2 * H, x, y, g.w, g.h, diagnostic == 0, scratch, redByte);
    return 1;
}

int tileZoom2XLuma_8u_AC4(const u8* const* frames, const int* strides, int W, int H, int count, int x, int y,
                          int tw, int th, float sharpen, u8* out, int outStride, const float* strength,
                          const float* baseWeight, const int* slots, const float* balance, int diagnostic)
{
    // Only the centre frame is mandatory, because it supplies the chroma and stands in for missing
    // neighbours.
    if (count != kWindow || !frames || !strides || !out || !frames[kCentre])
        return 0;
    TileGeometry g;
    if (!zoomOutputFits(W, H) || !tileGeometry(W, H, x, y, tw, th, g))
        return 0;
    PlaneSet3<u8> scratch(g.workW, g.workH), centre(g.workW, g.workH);
    // The centre frame is converted in full for its chroma; the kernel gets luma planes made
    // separately in the loop below.
    argbToYCbCr_8u_AC4P3(frames[kCentre], strides[kCentre], W, H, g.originX, g.originY, centre, scratch);
    float tileBalance[4];
    std::copy_n(balance, 4, tileBalance);
    Plane<u8> luma[kWindow];
    for (int i = 0; i < kWindow; ++i) {
        luma[i].alloc(g.workW, g.workH);
        // The index selects frame and stride together, since a substituted centre frame must be
        // read with its own stride.
        const int src = frames[i] ? i : kCentre;
        if (!frames[i])
            std::fill_n(tileBalance, 4, 0.0f);
        argbToLuma_8u_AC4C1(frames[src], strides[src], W, H, g.originX, g.originY, luma[i]);
    }
    Plane<u8> phases[4];
    for (Plane<u8>& p : phases)
        p.alloc(g.workW, g.workH);
    // From here on sharpen is the reduced gain, for the kernel and for the enhancement test alike:
    // 1.5 becomes 1.25 and is enhanced with boost 3.75 and base 1.25, while 1.08 becomes 1.04 and
    // skips the enhancement.
    if (sharpen > 1.0001f)
        sharpen = (sharpen - 1.0f) * 0.5f + 1.0f;
    sr_2X_7Frame_8u_C1(luma, kCentre, phases[0], phases[1], phases[2], phases[3], sharpen, strength, baseWeight,
                       slots, tileBalance, diagnostic);
    if (static_cast<double>(sharpen) > 1.05) {
        // The enhancement has to see true neighbours on the 2x grid, so the phases are woven into
        // one picture first and split again afterwards. The margins are included, which gives the
        // filter real surroundings at the tile's border.
        Plane<u8> zoomed(2 * g.workW, 2 * g.workH);
        interleavePhases2X_8u(phases[0], phases[1], phases[2], phases[3], zoomed);
        Plane<float> in, enhanced;
        convertPlane_8u32f(zoomed, in);
        // Scales 8-bit samples to 0 .. 1; the factor 255 below undoes it.
        const float toUnit = 0.003921569f;
        for (int r = 0; r < in.height; ++r)
            for (float* v = in.row(r); v != in.row(r) + in.width; ++v)
                *v *= toUnit;
        EnhEdge edge(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
        edge.boost = 3.0f * sharpen;
        edge.base = sharpen;
        enhanced.alloc(in.width, in.height);
        edge.process(in, enhanced);
        for (int r = 0; r < enhanced.height; ++r) {
            const float* v = enhanced.row(r);
            u8* o = zoomed.row(r);
            // Enhanced values can leave 0 .. 1, so the way back to bytes has to saturate rather
            // than wrap.
            for (int c = 0; c < enhanced.width; ++c)
                o[c] = zvp::roundSaturate<u8>(v[c] * 255.0f);
        }
        splitPhases2X_8u(zoomed, phases[0], phases[1], phases[2], phases[3]);
    }
    // Tile sets: luma from the phases, chroma from the centre frame and the
    // rounded means of its neighbours (the margin holds every neighbour).
    PlaneSet3<u8> sets[4];
    for (int q = 0; q < 4; ++q) {
        // These sets hold the bare tile without margins, which is why the final call passes
        // offsets of 0.
        sets[q].alloc(g.w, g.h);
        for (int j = 0; j < g.h; ++j) {
            // Skips the margin in both directions: tile pixel (i, j) is at (38 + i, 38 + j) in the
            // phase plane.
            std::copy_n(phases[q].row(kTileMargin + j) + kTileMargin, g.w, sets[q].row(0, j));
            for (int k = 1; k < 3; ++k) {
                const u8* c0 = centre.row(k, kTileMargin + j) + kTileMargin;
                const u8* c1 = centre.row(k, kTileMargin + j + 1) + kTileMargin;
                u8* d = sets[q].row(k, j);
                for (int i = 0; i < g.w; ++i) {
                    auto mean = [](int a, int b) { return zvp::scaleRound32(a + b, 1); };
                    // In the last column c0[i + 1] reads the first margin column, and in the last
                    // row c1 is the first margin row, so tiles that touch get matching chroma at
                    // their seam.
                    const int right = mean(c0[i], c0[i + 1]), below = mean(c0[i], c1[i]);
                    d[i] = u8(q == 0 ? c0[i] : q == 1 ? right : q == 2 ? below : mean(below, right));
                }
            }
        }
    }
    // Any nonzero diagnostic turns the colour conversion off, and the three planes are written as
    // they are.
    phasesTileToRGB2X_8u(sets[0], sets[1], sets[2], sets[3], 0, 0, out, outStride, 2 * W, 2 * H, x, y, g.w, g.h,
                         diagnostic == 0, scratch);
    return 1;
}

int tileZoom2X_8u_C1(const Plane<u8>* const* planes, int count, int x, int y, int tw, int th, float sharpen,
                     Plane<u8>& out, const float* strength, const float* baseWeight, const int* slots,
                     const float* balance)
{
    return tileZoomPlanes(planes, count, x, y, tw, th, sharpen, out, strength, baseWeight, slots, balance);
}

int tileZoom2X_16s_C1(const Plane<short>* const* planes, int count, int x, int y, int tw, int th, float sharpen,
                      Plane<short>& out, const float* strength, const float* baseWeight, const int* slots,
                      const float* balance)
{
    return tileZoomPlanes(planes, count, x, y, tw, th, sharpen, out, strength, baseWeight, slots, balance);
}

}  // namespace kp
