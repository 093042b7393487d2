/*
 * Host buffers of several sample layouts are read into float planes, enhanced, and written back in
 * place. The three-sample entries pack their arguments into a Settings record and pass
 * runFrameEntry a reader and a writer, so only these two know the layout; the RGB entry also
 * converts to YUV before and back after. enhanceFrame_32f_P3 then works on the planes in a fixed
 * order: luma first, chroma alignment last, so that the alignment compares against the enhanced
 * luma and moves chroma already blurred and shifted. The single-channel entry has no chroma and
 * drives EnhEdge directly. No state is kept between calls.
 */
#include "kplib/src/edge_entries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// The comparison is made in double, so the limit is not rounded to float. 0.45f is about
// 0.44999999 and is not above 0.45, while 0.4f is about 0.40000001 and is above 0.4. A NaN is
// above nothing, so it does not switch a step on.
bool above(float v, double limit) { return static_cast<double>(v) > limit; }

// Cb'(x, y) = Cb(clamp(x - dx), clamp(y - dy)): the plane moved by (dx, dy),
// edges replicated.
void shiftPlane(Plane<float>& plane, int dx, int dy)
{
    const int w = plane.width, h = plane.height;
    // The move needs a second plane: in place, a positive shift would read samples that had
    // already been overwritten.
    Plane<float> moved(w, h);
    for (int y = 0; y < h; ++y) {
        // With dy = 2, rows 0, 1 and 2 all read source row 0, and row 5 reads row 3. Columns
        // follow the same rule.
        const float* s = plane.row(clampInt(y - dy, 0, h - 1));
        float* d = moved.row(y);
        for (int x = 0; x < w; ++x)
            d[x] = s[clampInt(x - dx, 0, w - 1)];
    }
    copyPlane_32f(moved, plane);
}

// Rows may run at the same time and in no fixed order, so fn must write only to its own row and
// must not let an exception escape. The call returns once the rows are all done, so consecutive
// calls may depend on each other's results.
template <class Fn>
void forRows(int w, int h, Fn&& fn)
{
#pragma omp parallel for schedule(static) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y)
        fn(y);
}

// The entries' common settings.
struct Settings {
    // The entries fill this record with positional brace lists, so the order of the fields is part
    // of its contract. Swapping two doubles here would still compile and would silently exchange
    // settings.
    double base, epsilon, sigmaX, sigmaY, boost;
    double chromaSigmaX, chromaSigmaY;
    int chromaShiftX, chromaShiftY;
    double guideSigmaX, guideSigmaY, flatThreshold;
    // Left out of the brace lists, so it stays 1 unless an entry assigns it afterwards, as the RGB
    // entry does.
    int reserved = 1;

    // The edge scales are not touched and keep the 1.0 of EdgeEnhanceParams. The enhanced luma
    // therefore keeps its size, which enhanceFrame_32f_P3 insists on. Epsilon is assigned straight
    // to the field, without the 1e-5 floor of EnhEdge's constructor.
    void configure(EdgeEnhanceParams& p) const
    {
        p.edge.base = static_cast<float>(base);
        p.edge.epsilon = static_cast<float>(epsilon);  // as given: callers pass a positive value
        p.edge.sigmaX = static_cast<float>(sigmaX);
        p.edge.sigmaY = static_cast<float>(sigmaY);
        p.edge.boost = static_cast<float>(boost);
        p.chromaSigmaX = static_cast<float>(chromaSigmaX);
        p.chromaSigmaY = static_cast<float>(chromaSigmaY);
        p.chromaShiftX = chromaShiftX;
        p.chromaShiftY = chromaShiftY;
        p.guideSigmaX = static_cast<float>(guideSigmaX);
        p.guideSigmaY = static_cast<float>(guideSigmaY);
        p.flatThreshold = static_cast<float>(flatThreshold);
        p.reserved = reserved;
    }
};

