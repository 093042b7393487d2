/*
 * Brings packed or interleaved pixels into planar work records, padded for the zooms and tiles,
 * runs a kernel on them and puts the result back into the caller's layout. Each entry point tests
 * its arguments first, then converts its whole input, and writes the caller's memory last, which
 * is what lets some of them replace their input in place. The margin used to fill a record must
 * also be the one used to crop it. The single-frame zoom is one template whose small overloads
 * choose the 8- or 16-bit routine.
 */
#include "kplib/src/frame_adapters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "kplib/src/double_size.h"
#include "kplib/src/edge_entries.h"
#include "kplib/src/plane_color.h"
#include "platform/zvp_ycbcr.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/multiframe_sr.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/single_frame_zoom.h"
#include "kplib/src/sr_2xframe.h"

namespace kp {

namespace {

using u8 = std::uint8_t;
using Set = PlaneSet3<u8>;

// paddedSet and writePhases both use this width, so frame sample (0, 0) is sample (38, 38) of
// every padded set and phase.
constexpr int kPad = 38;
constexpr int kWindow = 7;

void copyRecord(const Set& s, Set& d) { copyPlaneSet3_8u(s, d); }
void copyRecord(const PlaneSet3<short>& s, PlaneSet3<short>& d) { copyPlaneSet3_16s(s, d); }

// The packed frame as a YCbCr set padded by kPad replicated pixels.
void paddedSet(const u8* rgb, int width, int height, Set& padded, Set& frame, Set& scratch)
{
    frame.alloc(width, height);
    rgbToYCbCr_8u_C3P3(rgb, 3 * width, width, height, frame, scratch);
    padded.alloc(width + 2 * kPad, height + 2 * kPad);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < height; ++y)
            std::copy_n(frame.row(k, y), width, padded.row(k, kPad + y) + kPad);
    replicatePlaneBorder_8u_P3(padded, kPad, kPad, kPad, kPad);
}

// The four padded phase sets cropped to the frame and written as 2x RGB.
void writePhases(Set* phases, int width, int height, u8* out, int diagnostic, Set& scratch)
{
    Set crop[4];
    for (int q = 0; q < 4; ++q) {
        crop[q].alloc(width, height);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < height; ++y)
                std::copy_n(phases[q].row(k, kPad + y) + kPad, width, crop[q].row(k, y));
    }
    phasesToRGB2X_8u(crop[0], crop[1], crop[2], crop[3], out, 6 * width, 2 * width, 2 * height, diagnostic == 0,
                     scratch);
}

// Common path of the two seven-frame zooms: the caller supplies only the kernel, which is called
// once with the seven padded sets and the four phases to fill. out is written at the very end, so
// a refusal leaves it as it was.
template <class Kernel>
int zoomFrames(const u8* const* frames, int centre, int width, int height, u8* out, int diagnostic, Kernel kernel)
{
    if (centre != 3 || !frames || !out || width <= 0 || height <= 0)
        return 0;
    for (int i = 0; i < kWindow; ++i)
        if (!frames[i])
            return 0;
    // frame and scratch serve the seven conversions in turn; only the padded copies in sets must
    // survive the loop.
    Set scratch(width, height), frame;
    Set sets[kWindow];
    for (int i = 0; i < kWindow; ++i)
        paddedSet(frames[i], width, height, sets[i], frame, scratch);
    Set phases[4];
    for (Set& p : phases) {
        p.alloc(sets[0].width, sets[0].height);
        copyPlaneSet3_8u(sets[centre], p);  // every sample defined whatever the kernel writes
    }
    kernel(sets, phases);
    writePhases(phases, width, height, out, diagnostic, scratch);
    return 1;
}

// The set padded by `pad` replicated pixels on every side.
template <class T>
void padSet(const PlaneSet3<T>& src, int pad, PlaneSet3<T>& padded)
{
    padded.alloc(src.width + 2 * pad, src.height + 2 * pad);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < src.height; ++y)
            std::copy_n(src.row(k, y), src.width, padded.row(k, pad + y) + pad);
    // Treats the three planes as one image of 3 * height rows, which relies on them lying back to
    // back with a common step. Only the side columns can be filled this way. The rows above and
    // below follow plane by plane, or they would come from the neighbouring plane; done second,
    // they copy rows whose ends are already filled, which gives the corners.
    replicateBorder(padded.plane[0], padded.step, padded.width, 3 * padded.height, 0, 0, pad, pad);
    for (int k = 0; k < 3; ++k)
        replicateBorder(padded.plane[k], padded.step, padded.width, padded.height, pad, pad, 0, 0);
}

