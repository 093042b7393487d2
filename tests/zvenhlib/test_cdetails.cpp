#include "zvenhlib/cdetails.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/zvp_alloc.h"

namespace {

constexpr int kM = CDetails::kMargin;

// A host RGB buffer (type 1 or 3) with a row pad, holding a smooth scene with
// an edge and texture.
struct Host {
    int type, w, h, rowBytes;
    std::vector<unsigned char> bytes;
    HostImage record() { return {type, bytes.data(), rowBytes, w, h}; }
    int sample(int x, int y, int c) const
    {
        const unsigned char* p = bytes.data() + std::size_t(y) * rowBytes;
        if (type == 1)
            return p[3 * x + c];
        std::uint16_t v;
        std::memcpy(&v, p + 6 * x + 2 * c, 2);
        return v;
    }
    void set(int x, int y, int c, int v)
    {
        unsigned char* p = bytes.data() + std::size_t(y) * rowBytes;
        if (type == 1) {
            p[3 * x + c] = static_cast<unsigned char>(v);
        } else {
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(p + 6 * x + 2 * c, &s, 2);
        }
    }
};

Host scene(int type, int w, int h, unsigned seed)
{
    const int bpp = type == 1 ? 3 : 6;
    Host img{type, w, h, w * bpp + 10, {}};
    img.bytes.assign(std::size_t(img.rowBytes) * h, 0xA5);
    const int top = type == 1 ? 255 : 32768;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.04, 0.04);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 0.15 + 0.5 * x / w + (x > w / 2 ? 0.2 : 0.0) * (c + 1) / 3 + 0.1 * std::sin(y * 0.3 + c) +
                           noise(rng);
                v = std::min(std::max(v, 0.02), 0.95);
                img.set(x, y, c, int(v * top));
            }
    return img;
}

// The owner's side: six padded planes and the object's settings.
struct Owner {
    CDetails d;
    std::vector<short> storage;
    explicit Owner(int w, int h, short fill = 0x1234)
    {
        const int pw = w + 2 * kM, ph = h + 2 * kM;
        const int stride = pw + 8;
        storage.assign(std::size_t(stride) * ph * CDetails::kPlanes, fill);
        d.width = w;
        d.height = h;
        d.planeStep = stride * 2;
        for (int i = 0; i < CDetails::kPlanes; ++i)
            d.planes[i] = storage.data() + std::size_t(i) * stride * ph;
        for (int i = 0; i < 3; ++i) {
            d.layerBoost[i] = 1.0f;
            d.layerScale[i] = 0.5f;
        }
    }
    short at(int plane, int x, int y) const  // image coordinates
    {
        return *(d.planes[plane] + std::size_t(y + kM) * (d.planeStep / 2) + x + kM);
    }
};

const float kLambda[3] = {0.6f, 1.2f, 2.0f};
const float kAlpha[3] = {1.2f, 1.2f, 1.2f};
const float kOverlap[3] = {0.1f, 0.1f, 0.1f};

struct Calls {
    std::vector<int> done, total;
    int stopAt = -1;  // 1-based call that returns 0
    static int callback(int done, int total, void* user)
    {
        auto* c = static_cast<Calls*>(user);
        c->done.push_back(done);
        c->total.push_back(total);
        return int(c->done.size()) == c->stopAt ? 0 : 1;
    }
};

int decompose(Owner& o, Host& host, Calls* calls = nullptr, int blockSize = 64)
{
    DetailCallbacks cb{nullptr, nullptr, nullptr, calls ? &Calls::callback : nullptr, calls};
    HostImage rec = host.record();
    return o.d.decompose(&cb, &rec, kLambda, kAlpha, blockSize, kOverlap);
}

struct Controls {
    float amount[3] = {0, 0, 0}, power[3] = {0, 0, 0}, colour[3] = {0, 0, 0};
    float brightness = 0, contrast = 0, shadows = 0, highlights = 0, chromaGain = 0, chromaPower = 0, hue = 0;
    float sharpenSigma = 0;
    int sharpenIterations = 0;
};

