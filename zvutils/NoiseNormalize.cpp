/*
 * Builds per-channel table pairs that even out noise strength, and moves RGB pixels through them
 * into three planes and back. setup() samples modelNoise() at every level above 0, accumulates the
 * reciprocals into the forward table and then inverts that table in one walk; until it runs, both
 * tables are the identity. Each public conversion picks a host sample type and a template, whose
 * per-pixel lambda is run by hostToPlanes or planesToHost, the two places that deal with
 * placement. Conversions only read the tables, while setup() rewrites them in place, so it must
 * not overlap a conversion using the same object. A round trip needs the same tables and image
 * size both ways.
 */
#include "zvutils/NoiseNormalize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "platform/zvp_round.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvhostregion.h"

namespace {

// Also the largest value a short holds, so every table value fits its entry and no index may
// exceed it.
constexpr int kTop = CNoiseNormalize::kLevels - 1;  // 32767
constexpr double kSqrtHalf = 0.7071067811865476;

// Host sample types: how a sample indexes a table and how a table value is
// stored back.
struct Host8 {
    using Sample = unsigned char;
    // 255 maps to 32640, so the top 127 table entries are not reached from 8-bit input; store()
    // drops the seven low bits, which brings both 32640 and 32767 back to 255.
    static int index(Sample v) { return v << 7; }
    static Sample store(int tableValue) { return static_cast<Sample>(tableValue >> 7); }
    static constexpr float kFromTable = 1.0f / 128.0f;
    static constexpr float kMax = 255.0f;
};

struct Host16 {
    using Sample = std::uint16_t;  // 0..32768; 32768 is the host's white
    // Without the limit a white of 32768 would index one past the last entry. It returns as 32767
    // at most, since store() writes table values unchanged.
    static int index(Sample v) { return std::min<int>(v, kTop); }
    static Sample store(int tableValue) { return static_cast<Sample>(tableValue); }
    static constexpr float kFromTable = 1.0f;
    static constexpr float kMax = 32767.0f;
};

// Fills each plane's region outside the placed image by edge replication.
void replicateOutside(GIMG<short>* const planes[3], const HostRegion& r)
{
    // The placed region and its offsets come from the first plane alone, so these margins fit the
    // other two only because all three share one region size.
    const int right = planes[0]->roiWidth - r.width - r.left;
    const int bottom = planes[0]->roiHeight - r.height - r.top;
    for (int c = 0; c < 3; ++c)
        replicateBorder_16s(planes[c], r.left, r.top, right, bottom);
}

// Calls convert(host pixel, plane row pointers at the pixel) for every placed
// pixel, then replicates the margins. A host image of no pixels places
// nothing for the margins to repeat: the planes are left as they were and the
// result is false, unless their region is empty too.
template <class Sample, class ConvertFn>
bool hostToPlanes(const Sample* host, int rowBytes, int width, int height, GIMG<short>* const planes[3],
                  ConvertFn&& convert)
{
    const HostRegion r = centredHostRegion(planes[0], width, height);
    if (r.width == 0 || r.height == 0)
        return planes[0]->roiWidth <= 0 || planes[0]->roiHeight <= 0;
    forEachHostRow(r, host, rowBytes, [&](const Sample* s, int py) {
        short* p0 = planes[0]->roiRow(py) + r.left;
        short* p1 = planes[1]->roiRow(py) + r.left;
        short* p2 = planes[2]->roiRow(py) + r.left;
        for (int x = 0; x < r.width; ++x)
            convert(rgbPixel(s, x), p0[x], p1[x], p2[x]);
    });
    // Must follow the row loop: the margins are copied from edge pixels that the loop has just
    // written.
    replicateOutside(planes, r);
    return true;
}

// Hands store() the three plane values, the host pixel and the pixel's plane coordinates. The
// coordinates include the centring offset, so a mask laid over the planes can be indexed with them
// directly. Host pixels outside the placed region are not visited.
template <class Sample, class StoreFn>
void planesToHost(GIMG<short>* const planes[3], Sample* host, int rowBytes, int width, int height, StoreFn&& store)
{
    const HostRegion r = centredHostRegion(planes[0], width, height);
    forEachHostRow(r, host, rowBytes, [&](Sample* d, int py) {
        const short* p0 = planes[0]->roiRow(py) + r.left;
        const short* p1 = planes[1]->roiRow(py) + r.left;
        const short* p2 = planes[2]->roiRow(py) + r.left;
        for (int x = 0; x < r.width; ++x)
            store(p0[x], p1[x], p2[x], rgbPixel(d, x), r.left + x, py);
    });
}

// An integer sum clamped into the table.
inline int tableIndex(int v) { return std::clamp(v, 0, kTop); }

// A float clamped into the table, truncated.
inline int tableIndex(float v) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(kTop))); }