// The frame road of the entries: read(x, y, k) -> float fills three planes
// (inside a replicated margin of `pad` pixels), the frame is enhanced, and
// write(x, y, k, value) gives the result back. Everything is allocated and
// computed before the first write.
template <class Read, class Write>
int runFrameEntry(int w, int h, int pad, const Settings& s, Read read, Write write)
{
    Plane<float> planes[3];
    for (Plane<float>& p : planes)
        p.alloc(sideWithMargins(w, 2 * pad), sideWithMargins(h, 2 * pad));
    // read is called from several threads at once when the frame is large, and so is write further
    // down; both may touch only the pixel they are given.
    forRows(w, h, [&](int y) {
        for (int k = 0; k < 3; ++k) {
            // The pointer is moved past the left margin, so x = 0 is the first image pixel. The
            // write loop uses the same offset.
            float* row = planes[k].row(y + pad) + pad;
            for (int x = 0; x < w; ++x)
                row[x] = read(x, y, k);
        }
    });
    // The filters do not fully treat pixels near a plane's edge: the smoothing keeps a three-pixel
    // frame of its input, and the alignment skips up to 6 pixels. With a pad of 8 those bands lie
    // in the margin, which is not written back. With a pad of 0 they lie in the image itself.
    if (pad > 0)
        for (Plane<float>& p : planes)
            replicatePlaneBorder_32f_C1(p, pad, pad, pad, pad);
    EdgeEnhanceParams params;
    s.configure(params);
    enhanceFrame_32f_P3(params, planes[0], planes[1], planes[2]);
    forRows(w, h, [&](int y) {
        for (int k = 0; k < 3; ++k) {
            const float* row = planes[k].row(y + pad) + pad;
            for (int x = 0; x < w; ++x)
                write(x, y, k, row[x]);
        }
    });
    return 1;
}

// rowStride and pixelBytes count bytes, whatever T is. The factors are widened before multiplying
// because a product such as row 50000 times stride 60000 does not fit in an int.
template <class T>
T* pixelAt(void* data, int rowStride, int x, int y, int pixelBytes)
{
    return reinterpret_cast<T*>(static_cast<char*>(data) + std::ptrdiff_t(y) * rowStride + std::ptrdiff_t(x) * pixelBytes);
}

// Host 16-bit samples are unsigned 0 .. 32768.
constexpr float kScale15 = 1.0f / 32768.0f;
// A power of two, so scaling by it and later by 65536 adds no rounding for ordinary samples.
constexpr float kScale16 = 1.0f / 65536.0f;
constexpr float kScale255 = 1.0f / 255.0f;

std::uint8_t writeNearest8u(float v) { return zvp::cvt32f8u(v); }
unsigned short writeHost16u(float v)
{
    // The cap is needed because an unsigned short could hold values up to 65535, so saturating to
    // the type alone would let samples above 32768 through. A NaN fails the comparison and goes on
    // to the conversion.
    const float clipped = v > 32768.0f ? 32768.0f : v;
    return zvp::cvt32f16u(clipped);
}

// The search radius of a guide sigma: trunc(sigma + 0.4), at most 6. Clamped
// to 0 .. 6 before the conversion: a negative radius would walk the region
// outside the planes, and a huge or NaN sigma has no int value.
int alignmentRadius(float sigma)
{
    // A sigma of 0.5 gives 0.9 and so radius 0; 1.7 gives 2.1 and so radius 2. A NaN fails both
    // comparisons and ends as 0.
    const double r = static_cast<double>(sigma) + 0.4;
    return r >= 6.0 ? 6 : (r > 0.0 ? static_cast<int>(r) : 0);
}

