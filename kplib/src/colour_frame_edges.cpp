/*
 * Lifts a region and its margin out of an interleaved frame into three planes of shorts, filters
 * the planes in place and writes the inner region back. FrameRegion hides whether samples are 8 or
 * 16 bits wide, so both depths share most of the path. edgeDenoiseRoi_C3 picks the conversion and
 * then either filterLumaChroma, which treats luma and chroma differently, or filterColour, which
 * treats the three planes alike. edgeDenoiseFrame_C3 sits on top and, for interlaced input, runs
 * the region function on one field at a time through a single reused buffer.
 */
#include "kplib/src/colour_frame_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kplib/src/enh_edge.h"
#include "kplib/src/host_frames.h"
#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/unsharp.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

constexpr int kMargin = 8;
constexpr int kFieldBufferFailed = 402;
constexpr unsigned kLumaChroma = 1, kKeepLumaChroma = 2, kFilter = 4;

// A view that neither owns the frame nor checks indices. Coordinates count from the padded corner,
// so pixel (kMargin, kMargin) is the first one of the region proper. width is the frame's width in
// pixels, and rows are packed without padding.
struct FrameRegion {
    int is16;
    void* frame;
    int width;
    int x0, y0;  // top-left of the padded region
    // Sample c of padded pixel (i, j).
    std::ptrdiff_t at(int i, int j, int c) const
    {
        // For width 100, x0 = 2, y0 = 1, the sample (3, 4, 2) is at 3 * (5 * 100 + 5) + 2 = 1517.
        // The cast makes the row product 64-bit, so large frames do not overflow int.
        return 3 * (static_cast<std::ptrdiff_t>(y0 + j) * width + (x0 + i)) + c;
    }
    int read(int i, int j, int c) const
    {
        return is16 ? static_cast<const short*>(frame)[at(i, j, c)]
                    : static_cast<const std::uint8_t*>(frame)[at(i, j, c)];
    }
    // Narrows with plain casts and does not clamp: 300 written to an 8-bit frame would be stored
    // as 44.
    void write(int i, int j, int c, int v) const
    {
        if (is16)
            static_cast<short*>(frame)[at(i, j, c)] = static_cast<short>(v);
        else
            static_cast<std::uint8_t*>(frame)[at(i, j, c)] = static_cast<std::uint8_t>(v);
    }
};

// Works through a float copy, and the plane is overwritten once the enhancer has finished. step is
// the distance between rows in bytes, not samples, hence the pointer arithmetic through char.
void enhancePlane(short* plane, int step, int w, int h, const float sigma[2], float boost)
{
    Plane<float> A(w, h), B;
    for (int j = 0; j < h; ++j) {
        const short* s = reinterpret_cast<const short*>(reinterpret_cast<const char*>(plane) + std::ptrdiff_t{j} * step);
        std::copy(s, s + w, A.row(j));
    }
    EnhEdge enhancer(0.75f * sigma[0], 0.75f * sigma[1], 0.05f, 1.0, 1.0);
    enhancer.boost = boost;
    enhancer.base = 1.0f;
    enhancer.process(A, B);
    for (int j = 0; j < h; ++j) {
        short* d = reinterpret_cast<short*>(reinterpret_cast<char*>(plane) + std::ptrdiff_t{j} * step);
        const float* s = B.row(j);
        for (int i = 0; i < w; ++i)
            d[i] = zvp::cvt32f16s(s[i]);
    }
}

// The one-plane filters take a Plane, while the data lives in a PlaneSet3, so a plane is copied
// out and later back. The copy goes row by row and so does not depend on the two having the same
// row step.
void copyPlaneIn(const PlaneSet3<short>& set, int k, Plane<short>& p)
{
    p.alloc(set.width, set.height);
    for (int j = 0; j < set.height; ++j)
        std::copy(set.row(k, j), set.row(k, j) + set.width, p.row(j));
}