int recombine(Owner& o, Host& out, DetailRegion region, const Controls& c = {})
{
    HostImage rec = out.record();
    return o.d.procResult(&rec, &region, c.amount, c.power, c.colour, c.brightness, c.contrast, c.shadows,
                          c.highlights, c.chromaGain, c.chromaPower, c.hue, c.sharpenSigma, c.sharpenIterations);
}

// What a neutral recombination can give back: the host sample through the
// forward colour transform, 16-bit planes and the inverse transform, whose
// rounded coefficients are not an exact inverse (about 1e-4 of the value:
// up to several steps at the top of a 16-bit host's range).
int neutralModel(const Host& in, int x, int y, int c)
{
    const double s = in.type == 1 ? 256.0 : 32768.0;
    const double r = float((in.sample(x, y, 0) + 0.49) / s), g = float((in.sample(x, y, 1) + 0.49) / s),
                 b = float((in.sample(x, y, 2) + 0.49) / s);
    auto q = [](double v) { return std::nearbyint(v * 32768.0) / 32768.0; };
    const double Y = q(0.299 * r + 0.587 * g + 0.114 * b);
    const double C1 = q(-0.1306 * r - 0.2564 * g + 0.3871 * b);
    const double C2 = q(0.3729 * r - 0.3122 * g - 0.0606 * b);
    const double out[3] = {Y + 1.88 * C2, Y - 0.4446 * C1 - 0.9576 * C2, Y + 2.289 * C1};
    return int(std::nearbyint(out[c] * s));
}

// The layers add up to the luminance, and the neutral recombination matches
// the colour round trip: within one step for 8-bit hosts; for 16-bit hosts
// the frames' truncating cross-fades can take one plane step off Y and C1,
// which the inverse transform turns into up to 1 + 2.289 host steps.
TEST(Details, NeutralRecombinationReproducesTheInput)
{
    for (int type : {1, 3}) {
        const int w = 150, h = 110;
        Host in = scene(type, w, h, 9);
        Owner o(w, h);
        ASSERT_EQ(decompose(o, in), CDetails::kDone);
        // The luminance, recomputed from the host samples.
        const double scale = type == 1 ? 256.0 : 32768.0;
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5) {
                const double r = (in.sample(x, y, 0) + 0.49) / scale, g = (in.sample(x, y, 1) + 0.49) / scale,
                             b = (in.sample(x, y, 2) + 0.49) / scale;
                const double Y = (0.299 * r + 0.587 * g + 0.114 * b) * 32768.0;
                const int sum = o.at(0, x, y) + o.at(1, x, y) + o.at(2, x, y) + o.at(3, x, y);
                ASSERT_NEAR(sum, Y, 1.0) << x << "," << y;
                ASSERT_GE(o.at(3, x, y), 0);
            }
        Host out = scene(type, w, h, 1);
        std::fill(out.bytes.begin(), out.bytes.end(), 0);
        ASSERT_EQ(recombine(o, out, {0, 0, w, h, 1}), CDetails::kDone);
        int worstModel = 0, worstInput = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    worstModel = std::max(worstModel, std::abs(out.sample(x, y, c) - neutralModel(in, x, y, c)));
                    worstInput = std::max(worstInput, std::abs(out.sample(x, y, c) - in.sample(x, y, c)));
                }
        EXPECT_LE(worstModel, type == 1 ? 1 : 3) << "type " << type;
        if (type == 1) {
            EXPECT_LE(worstInput, 1);
        }
    }
}

// Every sample of the padded planes is computed: what the planes held
// before does not reach the result, margins included.
TEST(Details, DecompositionDoesNotDependOnOldPlaneContent)
{
    const int w = 90, h = 75;  // odd level sizes
    Host in = scene(3, w, h, 12);
    Owner a(w, h, 0), b(w, h, -1);
    ASSERT_EQ(decompose(a, in), CDetails::kDone);
    ASSERT_EQ(decompose(b, in), CDetails::kDone);
    const int stride = a.d.planeStep / 2, pw = w + 2 * kM, ph = h + 2 * kM;
    for (int i = 0; i < CDetails::kPlanes; ++i)
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                ASSERT_EQ(a.d.planes[i][std::size_t(y) * stride + x], b.d.planes[i][std::size_t(y) * stride + x])
                    << "plane " << i << " at " << x << "," << y;
}