bool sameSize(const Plane<float>& a, const Plane<float>& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

// The outputs must be other planes than cb and cr, since the search reads neighbouring chroma
// after it has begun writing results.
int alignChromaToLuma_32f(const float params[3], const Plane<float>& y, const Plane<float>& cb,
                          const Plane<float>& cr, Plane<float>& outCb, Plane<float>& outCr)
{
    const float sx = params[0], sy = params[1], threshold = params[2];
    const int w = y.width, h = y.height;
    if (!sameSize(y, cb) || !sameSize(y, cr))
        return 0;
    // The blurred luma and its deviation from the luma.
    Plane<float> guide;
    copyPlane_32f(y, guide);
    gauss7Filter_32f(guide, sx, sy);
    // These copies are the final answer for the border band the search never visits, and for a
    // plane too small to have a search region.
    copyPlane_32f(cb, outCb);
    copyPlane_32f(cr, outCr);

    const int rx = alignmentRadius(sx);
    const int ry = alignmentRadius(sy);
    // Planes of no pixels (a width near INT_MIN too) leave no region.
    if (w <= 2 * rx || h <= 2 * ry)
        return 1;
    // With w = 10 and rx = 2 the region is 6 wide, columns 2 to 7, so offsets of -2 to 2 read
    // columns 0 to 9 and never leave the plane.
    const int rw = w - 2 * rx, rh = h - 2 * ry;
    const float spread = static_cast<float>(rx + ry);
    // For each pixel of the region: the best weighted distance so far. Offsets
    // run in scan order, and only a strictly smaller distance replaces, so
    // ties keep the first offset.
    Plane<float> best(rw, rh);
    setPlane_32f(1e9f, best);
    // Offsets run one after another and only the rows inside are shared out. Running offsets in
    // parallel would make them race on best and would lose the rule for ties.
    for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
            const float away = static_cast<float>(std::abs(dx) + std::abs(dy));
            // With rx = 2 and ry = 1 the spread is 3: the centre weighs 1.0, offset (1, 0) weighs
            // 1.1 and a corner 1.3. Radii of 0 leave only the centre, and the test avoids dividing
            // by 0.
            const float penalty = spread > 0 ? static_cast<float>(1.0 + 0.3 * away / spread) : 1.0f;
            forRows(rw, rh, [&](int r) {
                const int yy = r + ry;
                // The blurred luma and the chroma are read at the offset position, the pixel's own
                // luma at the centre.
                const float* g = guide.row(yy + dy) + rx + dx;
                const float* l = y.row(yy) + rx;
                const float* scb = cb.row(yy + dy) + rx + dx;
                const float* scr = cr.row(yy + dy) + rx + dx;
                float* b = best.row(r);
                float* ocb = outCb.row(yy) + rx;
                float* ocr = outCr.row(yy) + rx;
#pragma omp simd
                for (int x = 0; x < rw; ++x) {
                    const float d = std::fabs(g[x] - l[x]) * penalty;
                    // The decision is stored before best changes, so both chroma samples follow
                    // the same choice. A NaN distance is never closer and leaves the earlier
                    // result in place.
                    const bool closer = d < b[x];
                    b[x] = closer ? d : b[x];
                    ocb[x] = closer ? scb[x] : ocb[x];
                    ocr[x] = closer ? scr[x] : ocr[x];
                }
            });
        }
    // Flat luma keeps its own chroma.
    forRows(rw, rh, [&](int r) {
        const int yy = r + ry;
        const float* g = guide.row(yy) + rx;
        const float* l = y.row(yy) + rx;
        const float* scb = cb.row(yy) + rx;
        const float* scr = cr.row(yy) + rx;
        float* ocb = outCb.row(yy) + rx;
        float* ocr = outCr.row(yy) + rx;
#pragma omp simd
        for (int x = 0; x < rw; ++x) {
            // This has to follow the search, because it overwrites what the search chose. It uses
            // the plain deviation at the pixel itself, without the weight. A threshold of 0 makes
            // no pixel flat.
            const bool flat = std::fabs(g[x] - l[x]) < threshold;
            ocb[x] = flat ? scb[x] : ocb[x];
            ocr[x] = flat ? scr[x] : ocr[x];
        }
    });
    return 1;
}