template <class T>
void cropSet(const PlaneSet3<T>& padded, int pad, PlaneSet3<T>& out)
{
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < out.height; ++y)
            std::copy_n(padded.row(k, pad + y) + pad, out.width, out.row(k, y));
}

constexpr int kSinglePad = 8;

void toSet(const u8* buffer, int width, int w, int h, Set& set, Set& scratch)
{
    rgbToYCbCr_8u_C3P3(buffer, 3 * width, w, h, set, scratch);
}
// The 16-bit conversion takes no scratch set; the unnamed parameter only lets singleZoom call both
// overloads alike.
void toSet(const short* buffer, int width, int w, int h, PlaneSet3<short>& set, PlaneSet3<short>&)
{
    rgbToYCbCr_16s_C3P3(buffer, 3 * width, w, h, set);
}
void zoomSingle(const Set& f, Set* p, const float* a, const float* b, int clamp)
{
    sr_2X_1FrameYCbCr(f, p[0], p[1], p[2], p[3], a, b, clamp, 0);
}
void zoomSingle(const PlaneSet3<short>& f, PlaneSet3<short>* p, const float* a, const float* b, int clamp)
{
    sr_2X_1FrameYCbCr_16s(f, p[0], p[1], p[2], p[3], a, b, clamp, 0);
}
// Phases into the buffer (rows of 3 width samples), 2w x 2h pixels.
void writeSingle(const Set* p, u8* buffer, int width, int w, int h, int convert, Set& scratch)
{
    phasesToRGB2X_8u(p[0], p[1], p[2], p[3], buffer, 3 * width, 2 * w, 2 * h, convert, scratch);
}
void writeSingle(const PlaneSet3<short>* p, short* buffer, int width, int w, int h, int convert, PlaneSet3<short>&)
{
    phasesToRGB2X_16s(p[0], p[1], p[2], p[3], buffer, 3 * width, 2 * w, 2 * h, convert);
}
// Edge enhancement of the YCbCr buffer, then YCbCr -> RGB in place.
void enhanceAndConvert(u8* buffer, int width, int w2, int h2, float g0, float g1, float g2)
{
    enhanceEdges_8u(buffer, 3, 3 * width, w2, h2, g0, 0.0001, g1, g1, g2, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.5);
    for (int y = 0; y < h2; ++y) {
        // The offset is formed in ptrdiff_t, since y * 3 * width can pass the int range on a large
        // buffer even when a single row does not.
        u8* row = buffer + std::ptrdiff_t(y) * 3 * width;
        for (int x = 0; x < w2; ++x)
            zvp::yCbCrToRgbPixel_8u(row[3 * x], row[3 * x + 1], row[3 * x + 2], row[3 * x], row[3 * x + 1],
                                    row[3 * x + 2]);
    }
}
void enhanceAndConvert(short* buffer, int width, int w2, int h2, float g0, float g1, float g2)
{
    // The stride is in bytes here, two per sample, while toSet and writeSingle pass it as 3 *
    // width samples.
    enhanceEdges_16u_C3(buffer, 6 * width, w2, h2, g0, 0.0001, g1, g1, g2, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.5);
    convertYUVToRGB_32f16s_C3IR(buffer, 6 * width, w2, h2);
}

// Reads the input from the buffer's top-left quarter, zooms a padded copy into four phases and
// writes them over the buffer. The output covers the input, so nothing may be written to buffer
// before toSet has read it all.
template <class T>
int singleZoom(T* buffer, int width, int height, const float* a, const float* b, int secondClamp, float g0, float g1,
               float g2, int diagnostic)
{
    // Halves round down: a 7 x 5 buffer holds a 3 x 2 input and gets a 6 x 4 zoom, leaving its
    // last column and row alone. A side of 1 gives a half of 0 and is refused below.
    const int w = width / 2, h = height / 2;
    // Rows of 3 width samples are addressed with int strides in bytes.
    if (!buffer || !a || !b || w <= 0 || h <= 0 || std::int64_t{width} * 3 * std::int64_t{sizeof(T)} > INT_MAX)
        return 0;
    PlaneSet3<T> frame(w, h), scratch(w, h), padded;
    toSet(buffer, width, w, h, frame, scratch);
    padSet(frame, kSinglePad, padded);
    PlaneSet3<T> phases[4], crop[4];
    for (int q = 0; q < 4; ++q) {
        phases[q].alloc(padded.width, padded.height);
        // Starts each phase as the unzoomed frame, so a sample the kernel does not write still has
        // a defined value when cropSet reads it.
        copyRecord(padded, phases[q]);
        crop[q].alloc(w, h);
    }
    zoomSingle(padded, phases, a, b, secondClamp);
    for (int q = 0; q < 4; ++q)
        cropSet(phases[q], kSinglePad, crop[q]);
    // The comparison is made in double: 1.01f widens to slightly less than 1.01, so a g0 of
    // exactly 1.01f does not enhance. A g0 that is not a number compares false and takes the plain
    // branch too.
    if (static_cast<double>(g0) > 1.01) {
        // Written unconverted because the edge enhancement works on YCbCr; enhanceAndConvert
        // converts afterwards, and doing it here as well would convert twice.
        writeSingle(crop, buffer, width, w, h, 0, scratch);
        enhanceAndConvert(buffer, width, 2 * w, 2 * h, g0, g1, g2);
    } else {
        writeSingle(crop, buffer, width, w, h, diagnostic == 0, scratch);
    }
    return 1;
}

}  // namespace