// The base layer is the smooth part: on a noisy flat-with-edge scene its
// pixel-to-pixel variation is far below the luminance's, and the finest
// layer carries the noise.
TEST(Details, LayersSeparateDetailFromBase)
{
    const int w = 160, h = 120;
    Host in = scene(3, w, h, 4);
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);
    double lumaVar = 0, baseVar = 0, fineEnergy = 0;
    for (int y = 10; y < h - 10; ++y)
        for (int x = 10; x < 70; ++x) {  // left of the edge
            const int yv = o.at(0, x, y) + o.at(1, x, y) + o.at(2, x, y) + o.at(3, x, y);
            const int yl = o.at(0, x - 1, y) + o.at(1, x - 1, y) + o.at(2, x - 1, y) + o.at(3, x - 1, y);
            lumaVar += double(yv - yl) * (yv - yl);
            baseVar += double(o.at(3, x, y) - o.at(3, x - 1, y)) * (o.at(3, x, y) - o.at(3, x - 1, y));
            fineEnergy += double(o.at(0, x, y)) * o.at(0, x, y);
        }
    EXPECT_LT(baseVar, 0.05 * lumaVar);
    EXPECT_GT(fineEnergy, 0.0);
}

TEST(Details, RecombinationControls)
{
    const int w = 120, h = 90;
    Host in = scene(1, w, h, 2);
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);
    Host neutral = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, neutral, {0, 0, w, h, 1}), CDetails::kDone);

    // Removing every detail layer leaves a smoother image; boosting them a
    // rougher one.
    auto roughness = [&](const Host& img) {
        double s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 1; x < w; ++x)
                s += std::abs(img.sample(x, y, 1) - img.sample(x - 1, y, 1));
        return s;
    };
    Controls removed;
    for (float& a : removed.amount)
        a = -1.0f;
    Host flat = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, flat, {0, 0, w, h, 1}, removed), CDetails::kDone);
    Controls boosted;
    for (float& a : boosted.amount)
        a = 0.8f;
    Host sharp = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, sharp, {0, 0, w, h, 1}, boosted), CDetails::kDone);
    EXPECT_LT(roughness(flat), 0.8 * roughness(neutral));
    EXPECT_GT(roughness(sharp), 1.2 * roughness(neutral));

    // Sharpening is skipped at sigma 0.5 and at scale 2.
    Controls soft;
    soft.sharpenSigma = 0.5f;
    soft.sharpenIterations = 10;
    Host same = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, same, {0, 0, w, h, 1}, soft), CDetails::kDone);
    EXPECT_EQ(same.bytes, neutral.bytes);

    // Scale 2: every second pixel of the decomposition, nearest neighbour;
    // scale 0 counts as 1.
    Host half = scene(1, w / 2, h / 2, 0), halfSharp = scene(1, w / 2, h / 2, 0);
    ASSERT_EQ(recombine(o, half, {0, 0, w / 2, h / 2, 2}), CDetails::kDone);
    Controls sharpen;
    sharpen.sharpenSigma = 1.0f;
    sharpen.sharpenIterations = 5;
    ASSERT_EQ(recombine(o, halfSharp, {0, 0, w / 2, h / 2, 2}, sharpen), CDetails::kDone);
    EXPECT_EQ(half.bytes, halfSharp.bytes);
    int worst = 0;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            worst = std::max(worst, std::abs(half.sample(x, y, 0) - neutral.sample(2 * x, 2 * y, 0)));
    EXPECT_LE(worst, 1);
    Host zero = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, zero, {0, 0, w, h, 0}), CDetails::kDone);
    EXPECT_EQ(zero.bytes, neutral.bytes);

    // Colour weights mix the colour differences into the luminance, which
    // moves all three channels by the same amount: 3 (w0 - w1) C2 +
    // 3 (w2 - w1) C1. Weights within +-0.001 do nothing.
    const struct {
        float w0, w1, w2;
    } weights[] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, -0.5f}, {0.3f, -0.2f, 0.6f},
                   {0.001f, -0.001f, 0.001f}};
    for (const auto& cw : weights) {
        Controls mixed;
        mixed.colour[0] = cw.w0;
        mixed.colour[1] = cw.w1;
        mixed.colour[2] = cw.w2;
        Host out = scene(1, w, h, 0);
        ASSERT_EQ(recombine(o, out, {0, 0, w, h, 1}, mixed), CDetails::kDone);
        double strongest = 0, worstMiss = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double c1 = o.at(4, x, y) / 32768.0, c2 = o.at(5, x, y) / 32768.0;
                const double shift = 256.0 * 3.0 * ((cw.w0 - cw.w1) * c2 + (cw.w2 - cw.w1) * c1);
                strongest = std::max(strongest, std::abs(shift));
                for (int c = 0; c < 3; ++c) {
                    const double want = neutral.sample(x, y, c) + shift;
                    if (want > 1 && want < 254)
                        worstMiss = std::max(worstMiss, std::abs(out.sample(x, y, c) - want));
                }
            }
        if (cw.w0 == 0.001f)
            EXPECT_EQ(out.bytes, neutral.bytes);
        else
            EXPECT_GT(strongest, 8.0) << cw.w0 << " " << cw.w1 << " " << cw.w2;
        EXPECT_LE(worstMiss, 1.5) << cw.w0 << " " << cw.w1 << " " << cw.w2;
    }

    // An offset region matches the same pixels of the whole.
    Host part = scene(1, 30, 20, 0);
    ASSERT_EQ(recombine(o, part, {50, 40, 30, 20, 1}), CDetails::kDone);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_NEAR(part.sample(x, y, 2), neutral.sample(50 + x, 40 + y, 2), 1) << x << "," << y;
}