int enhanceFrame_32f_P3(EdgeEnhanceParams& p, Plane<float>& y, Plane<float>& cb, Plane<float>& cr)
{
    // Checked before any step, so a refusal here changes nothing; the alignment below relies on it
    // too.
    if (!sameSize(y, cb) || !sameSize(y, cr))
        return 0;
    const EnhEdge& e = p.edge;
    if (e.base > 1.0f || e.boost > 1.0f || above(e.sigmaX, 0.45) || above(e.sigmaY, 0.45)) {
        Plane<float> enhanced;
        // An enhancer that refuses the plane, or resizes it away from its
        // chroma, would leave the frame's planes at odd sizes.
        if (p.edge.process(y, enhanced) != 1 || !sameSize(enhanced, y))
            return 0;
        // The luma was enhanced into a separate plane, so y is replaced only once the result has
        // been accepted.
        copyPlane_32f(enhanced, y);
    }
    // One sigma over the limit is enough to start the blur, which is then given both.
    if (above(p.chromaSigmaX, 0.4) || above(p.chromaSigmaY, 0.4)) {
        gauss7Filter_32f(cb, p.chromaSigmaX, p.chromaSigmaY);
        gauss7Filter_32f(cr, p.chromaSigmaX, p.chromaSigmaY);
    }
    if (p.chromaShiftX != 0 || p.chromaShiftY != 0) {
        // The clamped values go back into p, so a shift of 12 is applied as 7 and the caller then
        // finds 7 there.
        p.chromaShiftX = clampInt(p.chromaShiftX, -7, 7);
        p.chromaShiftY = clampInt(p.chromaShiftY, -7, 7);
        shiftPlane(cb, p.chromaShiftX, p.chromaShiftY);
        shiftPlane(cr, p.chromaShiftX, p.chromaShiftY);
    }
    if (above(p.guideSigmaX, 0.4) || above(p.guideSigmaY, 0.4)) {
        float settings[3];
        p.alignmentSettings(settings);
        Plane<float> alignedCb, alignedCr;
        alignChromaToLuma_32f(settings, y, cb, cr, alignedCb, alignedCr);
        copyPlane_32f(alignedCb, cb);
        copyPlane_32f(alignedCr, cr);
    }
    return 1;
}

int enhanceEdgesChannel(int depth, void* data, int channels, int rowBytes, int width, int height, double base,
                        double epsilon, double sigmaX, double sigmaY, double boost)
{
    if ((depth != 0 && depth != 1) || (channels != 1 && channels != 3 && channels != 4))
        return 0;
    // Wide enough to hold the one-pixel frame of the local extremes and the three-pixel frame of
    // the smoothing.
    const int pad = 8;
    const int sampleBytes = depth == 0 ? 1 : 2;
    Plane<float> in(sideWithMargins(width, 2 * pad), sideWithMargins(height, 2 * pad)), out;
    forRows(width, height, [&](int y) {
        float* row = in.row(y + pad) + pad;
        for (int x = 0; x < width; ++x) {
            if (depth == 0)
                row[x] = *pixelAt<std::uint8_t>(data, rowBytes, x, y, channels) * kScale255;
            else
                row[x] = *pixelAt<unsigned short>(data, rowBytes, x, y, channels * sampleBytes) * kScale15;
        }
    });
    replicatePlaneBorder_32f_C1(in, pad, pad, pad, pad);
    // The constructor raises an epsilon below 1e-5 to 1e-5. It takes no base or boost, so they are
    // set afterwards. EnhEdge runs whatever the settings are; with base 1 and boost 0 its result
    // is detail plus smooth, which is the input again.
    EnhEdge edge(static_cast<float>(sigmaX), static_cast<float>(sigmaY), static_cast<float>(epsilon), 1.0, 1.0);
    edge.base = static_cast<float>(base);
    edge.boost = static_cast<float>(boost);
    edge.process(in, out);
    forRows(width, height, [&](int y) {
        const float* row = out.row(y + pad) + pad;
        for (int x = 0; x < width; ++x) {
            if (depth == 0)
                *pixelAt<std::uint8_t>(data, rowBytes, x, y, channels) = writeNearest8u(row[x] * 255.0f);
            else
                *pixelAt<unsigned short>(data, rowBytes, x, y, channels * sampleBytes) = writeHost16u(row[x] * 32768.0f);
        }
    });
    return 1;
}