// The lambda copies raw table pointers, so the tables must not be resized while rows are being
// converted.
template <class H>
bool rgbToYuv(const typename H::Sample* rgb, int rowBytes, int width, int height, GIMG<short>* const yuv[3],
              const CNoiseNormalize* const tables[3])
{
    const short* tr = tables[0]->forwardLut.data();
    const short* tg = tables[1]->forwardLut.data();
    const short* tb = tables[2]->forwardLut.data();
    return hostToPlanes(rgb, rowBytes, width, height, yuv,
                        [=](const typename H::Sample* px, short& y, short& u, short& v) {
                            const float r = tr[H::index(px[0])];
                            const float g = tg[H::index(px[1])];
                            const float b = tb[H::index(px[2])];
                            // The weights add up to 1, so equal mapped channels give that same
                            // luma and differences near zero. Pure blue at 32767 gives luma 3735
                            // and u = (32767 - 3735.4) * 0.492, stored as 14283; v peaks near
                            // 20144 for pure red, so both differences fit a short.
                            const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
                            y = zvp::truncSaturate<short>(luma);
                            u = zvp::truncSaturate<short>((b - luma) * 0.492f);
                            v = zvp::truncSaturate<short>((r - luma) * 0.877f);
                        });
}

template <class H>
void yuvToRgb(GIMG<short>* const yuv[3], typename H::Sample* rgb, int rowBytes, int width, int height,
              const CNoiseNormalize* const tables[3])
{
    const short* ir = tables[0]->inverseLut.data();
    const short* ig = tables[1]->inverseLut.data();
    const short* ib = tables[2]->inverseLut.data();
    planesToHost(yuv, rgb, rowBytes, width, height,
                 [=](short y, short u, short v, typename H::Sample* px, int, int) {
                     const float fy = y, fu = u, fv = v;
                     // Undoes the forward matrix with rounded coefficients: 1.14 is about 1 /
                     // 0.877 and 2.032 about 1 / 0.492. Green follows from the luma weights, for
                     // instance 0.299 / 0.587 * 1.14 is about 0.581.
                     const float r = fy + 1.14f * fv;
                     const float g = fy - 0.581f * fv - 0.394f * fu;
                     const float b = fy + 2.032f * fu;
                     // Plane values changed between the two conversions can combine to less than 0
                     // or more than 32767, so each sum is clamped before it indexes the inverse
                     // table.
                     px[0] = H::store(ir[tableIndex(r)]);
                     px[1] = H::store(ig[tableIndex(g)]);
                     px[2] = H::store(ib[tableIndex(b)]);
                 });
}

template <class H>
bool rgbToGDbDr(const typename H::Sample* rgb, int rowBytes, int width, int height, GIMG<short>* const planes[3],
                const CNoiseNormalize* table)
{
    const short* t = table->forwardLut.data();
    return hostToPlanes(rgb, rowBytes, width, height, planes,
                        [=](const typename H::Sample* px, short& g, short& db, short& dr) {
                            // All three channels go through one table, so a neutral pixel has both
                            // differences exactly 0. Differences of two values in 0..32767 stay
                            // within -32767..32767 and fit a short.
                            const short gf = t[H::index(px[1])];
                            g = gf;
                            db = static_cast<short>(t[H::index(px[2])] - gf);
                            dr = static_cast<short>(t[H::index(px[0])] - gf);
                        });
}