int singleZoom2X_8u_C3(u8* buffer, int width, int height, const float* a, const float* b, int secondClamp, float g0,
                       float g1, float g2, int diagnostic)
{
    return singleZoom(buffer, width, height, a, b, secondClamp, g0, g1, g2, diagnostic);
}

int singleZoom2X_16s_C3(short* buffer, int width, int height, const float* a, const float* b, int secondClamp,
                        float g0, float g1, float g2, int diagnostic)
{
    return singleZoom(buffer, width, height, a, b, secondClamp, g0, g1, g2, diagnostic);
}

int frameZoom2X_8u_C3(const u8* const* frames, int centre, int width, int height, u8* out, const float strength[4],
                      const float baseWeight[4], int slotCount, int diagnostic)
{
    return zoomFrames(frames, centre, width, height, out, diagnostic, [&](Set* sets, Set* p) {
        sr_2X_7YFrameYCbCr(sets, 3, p[0], p[1], p[2], p[3], strength, baseWeight, slotCount, diagnostic);
    });
}

int frameZoom2XSmooth_8u_C3(const u8* const* frames, int centre, int width, int height, u8* out, float sharpen,
                            const float* c, const float* d, const float* e, const int* f, const float* g,
                            const float* s, const float* t, int diagnostic)
{
    return zoomFrames(frames, centre, width, height, out, diagnostic, [&](Set* sets, Set* p) {
        sr_2XRankSmooth_NFrameYCbCr(sets, 3, p[0], p[1], p[2], p[3], sharpen, c, d, e, f, g, s, t, diagnostic);
    });
}

int frameEnhanceSmooth_8u_C3(u8* const* frames, int n, int width, int height, const int* slots,
                             const float* smoothing, float strength, float sharpen, float baseWeight,
                             float chromaWeight, float balance, int diagnostic)
{
    if (n < 0 || n > 4 || !frames || width <= 0 || height <= 0)
        return 0;
    for (int i = 0; i <= 2 * n; ++i)
        if (!frames[i])
            return 0;
    Set scratch(width, height);
    // Room for the largest window, 2 * 4 + 1 frames; the limit on n above must not grow without
    // it.
    Set sets[9];
    for (int i = 0; i <= 2 * n; ++i) {
        sets[i].alloc(width, height);
        rgbToYCbCr_8u_C3P3(frames[i], 3 * width, width, height, sets[i], scratch);
    }
    Set out(width, height);
    const int ranges[2] = {4, 4};
    sr_1XRankSmooth_NFrameYCbCr(sets, n, out, slots, smoothing, ranges, strength, sharpen, baseWeight, chromaWeight,
                                balance, diagnostic);
    // The centre frame is overwritten only after every frame has been converted into sets. A
    // caller sliding the window along meets the enhanced frame as a neighbour in its next call
    // unless it kept a copy.
    yCbCrToRGB_8u_P3C3(out, frames[n], width, height, diagnostic == 0, scratch);
    return 1;
}