int enhanceEdges_8u(std::uint8_t* data, int pixelStride, int rowStride, int width, int height, double base,
                    double epsilon, double sigmaX, double sigmaY, double boost, double chromaSigmaX,
                    double chromaSigmaY, int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                    double flatThreshold)
{
    const Settings s{base, epsilon, sigmaX, sigmaY, boost, chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY,
                     guideSigmaX, guideSigmaY, flatThreshold};
    // The product of the two scales is slightly below 1: a sample of 200 comes back as about
    // 199.99999, which rounds to 200 but would truncate to 199.
    constexpr float kRead = 0.0039200312f;  // 1 / 255.1
    constexpr float kWrite = 255.1f;
    // Written back to nearest: truncation would lose a step on values whose
    // scale pair lands just below the integer.
    return runFrameEntry(
        width, height, 0, s,
        [&](int x, int y, int k) { return pixelAt<std::uint8_t>(data, rowStride, x, y, pixelStride)[k] * kRead; },
        [&](int x, int y, int k, float v) {
            pixelAt<std::uint8_t>(data, rowStride, x, y, pixelStride)[k] = writeNearest8u(v * kWrite);
        });
}

int enhanceEdges_64s_C3(long long* data, int rowStride, int width, int height, double base, double epsilon,
                        double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                        int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                        double flatThreshold)
{
    const Settings s{base, epsilon, sigmaX, sigmaY, boost, chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY,
                     guideSigmaX, guideSigmaY, flatThreshold};
    return runFrameEntry(
        width, height, 8, s,
        [&](int x, int y, int k) {
            // A pixel is three 8-byte samples, hence 24 bytes. Integers up to 2^24 in magnitude
            // are exact in float, so truncating on the way back loses nothing when no step changes
            // them.
            return static_cast<float>(pixelAt<long long>(data, rowStride, x, y, 24)[k]) * kScale16;
        },
        [&](int x, int y, int k, float v) {
            // Samples near the 64-bit limits come back beyond them in float.
            pixelAt<long long>(data, rowStride, x, y, 24)[k] = zvp::truncSaturate<long long>(v * 65536.0f);
        });
}

int enhanceEdges_AC4(int depth, void* data, int rowStride, int width, int height, double base, double epsilon,
                     double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                     int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                     double flatThreshold)
{
    if (depth != 0 && depth != 1)
        return 0;
    const Settings s{base, epsilon, sigmaX, sigmaY, boost, chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY,
                     guideSigmaX, guideSigmaY, flatThreshold};
    if (depth == 0) {
        // The reciprocal of the read scale itself, so that the two cancel as closely as float
        // allows.
        const float inverse = 1.0f / kScale255;
        return runFrameEntry(
            width, height, 8, s,
            [&](int x, int y, int k) { return pixelAt<std::uint8_t>(data, rowStride, x, y, 4)[k + 1] * kScale255; },
            [&](int x, int y, int k, float v) {
                // k + 1 maps the planes to samples 1 to 3, so sample 0 is neither read nor
                // written.
                pixelAt<std::uint8_t>(data, rowStride, x, y, 4)[k + 1] = writeNearest8u(v * inverse);
            });
    }
    return runFrameEntry(
        width, height, 8, s,
        [&](int x, int y, int k) { return pixelAt<unsigned short>(data, rowStride, x, y, 8)[k + 1] * kScale15; },
        [&](int x, int y, int k, float v) {
            pixelAt<unsigned short>(data, rowStride, x, y, 8)[k + 1] = writeHost16u(v * 32768.0f);
        });
}