// The size comes from the set and nothing is reallocated, so p must still be at least as large as
// the set.
void copyPlaneOut(const Plane<short>& p, PlaneSet3<short>& set, int k)
{
    for (int j = 0; j < set.height; ++j)
        std::copy(p.row(j), p.row(j) + set.width, set.row(k, j));
}

// Luma is filtered and enhanced first, then the two chroma planes one after the other. The return
// value is the luma filter's; the chroma step does not affect it.
int filterLumaChroma(PlaneSet3<short>& P3, int is16, int medianType, const float sigma[2], int orientations,
                     const float chromaSigma[2], int useBlend, const float* gains, float noise, float gain,
                     float blend, float floor, float shrinkGain, float shrinkThreshold, float shrinkLinear,
                     float saturation, float boost)
{
    Plane<short> Y16;
    copyPlaneIn(P3, 0, Y16);
    // The two variants take different arguments: gains and blend go to the blending one alone, and
    // the fixed 3.0f to the clipping one.
    const int result = useBlend
                           ? zywledge_16s_C1IR(Y16, sigma, medianType, gains, orientations, noise, gain, blend, floor)
                           : zywledgeClip_16s_C1IR(Y16, sigma, medianType, orientations, noise, 3.0f, gain, floor);
    // The comparison is made in double, so a boost of 1.1f, which is slightly above 1.1, does
    // switch the enhancer on.
    if (static_cast<double>(boost) > 1.1)
        enhancePlane(Y16.data, Y16.step, Y16.width, Y16.height, sigma, boost);
    copyPlaneOut(Y16, P3, 0);
    const double satOff = std::fabs(static_cast<double>(saturation) - 1.0);
    // Again in double: 0.51f lies just below 0.51, so a sigma of exactly 0.51f does not start the
    // chroma step on its own.
    if (static_cast<double>(chromaSigma[0]) > 0.51 || static_cast<double>(chromaSigma[1]) > 0.51 || satOff > 1e-6) {
        // 8-bit chroma is centred on 128 and 16-bit chroma on 0. The centre is subtracted first so
        // that the saturation gain scales the distance from grey instead of shifting the hue.
        const int offset = is16 ? 0 : 128;
        // Quarter steps of the saturation, truncated and saturated to 16 bits
        // (0 for one that is not a number, which leaves the gain off anyway).
        const int q = zvp::truncSaturate<short>(4.0f * saturation);
        for (int k = 1; k < 3; ++k) {
            Plane<short> C;
            copyPlaneIn(P3, k, C);
            for (int j = 0; j < C.height; ++j) {
                short* c = C.row(j);
                for (int i = 0; i < C.width; ++i) {
                    int v = c[i] - offset;
                    // A saturation of 1.3 gives q = 5, a real gain of 1.25, so a chroma of 40
                    // becomes 40 * 5 / 4 = 50. A saturation of 1.2 gives q = 4 and leaves the
                    // values as they were.
                    if (satOff > 0.001)
                        v = zvp::scaledResult<short>(static_cast<std::int64_t>(v) * q, 2);
                    c[i] = static_cast<short>(v);
                }
            }
            shrinkDetail_16s_C1(C, chromaSigma, shrinkGain, shrinkThreshold, shrinkLinear);
            // The centre goes back on after the filter, saturating so that a value near 32767 does
            // not wrap when 128 is added.
            for (int j = 0; j < C.height; ++j) {
                short* c = C.row(j);
                for (int i = 0; i < C.width; ++i)
                    c[i] = zvp::saturate<short>(c[i] + offset);
            }
            copyPlaneOut(C, P3, k);
        }
    }
    return result;
}

int filterColour(PlaneSet3<short>& P3, int medianType, const float sigma[2], int orientations, int useBlend,
                 const float* gains, float noise, float gain, float blend, float floor, float boost)
{
    // The three-plane filters take noise and k per plane, so the single noise value is repeated
    // for all three.
    const float noise3[3] = {noise, noise, noise}, k3[3] = {3.0f, 3.0f, 3.0f};
    const int result =
        useBlend ? zywledge_16s_P3IR(P3, sigma, medianType, noise3, k3, gains, orientations, gain, blend, floor)
                 : zywledgeClip_16s_P3IR(P3, sigma, medianType, noise3, k3, orientations, gain, floor);
    if (static_cast<double>(boost) > 1.1)
        for (int k = 0; k < 3; ++k)
            enhancePlane(P3.plane[k], P3.step, P3.width, P3.height, sigma, boost);
    return result;
}

}  // namespace