int frameEnhance_16s_C3(short* const* frames, int n, int width, int height, const int* slots, const float* smoothing,
                        float strength, float sharpen, float baseWeight, float chromaWeight, float balance,
                        int diagnostic)
{
    if (n < 0 || n > 3 || !frames || width <= 0 || height <= 0)
        return 0;
    for (int i = 0; i <= 2 * n; ++i)
        if (!frames[i])
            return 0;
    PlaneSet3<short> sets[7];
    for (int i = 0; i <= 2 * n; ++i) {
        sets[i].alloc(width, height);
        rgbToYCbCr_16s_C3P3(frames[i], 3 * width, width, height, sets[i]);
    }
    PlaneSet3<short> out(width, height);
    const int ranges[2] = {4, 4};
    sr_1XRankSmooth_NFrameYCbCr_16s(sets, n, out, slots, smoothing, ranges, strength, sharpen, baseWeight,
                                    chromaWeight, balance, diagnostic);
    yCbCrToRGB_16s_P3C3(out, frames[n], width, height, diagnostic == 0);
    return 1;
}

int tileEnhance_8u_AC4(int variant, const u8* const* frames, const int* strides, int W, int H, int count, int x,
                       int y, int tw, int th, u8* out, int outStride, const int* slots, int diagnostic,
                       float strength, float sharpen, float baseWeight, float chromaWeight, float balance,
                       int redByte)
{
    // Tested ahead of variant: with count 4 even variants 1 and 2 return 0, while with count 5
    // they return 1 without a look at the pointers or the tile.
    if ((count != 3 && count != 5 && count != 7 && count != 9) || (redByte != 0 && redByte != 1))
        return 0;
    if (variant == 1 || variant == 2)
        return 1;
    // The tile's origin must lie inside the frame, so the clipping below leaves at least one
    // column and one row.
    if (variant != 0 || !frames || !strides || !out || x < 0 || y < 0 || x >= W || y >= H || tw <= 0 || th <= 0)
        return 0;
    for (int i = 0; i < count; ++i)
        if (!frames[i])
            return 0;
    // count 5 gives n = 2 and m = 20; count 9 gives n = 4 and m = 28, so a 64-column tile is then
    // worked on 120 columns wide.
    const int n = count / 2, m = 4 * n + 12;
    const int w = std::min(tw, W - x), h = std::min(th, H - y);
    const int workW = sideWithMargins(w, 2 * m), workH = sideWithMargins(h, 2 * m);
    Set scratch(workW, workH);
    Set sets[9];
    for (int i = 0; i < count; ++i) {
        sets[i].alloc(workW, workH);
        // The window starts m pixels before the tile, so at a negative position for a tile at the
        // left or top edge: -20 when x is 0 and count is 5.
        argbToYCbCr_8u_AC4P3(frames[i], strides[i], W, H, x - m, y - m, sets[i], scratch, redByte);
    }
    Set result(workW, workH);
    const int ranges[2] = {4, 4};
    sr_1XRank_NFrameYCbCr(sets, n, result, slots, ranges, diagnostic, strength, sharpen, baseWeight, chromaWeight,
                          balance);
    // The offset (m, m) skips the margin, so of the overlapping windows of neighbouring tiles only
    // each tile's own w x h pixels reach out.
    yCbCrToARGB_8u_P3AC4(result, m, m, out, outStride, W, H, x, y, w, h, diagnostic == 0, scratch, redByte);
    return 1;
}

int channelZoom2X_8u(const u8* src, int pixelStep, int srcStride, int width, int height, u8* dst, int dstStride,
                     int fx, int fy)
{
    if ((fx != 1 && fx != 2) || fy != 2 || !src || !dst || width <= 0 || height <= 0)
        return 0;
    constexpr int kMargin = 3;
    Plane<u8> work(sideWithMargins(width, 2 * kMargin), sideWithMargins(height, 2 * kMargin));
    for (int y = 0; y < height; ++y) {
        u8* w = work.row(kMargin + y) + kMargin;
        const u8* s = src + std::ptrdiff_t(y) * srcStride;
        for (int x = 0; x < width; ++x)
            w[x] = s[std::ptrdiff_t(x) * pixelStep];
    }
    replicatePlaneBorder_8u_C1(work, kMargin, kMargin, kMargin, kMargin);
    Plane<u8> result(fx * width, 2 * height);
    zoomLinear2X_8u_C1(work, width, height, kMargin, kMargin, result, fx);
    // dst is first written here, after src has been read completely, and only at every
    // pixelStep-th byte, so the other channels of its pixels keep their values.
    for (int y = 0; y < 2 * height; ++y) {
        const u8* r = result.row(y);
        u8* d = dst + std::ptrdiff_t(y) * dstStride;
        for (int x = 0; x < fx * width; ++x)
            d[std::ptrdiff_t(x) * pixelStep] = r[x];
    }
    return 1;
}

}  // namespace kp