// A region reaching past the padded planes is cut to what fits; the rest of
// the target is not written. Bad regions and settings write nothing.
TEST(Details, RegionsAndFailures)
{
    const int w = 100, h = 80;
    Host in = scene(1, w, h, 6);
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);

    Host big = scene(1, 200, 200, 0);
    std::fill(big.bytes.begin(), big.bytes.end(), 0xEE);
    ASSERT_EQ(recombine(o, big, {90, 70, 200, 200, 1}), CDetails::kDone);
    // (width + 48) - 90 = 58 columns and (height + 48) - 70 = 58 rows fit.
    EXPECT_NE(big.sample(0, 0, 0), 0xEE);
    EXPECT_NE(big.sample(57, 57, 0), 0xEE);
    EXPECT_EQ(big.sample(58, 0, 0), 0xEE);
    EXPECT_EQ(big.sample(0, 58, 0), 0xEE);

    Host out = scene(1, 20, 20, 0);
    const std::vector<unsigned char> before = out.bytes;
    EXPECT_EQ(recombine(o, out, {-1, 0, 20, 20, 1}), CDetails::kFrameFailed);
    EXPECT_EQ(recombine(o, out, {0, 0, 20, 20, 10}), CDetails::kDone);  // 14 x 12 fit at scale 10
    out.bytes = before;
    EXPECT_EQ(recombine(o, out, {15, 0, 20, 20, 10}), CDetails::kFrameFailed);  // nothing fits
    o.d.nPlanes = 5;
    EXPECT_EQ(recombine(o, out, {0, 0, 20, 20, 1}), CDetails::kFrameFailed);
    EXPECT_EQ(out.bytes, before);
    o.d.nPlanes = 6;

    // Decompose: an unsupported host type gives no block; missing planes or
    // a frame that cannot allocate fail the set-up. Planes stay untouched.
    Owner fresh(w, h);
    const std::vector<short> untouched = fresh.storage;
    Host grey = in;
    grey.type = 5;
    EXPECT_EQ(decompose(fresh, grey), CDetails::kNoBlock);
    EXPECT_EQ(fresh.storage, untouched);
    short* keep = fresh.d.planes[2];
    fresh.d.planes[2] = nullptr;
    EXPECT_EQ(decompose(fresh, in), CDetails::kFrameFailed);
    fresh.d.planes[2] = keep;
    // Sizes whose padded planes leave the int range, or of no pixels, fail
    // the set-up of both calls and of each smoothing called on its own, with
    // planes and target untouched.
    for (const auto& [fw, fh] : {std::pair{INT_MAX, h}, std::pair{INT_MAX - 95, h}, std::pair{INT_MAX - 96, h},
                                 std::pair{w, INT_MAX}, std::pair{w, INT_MAX - 95}, std::pair{0, h},
                                 std::pair{w, -1}, std::pair{INT_MIN, h}}) {
        fresh.d.width = fw, fresh.d.height = fh;
        EXPECT_EQ(decompose(fresh, in), CDetails::kFrameFailed) << fw << " x " << fh;
        EXPECT_EQ(recombine(fresh, out, {0, 0, 20, 20, 1}), CDetails::kFrameFailed) << fw << " x " << fh;
        EXPECT_EQ(fresh.d.comL1(64, 1000, 0.6f, 1.2f, 0.1f), CDetails::kFrameFailed) << fw << " x " << fh;
        EXPECT_EQ(fresh.d.comL2(64, 1000, 1.2f, 1.2f, 0.1f), CDetails::kFrameFailed) << fw << " x " << fh;
        EXPECT_EQ(fresh.d.comL3(64, 1000, 2.0f, 1.2f, 0.1f), CDetails::kFrameFailed) << fw << " x " << fh;
        EXPECT_EQ(out.bytes, before);
    }
    fresh.d.width = w, fresh.d.height = h;
    {
        zvp::ScopedAllocFailure image(zvp::AllocKind::Image);
        zvp::ScopedAllocFailure system(zvp::AllocKind::System);
        EXPECT_EQ(decompose(fresh, in), CDetails::kFrameFailed);
    }
    EXPECT_EQ(fresh.storage, untouched);
}