int edgeDenoiseRoi_C3(int is16, void* frame, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float sigma[2], int orientations, int flags, const float chromaSigma[2],
                      int useBlend, const float* gains, float noise, float gain, float blend, float floor,
                      float shrinkGain, float shrinkThreshold, float shrinkLinear, float saturation, float boost)
{
    // In 64 bits: a width near INT_MIN wrapped the differences past the check.
    using Wide = std::int64_t;
    // With width 100 and x = 8, a roiW of 84 leaves exactly 8 columns on the right and passes,
    // while 85 leaves 7 and is refused.
    if (roiW < 0 || roiH < 0 || x < kMargin || y < kMargin || Wide{width} - x - roiW < kMargin ||
        Wide{height} - y - roiH < kMargin)
        return 0;
    // The origin moves back by the margin: for x = 20 the padded block starts at column 12, and
    // its column 8 is frame column 20 again.
    const FrameRegion region{is16, frame, width, x - kMargin, y - kMargin};
    const int pw = roiW + 2 * kMargin, ph = roiH + 2 * kMargin;
    const bool lumaChroma = flags & kLumaChroma;
    PlaneSet3<short> P3(pw, ph);
    // The 16-bit conversion works on a whole interleaved image, so the block is gathered into one
    // first. The 8-bit conversion goes pixel by pixel and needs no such copy.
    if (is16 && lumaChroma) {
        ImageC3<unsigned short> rgb(pw, ph);
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i)
                for (int c = 0; c < 3; ++c)
                    rgb.row(j)[3 * i + c] = static_cast<unsigned short>(region.read(i, j, c));
        convertRGBToYUV_16u16s_C3P3(rgb, P3, Rect{0, 0, pw, ph});
    } else {
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                // Filled, and read below, under the same condition: 8-bit input with luma and
                // chroma requested.
                std::uint8_t yuv[3];
                if (!is16 && lumaChroma)
                    rgbToYuvPixel_8u(region.read(i, j, 0), region.read(i, j, 1), region.read(i, j, 2), yuv);
                for (int c = 0; c < 3; ++c)
                    P3.row(c, j)[i] = static_cast<short>(!is16 && lumaChroma ? yuv[c] : region.read(i, j, c));
            }
    }
    int result = 0;
    if (flags & kFilter)
        result = lumaChroma ? filterLumaChroma(P3, is16, medianType, sigma, orientations, chromaSigma, useBlend,
                                               gains, noise, gain, blend, floor, shrinkGain, shrinkThreshold,
                                               shrinkLinear, saturation, boost)
                            : filterColour(P3, medianType, sigma, orientations, useBlend, gains, noise, gain, blend,
                                           floor, boost);
    // Flag 2 has no effect without flag 1, since colour planes have nothing to convert back.
    const bool keepLumaChroma = lumaChroma && (flags & kKeepLumaChroma);
    // Stays empty unless 16-bit YUV has to become RGB again. The write loop reads it under that
    // same condition.
    ImageC3<unsigned short> rgb16;
    if (is16 && lumaChroma && !keepLumaChroma)
        convertYUVToRGB_16s16u_P3C3(P3, rgb16, Rect{0, 0, pw, ph});
    for (int j = kMargin; j < kMargin + roiH; ++j)
        for (int i = kMargin; i < kMargin + roiW; ++i) {
            int v[3];
            for (int c = 0; c < 3; ++c)
                v[c] = P3.row(c, j)[i];
            if (is16) {
                if (lumaChroma && !keepLumaChroma) {
                    for (int c = 0; c < 3; ++c)
                        v[c] = rgb16.row(j)[3 * i + c];
                } else {
                    if (keepLumaChroma) {
                        // 16-bit chroma is signed around 0, so it is shifted before the clamp:
                        // 1000 becomes 17384, 20000 saturates to 32767, and -20000 becomes -3616
                        // and is then clamped to 0.
                        v[1] = zvp::saturate<short>(v[1] + 16384);
                        v[2] = zvp::saturate<short>(v[2] + 16384);
                    }
                    for (int& s : v)
                        s = std::clamp(s, 0, 32767);
                }
            } else {
                // Filtering can push samples outside a byte. The clamp has to come before the
                // conversion and the narrowing store, otherwise 270 would end up as 14.
                for (int& s : v)
                    s = std::clamp(s, 0, 255);
                // When luma and chroma are kept, nothing is added here, because 8-bit chroma
                // already carries its 128.
                if (lumaChroma && !keepLumaChroma) {
                    std::uint8_t rgb[3];
                    yuvToRgbPixel_8u(v[0], v[1], v[2], rgb);
                    for (int c = 0; c < 3; ++c)
                        v[c] = rgb[c];
                }
            }
            for (int c = 0; c < 3; ++c)
                region.write(i, j, c, v[c]);
        }
    return result;
}