int enhanceEdges_16u_C3(short* data, int rowStride, int width, int height, double base, double epsilon,
                        double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                        int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                        double flatThreshold)
{
    const Settings s{base, epsilon, sigmaX, sigmaY, boost, chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY,
                     guideSigmaX, guideSigmaY, flatThreshold};
    // Samples are signed: the 16-bit zoom hands over analogue YUV, whose
    // chroma is centred on 0. Results are kept within +-32767; a result that
    // is not a number (an epsilon of 0 on flat luma divides 0 by 0) is 0.
    return runFrameEntry(
        width, height, 0, s,
        [&](int x, int y, int k) { return static_cast<float>(pixelAt<short>(data, rowStride, x, y, 6)[k]) * kScale16; },
        [&](int x, int y, int k, float v) {
            // A chroma sample of -8192 is read as -0.125 and returns here as -8192. A NaN fails
            // both range tests and reaches the conversion.
            const float scaled = v * 65536.0f;
            pixelAt<short>(data, rowStride, x, y, 6)[k] =
                zvp::truncSaturate<short>(scaled > 32767.0f ? 32767.0f : (scaled < -32767.0f ? -32767.0f : scaled));
        });
}

int enhanceEdgesRGB_C3(int is16, void* data, int rowStride, int width, int height, double base, double epsilon,
                       double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                       int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                       double flatThreshold, int reserved)
{
    Settings s{base, epsilon, sigmaX, sigmaY, boost, chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY,
               guideSigmaX, guideSigmaY, flatThreshold};
    s.reserved = reserved;
    const int pixelBytes = is16 ? 6 : 3;
    ImageC3<float> rgb(width, height);
    forRows(width, height, [&](int y) {
        float* row = rgb.row(y);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                if (is16) {
                    const unsigned short v = pixelAt<unsigned short>(data, rowStride, x, y, pixelBytes)[k];
                    // Input above 32767 is capped to match the range written back, so 40000 is
                    // read as 32767.
                    row[3 * x + k] = static_cast<float>(v > 32767 ? 32767 : v) * kScale15;
                } else {
                    // The 8-bit scale is 1/256, which float holds exactly; 255 becomes 0.99609375,
                    // and the write multiplies by 256.
                    row[3 * x + k] = pixelAt<std::uint8_t>(data, rowStride, x, y, pixelBytes)[k] * (1.0f / 256.0f);
                }
            }
    });
    PlaneSet3<float> yuv(width, height);
    const Rect whole{0, 0, width, height};
    convertRGBToYUV_32f_C3P3(rgb, yuv, whole);
    // The YUV round trip is not exact in float: results go back to nearest so
    // that a frame with every step off comes back unchanged.
    const int done = runFrameEntry(
        width, height, 0, s, [&](int x, int y, int k) { return yuv.row(k, y)[x]; },
        [&](int x, int y, int k, float v) { yuv.row(k, y)[x] = v; });
    convertYUVToRGB_32f_P3C3(yuv, rgb, whole);
    forRows(width, height, [&](int y) {
        const float* row = rgb.row(y);
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                if (is16)  // the clamp lets a NaN through; the saturating conversion makes it 0
                    pixelAt<unsigned short>(data, rowStride, x, y, pixelBytes)[k] = zvp::truncSaturate<unsigned short>(
                        std::clamp(zvp::nearestEven(row[3 * x + k] * 32768.0f), 0.0f, 32767.0f));
                else
                    pixelAt<std::uint8_t>(data, rowStride, x, y, pixelBytes)[k] =
                        writeNearest8u(row[3 * x + k] * 256.0f);
            }
    });
    return done;
}

}  // namespace kp