// The result goes into the target only: a region larger than the target is
// cut to it, a target whose rows are too short is refused, and a target type
// the frames cannot write runs to the end (progress stops at its total)
// without a write.
TEST(Details, RecombinationStaysInsideTheTarget)
{
    const int w = 100, h = 80;
    Host in = scene(1, w, h, 4);
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);
    Host whole = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, whole, {0, 0, w, h, 1}), CDetails::kDone);

    // 64 x 48 pixels, then eight rows no record mentions.
    Host small = scene(1, 64, 56, 0);
    std::fill(small.bytes.begin(), small.bytes.end(), 0xEE);
    small.h = 48;
    ASSERT_EQ(recombine(o, small, {0, 0, 300, 300, 1}), CDetails::kDone);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_NEAR(small.sample(x, y, 1), whole.sample(x, y, 1), 1) << x << "," << y;
    for (std::size_t i = std::size_t(small.rowBytes) * 48; i < small.bytes.size(); ++i)
        ASSERT_EQ(small.bytes[i], 0xEE) << "byte " << i << " past the target";

    Host narrow = scene(1, 20, 20, 0);
    const std::vector<unsigned char> before = narrow.bytes;
    narrow.rowBytes = 3 * 20 - 1;
    EXPECT_EQ(recombine(o, narrow, {0, 0, 20, 20, 1}), CDetails::kFrameFailed);
    EXPECT_EQ(narrow.bytes, before);

    struct Runaway {};
    struct Seen {
        int last = 0;
        static int callback(int done, int total, void* user)
        {
            if (done > total)
                throw Runaway{};  // the walk would never end
            static_cast<Seen*>(user)->last = done;
            return 1;
        }
    } seen;
    o.d.progressCallback = &Seen::callback;
    o.d.progressUser = &seen;
    Host grey = scene(1, w, h, 0);
    grey.type = 5;
    const std::vector<unsigned char> greyBefore = grey.bytes;
    int result = 0;
    EXPECT_NO_THROW(result = recombine(o, grey, {0, 0, w, h, 1}));
    EXPECT_EQ(result, CDetails::kDone);
    EXPECT_EQ(seen.last, 10000);
    EXPECT_EQ(grey.bytes, greyBefore);
}