template <class H>
void gDbDrToRgb(GIMG<short>* const planes[3], typename H::Sample* rgb, int rowBytes, int width, int height,
                float colourKeep, const CNoiseNormalize* table, const GIMG<unsigned char>* mask)
{
    const short* inv = table->inverseLut.data();
    if (!mask) {
        planesToHost(planes, rgb, rowBytes, width, height,
                     [=](short g, short db, short dr, typename H::Sample* px, int, int) {
                         // The sum of two shorts is an int, so it cannot wrap before the integer
                         // clamp.
                         px[0] = H::store(inv[tableIndex(g + dr)]);
                         // A short cannot exceed the last index, so green needs only the lower
                         // limit.
                         px[1] = H::store(inv[std::max<int>(g, 0)]);
                         px[2] = H::store(inv[tableIndex(g + db)]);
                     });
        return;
    }
    planesToHost(planes, rgb, rowBytes, width, height,
                 [=](short g, short db, short dr, typename H::Sample* px, int x, int y) {
                     const float a = mask->roiRow(y)[x] / 255.0f;
                     const float z = colourKeep * a;
                     const float fg = g;
                     // Scales table values to host units but keeps the fraction that store() would
                     // drop, so the blend is truncated once, at the end.
                     const float gn = inv[tableIndex(fg)] * H::kFromTable;
                     const float bn = inv[tableIndex(fg + db)] * H::kFromTable;
                     const float rn = inv[tableIndex(fg + dr)] * H::kFromTable;
                     // The unprocessed pixel has to be read before the writes below, which go to
                     // the same memory.
                     const float oR = px[0], oG = px[1], oB = px[2];
                     const float outG = oG * a + (1.0f - a) * gn;
                     // Red is the blended green plus a blended red-green difference, so colour and
                     // brightness can be kept in different amounts. With a = 0.2, colourKeep =
                     // 0.5, original R, G = 200, 100 and processed R, G = 120, 110: z = 0.1, outG
                     // = 20 + 88 = 108, outR = 10 + 108 + 9 = 127. At a = 0 the result is the
                     // processed pixel.
                     const float outR = z * (oR - oG) + outG + (1.0f - z) * (rn - gn);
                     const float outB = (oB - oG) * z + (bn - gn) * (1.0f - z) + outG;
                     // A colourKeep that is infinite or not a number gives NaN
                     // here (inf * 0), which the clamp passes on: it becomes 0.
                     auto finish = [](float v) {
                         // The upper limit matters for 8-bit output too: a table value of 32767
                         // scales to 255.99.
                         return zvp::truncSaturate<typename H::Sample>(std::clamp(v, 0.0f, H::kMax));
                     };
                     px[0] = finish(outR);
                     px[1] = finish(outG);
                     px[2] = finish(outB);
                 });
}

}  // namespace

CNoiseNormalize::CNoiseNormalize() : forwardLut(kLevels), inverseLut(kLevels)
{
    for (int i = 0; i < kLevels; ++i)
        forwardLut[i] = inverseLut[i] = static_cast<short>(i);
}