int edgeDenoiseFrame_C3(int is16, void* frame, int width, int height, int x, int y, int roiW, int roiH,
                        int medianType, const float sigma[2], int orientations, int flags,
                        const float chromaSigma[2], int interlaced, int useBlend, const float* gains, float noise,
                        float gain, float blend, float floor, float shrinkGain, float shrinkThreshold,
                        float shrinkLinear, float saturation, float boost)
{
    if (!interlaced)
        return edgeDenoiseRoi_C3(is16, frame, width, height, x, y, roiW, roiH, medianType, sigma, orientations,
                                 flags, chromaSigma, useBlend, gains, noise, gain, blend, floor, shrinkGain,
                                 shrinkThreshold, shrinkLinear, saturation, boost);
    // Field coordinates are half the frame's, rounded down: 481 rows give 240, and y = 17 with
    // roiH = 101 become 8 and 50. The 8-row margin is then checked in field rows, so an interlaced
    // region needs y of at least 16.
    const int fieldRows = height / 2;
    const std::size_t sampleBytes = is16 ? 2 : 1;
    // Negative sizes count as 0; converted to size_t directly they would turn into a huge request.
    const std::size_t bytes = static_cast<std::size_t>(std::max(width, 0)) * std::max(fieldRows, 0) * 3 * sampleBytes;
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failed allocation.
    std::unique_ptr<void, decltype(&std::free)> buffer(std::malloc(std::max<std::size_t>(bytes, 1)), &std::free);
    if (!buffer)
        throw kFieldBufferFailed;
    // Each pass extracts, filters and reinserts one field before the next begins, which is why one
    // buffer is enough. The fields share no rows, so the second pass does not see the first one's
    // output.
    for (int field = 0; field < 2; ++field) {
        if (is16)
            extractField_16s_C3(field, static_cast<const short*>(frame), width, height,
                                static_cast<short*>(buffer.get()));
        else
            extractField_8u_C3(field, static_cast<const std::uint8_t*>(frame), width, height,
                               static_cast<std::uint8_t*>(buffer.get()));
        // The buffer is passed as a complete frame of fieldRows rows. The region function's result
        // is dropped; a field it refuses goes back unchanged.
        edgeDenoiseRoi_C3(is16, buffer.get(), width, fieldRows, x, y / 2, roiW, roiH / 2, medianType, sigma,
                          orientations, flags, chromaSigma, useBlend, gains, noise, gain, blend, floor, shrinkGain,
                          shrinkThreshold, shrinkLinear, saturation, boost);
        if (is16)
            insertField_16s_C3(field, static_cast<short*>(frame), width, height,
                               static_cast<const short*>(buffer.get()));
        else
            insertField_8u_C3(field, static_cast<std::uint8_t*>(frame), width, height,
                              static_cast<const std::uint8_t*>(buffer.get()));
    }
    return 1;
}

}  // namespace kp