// A block size beyond the image makes every frame a single block, the same
// as any block size that covers the image.
TEST(Details, HugeBlockSizeIsOneBlock)
{
    const int w = 90, h = 70;
    Host in = scene(1, w, h, 5);
    Owner huge(w, h), covering(w, h);
    ASSERT_EQ(decompose(huge, in, nullptr, INT_MAX), CDetails::kDone);
    ASSERT_EQ(decompose(covering, in, nullptr, 4096), CDetails::kDone);
    EXPECT_EQ(huge.storage, covering.storage);
}

// Shadows or highlights at -0.5 (the pole of their exponent) take the
// curve's limit: the mid-tones the curve leaves alone come out as in the
// neutral result instead of snapping to 0 or 255.
TEST(Details, ShadowsAndHighlightsAtTheirPoleKeepTheMidTones)
{
    const int w = 120, h = 90;
    Host in = scene(1, w, h, 2);
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);
    Host neutral = scene(1, w, h, 0);
    ASSERT_EQ(recombine(o, neutral, {0, 0, w, h, 1}), CDetails::kDone);
    auto luma = [](const Host& img, int x, int y) {
        return (0.299 * img.sample(x, y, 0) + 0.587 * img.sample(x, y, 1) + 0.114 * img.sample(x, y, 2)) / 256.0;
    };
    struct Case {
        float shadows, highlights;
        double lo, hi;  // luminance the curve maps onto itself
    } cases[] = {{-0.5f, 0.0f, 0.45, 0.95}, {0.0f, -0.5f, 0.05, 0.45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shadows << " " << c.highlights);
        Controls pole;
        pole.shadows = c.shadows;
        pole.highlights = c.highlights;
        Host out = scene(1, w, h, 0);
        ASSERT_EQ(recombine(o, out, {0, 0, w, h, 1}, pole), CDetails::kDone);
        int compared = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double l = luma(neutral, x, y);
                if (l < c.lo || l > c.hi)
                    continue;
                ++compared;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(out.sample(x, y, ch), neutral.sample(x, y, ch), 1) << x << "," << y;
            }
        EXPECT_GT(compared, w * h / 10);
    }
}

// Progress: the colour conversion, every smoothing block (one thread: S1,
// S2, S3 in order), then the three subtractions at total - 15, - 7 and
// total. Returning 0 at any call stops with kStopped and later calls stay
// away; the host image is only read.
TEST(Details, ProgressAndCancelAtEveryStep)
{
    const int w = 100, h = 70;
    Host in = scene(3, w, h, 8);
    const std::vector<unsigned char> host = in.bytes;
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Calls full;
    {
        Owner o(w, h);
        ASSERT_EQ(decompose(o, in, &full, 32), CDetails::kDone);
    }
    const int n = int(full.done.size());
    ASSERT_GE(n, 10);
    EXPECT_EQ(full.done[n - 3], 100000 - 15);
    EXPECT_EQ(full.done[n - 2], 100000 - 7);
    EXPECT_EQ(full.done[n - 1], 100000);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(full.total[i], 100000);
    for (int i = 1; i < n; ++i)
        EXPECT_GE(full.done[i], full.done[i - 1]);
    for (int stop = 1; stop <= n; ++stop) {
        Owner o(w, h);
        Calls calls;
        calls.stopAt = stop;
        EXPECT_EQ(decompose(o, in, &calls, 32), CDetails::kStopped) << "stopped at call " << stop;
        EXPECT_EQ(int(calls.done.size()), stop) << "calls after the stop";
        EXPECT_EQ(in.bytes, host);
    }
    omp_set_num_threads(saved);

    // Recombination reports 10, 110, ..., 10000 and cannot be stopped.
    Owner o(w, h);
    ASSERT_EQ(decompose(o, in), CDetails::kDone);
    Calls rc;
    rc.stopAt = 1;
    o.d.progressCallback = &Calls::callback;
    o.d.progressUser = &rc;
    Host out = scene(3, w, h, 0);
    ASSERT_EQ(recombine(o, out, {0, 0, w, h, 1}), CDetails::kDone);
    ASSERT_GE(rc.done.size(), 4u);
    EXPECT_EQ(rc.done[0], 10);
    EXPECT_EQ(rc.done[1], 110);
    EXPECT_EQ(rc.done.back(), 10000);
    EXPECT_EQ(rc.total[0], 10000);
}

} // namespace