// The deviation runs linearly in sqrt(x) from noiseLow at 0 through noiseMid at 0.5 to noiseHigh
// at 1, so both branches meet at x = 0.5. With low 0.01 and mid 0.03, x = 0.25 gives 0.01 + 0.5 *
// 0.0283 = 0.0241 before the corrections. The final lower limit keeps the result positive, which
// setup() relies on when it divides by it.
float CNoiseNormalize::modelNoise(float x) const
{
    const float slopeLow = static_cast<float>((static_cast<double>(noiseMid) - noiseLow) / kSqrtHalf);
    const float slopeHigh = static_cast<float>((static_cast<double>(noiseHigh) - noiseMid) / (1.0 - kSqrtHalf));
    const double r = std::sqrt(static_cast<double>(x));
    float sigma = x < 0.5f ? static_cast<float>(noiseLow + r * slopeLow)
                           : static_cast<float>(noiseMid + (r - kSqrtHalf) * slopeHigh);
    // Keeps ks above zero for ordinary positive clipping factors, even where the interpolated
    // noise is 0. A factor of 0 makes ks 0, and both comparisons below then fail for x in (0, 1],
    // leaving sigma uncorrected.
    sigma = std::max(sigma, 1e-11f);
    // Clipping at black and white squeezes the noise there: within k sigma of
    // either end the deviation follows a square root of the distance.
    float ks = clipScale * sigma;
    // With a factor of 1, sigma 0.08 and x = 0.02, the ratio is 0.25 and sigma becomes 0.08 * 0.5
    // = 0.04.
    if (x / ks < 1.0f)
        sigma = ks * static_cast<float>(std::sqrt(static_cast<double>(x / ks)));
    // Recomputed because the black-end correction may have changed sigma; the white end works from
    // the corrected value.
    ks = clipScale * sigma;
    if ((1.0f - x) / ks < 1.0f)
        sigma = ks * static_cast<float>(std::sqrt(static_cast<double>((1.0f - x) / ks)));
    // NaN (a negative clipping factor) takes the lower limit.
    return sigma > 0.1f ? 0.1f : (sigma >= 0.01f ? sigma : 0.01f);
}

float CNoiseNormalize::setup(float low, float mid, float high, float clip)
{
    noiseLow = std::max(low, 0.0f);
    noiseMid = std::max(mid, 0.0f);
    noiseHigh = std::max(high, 0.0f);
    clipScale = clip;
    // Checked after the negatives became 0, so negative inputs also lead here. Both tables are
    // rewritten, since an earlier setup() may have left others in them.
    if (noiseLow < 1e-6f && noiseMid < 1e-6f && noiseHigh < 1e-6f) {
        for (int i = 0; i < kLevels; ++i)
            forwardLut[i] = inverseLut[i] = static_cast<short>(i);
        noiseLevel = noiseMid;
        return noiseLevel;
    }

    // Model deviation at every level; the normalising scale grows as 1 / c.
    // The sum runs over fixed chunks added in order, so the tables do not
    // depend on the thread count.
    std::vector<float> model(kLevels);
    constexpr int kChunks = 64;
    // Rounds up so the chunks cover every level: 32830 / 64 gives 512, and the last chunk starts
    // at 32257 and is cut off at 32767.
    constexpr int kChunkLength = (kTop + kChunks - 1) / kChunks;
    double partial[kChunks];
#pragma omp parallel for schedule(static)
    // Each chunk writes its own stretch of model and its own partial entry, so the threads need no
    // locking.
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        // Starts at 1 because modelNoise() requires x above 0; model[0] is not used.
        const int first = 1 + chunk * kChunkLength;
        const int last = std::min(kTop, first + kChunkLength - 1);
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            model[j] = modelNoise(static_cast<float>(j) / static_cast<float>(kTop));
            sum += 1.0 / model[j];
        }
        partial[chunk] = sum;
    }
    double total = 0;
    for (double p : partial)
        total += p;

    // Makes the steps unit / model[j] add up to 32767. A model of 0.02 everywhere gives total =
    // 32767 / 0.02, unit = 0.02 and steps of 1, close to the identity; a level with twice the
    // noise gets half the step.
    const double unit = kTop / total;
    double w = 0;
    for (int j = 1; j <= kTop; ++j) {
        // The running sum stays in double and is truncated only when stored, so fractions carry
        // over to later levels. The limit stops rounding error from pushing it past the last
        // value.
        w = std::min(static_cast<double>(kTop), w + unit / model[j]);
        forwardLut[j] = static_cast<short>(w);
    }
    // Level 0 has no step of its own, so it extends the line through levels 1 and 2: values 3 and
    // 5 give 1, values 3 and 7 give 0 after the limit.
    forwardLut[0] = static_cast<short>(std::max(0, 2 * forwardLut[1] - forwardLut[2]));
    // Rounding may leave the sum just under 32767, which would truncate to 32766. The exact end
    // value also guarantees that the inverse walk below finds a level above every v.
    forwardLut[kTop] = static_cast<short>(kTop);

    // The mid-grey noise (0.4 .. 0.6 of full scale spans 6553.4 levels)
    // measured on the new scale.
    noiseLevel = static_cast<float>(forwardLut[19660] - forwardLut[13106]) * noiseMid / 6553.4f;

    // Inverse by walking the forward table once: D is the first level whose
    // forward value exceeds v; interpolate between D - 1 and D, half up.
    int d = 1;
    for (int v = 1; v < kTop; ++v) {
        // d is never reset, because the forward values do not decrease as v rises; the whole
        // inverse takes one pass.
        while (d < kTop && forwardLut[d] <= v)
            ++d;
        const float f0 = forwardLut[d - 1];
        const float f1 = forwardLut[d];
        // The half turns the later truncation into rounding. If levels 9 and 10 map to 20 and 24,
        // v = 23 stops at d = 10 and gives 9.5 + 0.75 = 10.25, stored as 10. When v lies below
        // forwardLut[0] the position can turn negative, hence the lower limit in the next step.
        const float pos = (static_cast<float>(d) - 0.5f) + (static_cast<float>(v) - f0) / (f1 + 1e-10f - f0);
        inverseLut[v] = static_cast<short>(std::min(static_cast<float>(kTop), std::max(0.0f, pos)));
    }
    // The loop skips both ends, which are pinned so that black and full scale come back exactly.
    inverseLut[0] = 0;
    inverseLut[kTop] = forwardLut[kTop];
    return noiseLevel;
}

int zvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* const yuv[3],
               const CNoiseNormalize* const tables[3])
{
    return rgbToYuv<Host8>(rgb, rowBytes, width, height, yuv, tables) ? 1 : 0;
}

int zvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* const yuv[3],
               const CNoiseNormalize* const tables[3])
{
    // Read as signed, a host white of 32768 would be -32768 and index before the table; the
    // unsigned view lets Host16 clamp it.
    return rgbToYuv<Host16>(reinterpret_cast<const std::uint16_t*>(rgb), rowBytes, width, height, yuv, tables) ? 1 : 0;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], unsigned char* rgb, int rowBytes, int width, int height,
               const CNoiseNormalize* const tables[3])
{
    yuvToRgb<Host8>(yuv, rgb, rowBytes, width, height, tables);
    return 1;
}

int zvYUVToRGB(GIMG<short>* const yuv[3], short* rgb, int rowBytes, int width, int height,
               const CNoiseNormalize* const tables[3])
{
    yuvToRgb<Host16>(yuv, reinterpret_cast<std::uint16_t*>(rgb), rowBytes, width, height, tables);
    return 1;
}

int zvPSRGBToGDbDr(bool sixteenBit, const void* rgb, int rowBytes, int width, int height,
                   GIMG<short>* const planes[3], const CNoiseNormalize* table)
{
    const bool placed =
        sixteenBit ? rgbToGDbDr<Host16>(static_cast<const std::uint16_t*>(rgb), rowBytes, width, height, planes, table)
                   : rgbToGDbDr<Host8>(static_cast<const unsigned char*>(rgb), rowBytes, width, height, planes, table);
    return placed ? 1 : 0;
}

int zvGDbDrToPSRGB(GIMG<short>* const planes[3], bool sixteenBit, void* rgb, int rowBytes, int width, int height,
                   float colourKeep, const CNoiseNormalize* table, const GIMG<unsigned char>* mask)
{
    // The blend reads the mask at plane coordinates, so a smaller one would be read out of bounds.
    // A larger one is accepted and read from its region's origin. The check comes before any host
    // pixel is written.
    if (mask && (mask->roiWidth < planes[0]->roiWidth || mask->roiHeight < planes[0]->roiHeight))
        throw std::invalid_argument("zvGDbDrToPSRGB: the mask does not cover the planes");
    if (sixteenBit)
        gDbDrToRgb<Host16>(planes, static_cast<std::uint16_t*>(rgb), rowBytes, width, height, colourKeep, table,
                           mask);
    else
        gDbDrToRgb<Host8>(planes, static_cast<unsigned char*>(rgb), rowBytes, width, height, colourKeep, table,
                          mask);
    return 1;
}
