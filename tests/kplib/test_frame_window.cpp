// The frame-window pipeline entries: argument checks, stage order and
// progress values, cancellation, the choice between the same-size and 2x
// paths, crop and copy, film grain and out-of-memory results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kplib/src/denoise_zoom_stages.h"
#include "kplib/src/frame_grain.h"
#include "kplib/src/frame_window.h"
#include "kplib/src/output_crop.h"
#include "kplib/src/output_finishing.h"
#include "kplib/src/window_noise.h"
#include "platform/zvp_alloc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Four-byte pixels with padding at the end of every row, so a routine that
// takes width * 4 for the stride shows up.
struct Image {
    // The stride is 4 * w + 12, so a 64-pixel row takes 268 bytes, 256 of them pixels. The fill of
    // 0xAB covers pixels and padding alike, which is how the tests later tell bytes that were
    // written from bytes that were not.
    Image(int w, int h, unsigned char fill = 0xAB)
        : w(w), h(h), stride(4 * w + 12), bytes(std::size_t(stride) * h, fill)
    {
    }
    unsigned char* data() { return bytes.data(); }
    // The row offset is computed in size_t so that a tall image cannot overflow int. An x equal to
    // w lands on the first padding byte of the row.
    unsigned char* px(int x, int y) { return bytes.data() + std::size_t(y) * stride + 4 * x; }
    // Members are initialised in this order, and the size of bytes is computed from stride, so
    // stride has to stay declared before bytes.
    int w, h, stride;
    Bytes bytes;
};

// Eight frames of a textured, noisy scene panning 1.5 px right and 0.5 px
// down per frame; byte 3 holds a marker that no colour step may use.
struct Window {
    // The generator is seeded from the argument, so two windows of the same size and seed hold
    // identical pixels. The tests rely on this when they compare a run on one window with a second
    // run or a reference built from a fresh one.
    Window(int w, int h, std::uint32_t seed = 7) : w(w), h(h)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 2.0);
        for (int f = 0; f < 8; ++f) {
            frames.emplace_back(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Sampling the scene at x - 1.5 f moves it right as f grows: what frame 0
                    // shows at x = 10 sits at 11.5 in frame 1 and at 20.5 in frame 7.
                    const double u = x - 1.5 * f, v = y - 0.5 * f;
                    unsigned char* p = frames.back().px(x, y);
                    for (int c = 0; c < 3; ++c) {
                        // The two waves swing by 70 and 25 around 128, so the clean signal stays
                        // within 33 .. 223. The noise has a deviation of 2 and rarely gets near
                        // the clamp below.
                        const double s = 128 + 70 * std::sin(0.37 * u + 0.6 * c) * std::cos(0.29 * v) +
                                         25 * std::sin(0.05 * (u + 2 * v)) + noise(rng);
                        p[c] = static_cast<unsigned char>(std::lround(std::min(255.0, std::max(0.0, s))));
                    }
                    p[3] = 0x5A;
                }
        }
        // The addresses are taken once the eight frames exist, after the vector has stopped
        // growing. They are raw pointers into this object's frames, so a copied Window would still
        // point at the pixels of the one it was copied from.
        for (Image& f : frames) pointers.push_back(f.data());
    }
    unsigned char* const* data() const { return pointers.data(); }
    int stride() const { return frames[0].stride; }
    // Copies whole buffers, padding and marker byte included, so comparing two snapshots also
    // catches a stray write outside the pixels.
    std::vector<Bytes> snapshot() const
    {
        std::vector<Bytes> s;
        for (const Image& f : frames) s.push_back(f.bytes);
        return s;
    }
    int w, h;
    std::vector<Image> frames;
    std::vector<unsigned char*> pointers;
};

// Records every progress value; answers 0 at `cancelAt`.
struct Recorder {
    std::vector<int> seen;
    // No stage reports -1, so by default a run is never cancelled.
    int cancelAt = -1;
    // A plain function pointer cannot carry state, so the recorder travels through the user
    // argument. The value is stored before the answer is chosen, which makes the cancelling value
    // the last entry of seen.
    static int call(void* user, int permille)
    {
        auto* r = static_cast<Recorder*>(user);
        r->seen.push_back(permille);
        return permille == r->cancelAt ? 0 : 1;
    }
};

// Arguments of one run, valid by default: a 64 x 48 window into an output of
// the same size, progressive.
struct Call {
    int frameCount = 8, fieldMode = 1, grain = 0;
    int cropTop = 0, cropBottom = 0, cropLeft = 0, cropRight = 0;
    float denoise = 1.0f, sharpen = 1.0f, luma = 0.5f, chroma = 0.5f;

    // Takes the geometry from the two images themselves, so a test that uses it varies settings
    // but always passes sizes that match the buffers.
    int checked(const Window& win, Image& out, Recorder* rec) const
    {
        return checkedWith(win.data(), win.stride(), win.w, win.h, out.data(), out.stride, out.w, out.h, rec);
    }
    // The raw form lets a test pass sizes, strides or pointers that disagree with the real
    // buffers. That works just for arguments the entry refuses before it reads a pixel.
    int checkedWith(unsigned char* const* frames, int frameStride, int w, int h, unsigned char* output,
                    int outputStride, int outW, int outH, Recorder* rec) const
    {
        // Without a recorder the callback is null as well, so the run reports nothing and cannot
        // be cancelled.
        return kp::processFrameWindow(frames, frameCount, frameStride, w, h, output, outputStride, outW, outH,
                                      cropTop, cropBottom, cropLeft, cropRight, fieldMode, grain,
                                      rec ? &Recorder::call : nullptr, rec, denoise, sharpen, luma, chroma);
    }
    // This entry has no grain parameter, so the grain field has no effect on a run made through
    // here.
    int unchecked(const Window& win, Image& out, Recorder* rec) const
    {
        return kp::processFrameWindowNoCheck(win.data(), frameCount, win.stride(), win.w, win.h, out.data(),
                                             out.stride, out.w, out.h, cropTop, cropBottom, cropLeft, cropRight,
                                             fieldMode, rec ? &Recorder::call : nullptr, rec, denoise, sharpen, luma,
                                             chroma);
    }
};

// The pipeline assembled by hand for a progressive window: noise of the
// window, the same-size or 2x stage into a cleared work image, crop and
// resize, finishing (unless `finish` is false).
Image assembled(const Window& win, const Call& run, int outW, int outH, bool twoX, bool finish = true)
{
    // The same steps are called directly with null callbacks, so a difference from the pipeline
    // points at its stage choice, arguments or order rather than at a stage's own arithmetic. The
    // noise call is given 8 and the denoise stages 7; both counts have to match the pipeline for
    // the pixels to agree.
    float noise[3] = {3.0f, 3.0f, 3.0f};
    kp::noiseEstYCbCr(win.data(), 8, win.stride(), win.w, win.h, noise);
    kp::NoiseEstimate estimate;
    estimate.y = noise[0];
    estimate.cb = noise[1];
    estimate.cr = noise[2];
    // On the 2x path the work image and the margins double together. A 64 x 48 window with a left
    // margin of 58 gives a 128 x 96 work image cropped by 116, which leaves 12 columns for the 6
    // of the input.
    const int k = twoX ? 2 : 1;
    const int workW = k * win.w, workH = k * win.h;
    // Clearing matters beyond tidiness: byte 3 of the output comes from this image, and the tests
    // expect 0 there instead of the 0x5A of the input frames.
    Bytes work(std::size_t(workW) * workH * 4, 0);
    if (twoX)
        kp::denoiseAnd2X_v5(win.data(), 7, win.stride(), win.w, win.h, work.data(), 4 * workW, estimate, nullptr,
                            nullptr, 50, 900, run.denoise, 1.2f);
    else
        kp::denoiseAndEnhance_v5(win.data(), 7, win.stride(), win.w, win.h, work.data(), 4 * workW, estimate,
                                 nullptr, nullptr, 50, 900, run.denoise, 1.1f);
    Image out(outW, outH);
    kp::cropResizeToOutput(work.data(), 4 * workW, workW, workH, k * run.cropTop, k * run.cropBottom,
                           k * run.cropLeft, k * run.cropRight, out.data(), out.stride, outW, outH);
    if (!finish) return out;
    // The factors relate the output to the cropped input, not to the work image. An 80-column
    // output of an uncropped 64-column window gives 1.25 on the 2x path too, although the work
    // image is 128 wide.
    const float sx = float(outW) / float(win.w - run.cropLeft - run.cropRight);
    const float sy = float(outH) / float(win.h - run.cropTop - run.cropBottom);
    kp::finishOutput(out.data(), out.stride, outW, outH, run.sharpen, sx, sy, run.luma, run.chroma);
    return out;
}

// Still holding the fill of a fresh Image.
bool untouched(const Image& im) { return im.bytes == Bytes(im.bytes.size(), 0xAB); }

// Bytes 0 .. 3 of every pixel inside the image (not the row padding).
bool samePixels(Image& a, Image& b)
{
    // Sizes are compared first because the loop below walks both images with the dimensions of the
    // first.
    if (a.w != b.w || a.h != b.h) return false;
    // Comparing row by row leaves out the padding, which assembled images and pipeline outputs
    // need not share.
    for (int y = 0; y < a.h; ++y)
        if (std::memcmp(a.px(0, y), b.px(0, y), std::size_t(4) * a.w) != 0) return false;
    return true;
}

// ---------------------------------------------------------------------------

TEST(FrameWindowChecks, RefusesBadArgumentsInTableOrderWithoutTouchingAnything)
{
    Window win(64, 48);
    // Taken before the cases run and compared after each one, so a refused call that wrote into a
    // frame is caught at the case that did it.
    const auto before = win.snapshot();
    // Everything a case may spoil, valid as it starts.
    struct Args {
        Call call;
        std::vector<unsigned char*> frames;
        int frameStride, w, h;
        bool noOutput = false;
        int outStride, outW = 64, outH = 48;
    };
    struct Case {
        const char* what;
        int expected;
        // A plain function pointer is enough because none of the lambdas below captures anything;
        // each one edits the Args it is handed.
        void (*spoil)(Args&);
    };
    // Most cases sit one step past a limit: 64 - 30 - 31 leaves 3 columns, 48 - 45 leaves 3 rows.
    // For the overflow case the width is 268435456: four times that still fits an int, so the
    // stride of INT_MAX is long enough, but eight times it is 2147483648 and does not. Margins of
    // 40 and -40 sum to 0, so a check of the remaining rows alone would accept them. Two margins
    // of INT_MAX would wrap to -2 in 32 bits, so their sum must be formed in a wider type.
    const Case cases[] = {
        {"7 frames", -1, [](Args& a) { a.call.frameCount = 7; }},
        {"first check wins", -1, [](Args& a) { a.call.frameCount = 9; a.noOutput = true; }},
        {"null frame", -2, [](Args& a) { a.frames[7] = nullptr; }},
        {"width 3", -3, [](Args& a) { a.w = 3; }},
        {"height 3", -3, [](Args& a) { a.h = 3; }},
        {"2x stride overflows", -3, [](Args& a) { a.w = INT_MAX / 8 + 1; a.frameStride = INT_MAX; }},
        {"frame stride short", -4, [](Args& a) { a.frameStride = 4 * a.w - 1; }},
        {"no output", -5, [](Args& a) { a.noOutput = true; }},
        {"output width 3", -6, [](Args& a) { a.outW = 3; }},
        {"output height 3", -6, [](Args& a) { a.outH = 3; }},
        {"output stride short", -7, [](Args& a) { a.outStride = 4 * a.outW - 1; }},
        {"crop leaves 3 columns", -8, [](Args& a) { a.call.cropLeft = 30; a.call.cropRight = 31; }},
        {"crop leaves 3 rows", -8, [](Args& a) { a.call.cropTop = 45; }},
        {"negative left margin", -8, [](Args& a) { a.call.cropLeft = -1; }},
        {"negative margin hidden by its partner", -8, [](Args& a) { a.call.cropTop = 40; a.call.cropBottom = -40; }},
        {"margins summing past int", -8, [](Args& a) { a.call.cropLeft = INT_MAX; a.call.cropRight = INT_MAX; }},
        {"field mode -1", -9, [](Args& a) { a.call.fieldMode = -1; }},
        {"field mode 4", -9, [](Args& a) { a.call.fieldMode = 4; }},
        {"sharpen 10.5", -11, [](Args& a) { a.call.sharpen = 10.5f; }},
        {"sharpen not a number", -11, [](Args& a) { a.call.sharpen = std::nanf(""); }},
        {"luma stretch 2.5", -11, [](Args& a) { a.call.luma = 2.5f; }},
        {"chroma stretch -0.1", -11, [](Args& a) { a.call.chroma = -0.1f; }},
        {"field mode before finishing", -9, [](Args& a) { a.call.fieldMode = 5; a.call.sharpen = 11.0f; }},
    };
    for (const Case& c : cases) {
        Image out(64, 48);
        // The values are positional and follow the member order of Args; outW and outH keep their
        // defaults of 64 and 48. The pointer list is copied, so the null frame case does not
        // damage the window shared by the other cases.
        Args a{Call{}, win.pointers, win.stride(), win.w, win.h, false, out.stride};
        c.spoil(a);
        Recorder rec;
        EXPECT_EQ(a.call.checkedWith(a.frames.data(), a.frameStride, a.w, a.h, a.noOutput ? nullptr : out.data(),
                                     a.outStride, a.outW, a.outH, &rec),
                  c.expected)
            << c.what;
        // An empty record shows that the refusal came before the first stage, since even the
        // shortest run reports a value.
        EXPECT_TRUE(rec.seen.empty()) << c.what;
        EXPECT_TRUE(untouched(out)) << c.what;
        EXPECT_TRUE(win.snapshot() == before) << c.what;
    }
}

// The unchecked entry takes any margins. Margins that leave no crop (or a
// negative one) leave the output as the resize found it; with the finishing
// skipped (sharpen 11) it stays untouched, and the run still finishes.
TEST(FrameWindowChecks, UncheckedMarginsAtTheIntEndsLeaveTheOutputAlone)
{
    struct Case {
        const char* what;
        int top, bottom, left, right;
    };
    // In the last case the margins add up to 24, which is where the 40 remaining columns come
    // from. Twice INT_MAX is 4294967294, so the doubling cannot be done in int.
    const Case cases[] = {
        {"left and right INT_MAX", 0, 0, INT_MAX, INT_MAX},
        {"top INT_MIN", INT_MIN, 0, 0, 0},
        {"left -1", 0, 0, -1, 0},
        // 40 columns left: scale 64 / 40 takes the 2x path, which doubles
        // the margins past the int range.
        {"doubled on the 2x path", 0, 0, INT_MAX, -(INT_MAX - 24)},
    };
    Window win(64, 48);
    for (const Case& c : cases) {
        Image out(64, 48);
        Call run;
        run.cropTop = c.top;
        run.cropBottom = c.bottom;
        run.cropLeft = c.left;
        run.cropRight = c.right;
        // The checked entry would answer -11 to this value; here it serves to keep the finishing
        // from altering the output, so that the fill shows whether the resize wrote anything.
        run.sharpen = 11.0f;
        EXPECT_EQ(run.unchecked(win, out, nullptr), 1) << c.what;
        EXPECT_TRUE(untouched(out)) << c.what;
    }
}

// The accepting side of the limits in the refusal table: four columns, four rows and a 4 x 4
// output pass where three of any of them is refused.
TEST(FrameWindowChecks, SmallestAcceptedCropAndOutputRun)
{
    Window win(64, 48);
    Call run;
    run.cropLeft = 20;
    run.cropRight = 40;  // four columns left
    run.cropTop = 44;    // four rows left
    Image out(4, 4);
    EXPECT_EQ(run.checked(win, out, nullptr), 1);
    // A byte 3 of 0 can come neither from the 0xAB fill nor from the 0x5A marker, so it proves
    // that each output pixel was written from the work image.
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) EXPECT_EQ(out.px(x, y)[3], 0) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Progress. On 64 x 48 frames both denoise stages cut 2 x 2 tiles, so from
// base 50 the step is 850 / 4 = 212 and from base 500 it is 100.

TEST(FrameWindowProgress, ReportsEachStageInOrder)
{
    // Four steps of 212 from 50 end at 898 and not at 900, because 850 / 4 is truncated.
    const std::vector<int> progressive = {50, 262, 474, 686, 898, 905, 950, 1000};
    const std::vector<int> detected = {20, 50, 262, 474, 686, 898, 905, 950, 1000};
    // The deinterlace stage takes seven steps of 64 from 50 to 498. The denoise stage then starts
    // from base 500 and reports after each of its four tiles, so its first value is 600.
    const std::vector<int> interlaced = {50, 114, 178, 242, 306, 370, 434, 498, 600, 700, 800, 900, 905, 950, 1000};
    // The denoise stage keeps its base of 500 although no deinterlace steps come before it, hence
    // the jump from 50 to 600.
    const std::vector<int> nothingToDeinterlace = {50, 600, 700, 800, 900, 905, 950, 1000};
    struct Case {
        bool checked;
        int fieldMode;
        const std::vector<int>* expected;
    } cases[] = {
        {true, 1, &progressive},        {true, 0, &detected},   {true, 3, &interlaced},
        {true, 2, &interlaced},         {false, 1, &progressive}, {false, 0, &detected},
        {false, 3, &interlaced},        {false, 4, &nothingToDeinterlace},
        {false, 5, &nothingToDeinterlace},
    };
    for (const Case& c : cases) {
        // Each case gets its own window, since the interlaced modes may rewrite the input frames
        // and would change what the next case sees.
        Window win(64, 48);
        const auto before = win.snapshot();
        Image out(64, 48);
        Call run;
        run.fieldMode = c.fieldMode;
        Recorder rec;
        EXPECT_EQ(c.checked ? run.checked(win, out, &rec) : run.unchecked(win, out, &rec), 1)
            << c.checked << " mode " << c.fieldMode;
        EXPECT_EQ(rec.seen, *c.expected) << c.checked << " mode " << c.fieldMode;
        if (c.fieldMode != 2 && c.fieldMode != 3) {
            EXPECT_TRUE(win.snapshot() == before) << "mode " << c.fieldMode;
        }
    }
}

// A negative mode selects no path at all: 50 is reported, then the run returns 0, the same value
// this entry gives for a cancelled run. The caller cannot tell the two apart by the result.
TEST(FrameWindowProgress, UncheckedNegativeFieldModeEndsAfterTheNoiseEstimate)
{
    Window win(64, 48);
    Image out(64, 48);
    Call run;
    run.fieldMode = -3;
    Recorder rec;
    EXPECT_EQ(run.unchecked(win, out, &rec), 0);
    EXPECT_EQ(rec.seen, std::vector<int>({50}));
    EXPECT_TRUE(untouched(out));
}

// ---------------------------------------------------------------------------

TEST(FrameWindowCancel, EveryStageBoundaryCancelsWithNothingCalledAfter)
{
    // An uncancelled run in mode 3, the mode of the case cancelled at 1000, so that its output can
    // be compared with this one pixel for pixel.
    Window reference(64, 48);
    Image complete(64, 48);
    Call full;
    full.fieldMode = 3;
    ASSERT_EQ(full.checked(reference, complete, nullptr), 1);

    struct Case {
        int fieldMode, cancelAt;
    } cases[] = {{0, 20}, {3, 50}, {3, 114}, {3, 306}, {3, 498}, {3, 600}, {3, 905}, {3, 950}, {3, 1000}};
    for (bool checked : {true, false})
        for (const Case& c : cases) {
            Window win(64, 48);
            const auto before = win.snapshot();
            Image out(64, 48);
            Call run;
            run.fieldMode = c.fieldMode;
            Recorder rec;
            rec.cancelAt = c.cancelAt;
            const int result = checked ? run.checked(win, out, &rec) : run.unchecked(win, out, &rec);
            // The two entries signal cancellation differently: 2 from the checked one, 0 from the
            // unchecked one.
            EXPECT_EQ(result, checked ? 2 : 0) << "cancel at " << c.cancelAt;
            ASSERT_FALSE(rec.seen.empty());
            EXPECT_EQ(rec.seen.back(), c.cancelAt) << "nothing is reported after a cancellation";
            // 498 is the last report of the deinterlace stage, so up to and including it the
            // results are still held apart from the caller's frames.
            if (c.cancelAt <= 498) {
                EXPECT_TRUE(win.snapshot() == before) << "cancel at " << c.cancelAt;
            }
            // The output stays as it was through the whole denoise stage and the report at 905;
            // changes to it can begin after that.
            if (c.cancelAt <= 905) {
                EXPECT_TRUE(untouched(out)) << "cancel at " << c.cancelAt;
            }
            // Refusing the last report still yields the cancelled result, even though no work was
            // left to stop.
            if (c.cancelAt == 1000) {
                EXPECT_TRUE(samePixels(out, complete)) << "the output is complete at 1000";
            }
        }
}

// ---------------------------------------------------------------------------

TEST(FrameWindowPaths, OutputOverCroppedInputOf125OrMoreTakesThe2xPath)
{
    // For a 64 x 48 input the limit of 1.25 falls exactly on 80 and 60. 79 / 64 is 1.234 and 59 /
    // 48 is 1.229, both short of it, while 64 x 60 has factors of 1 and 1.25.
    struct Case {
        int outW, outH;
        bool twoX;
    } cases[] = {
        {80, 60, true},   // exactly 1.25 both ways
        {79, 59, false},  // just below both ways
        {64, 60, true},   // one factor suffices
        {32, 24, false},  // reduction
    };
    for (const Case& c : cases) {
        Window win(64, 48);
        Call run;
        Image out(c.outW, c.outH);
        ASSERT_EQ(run.checked(win, out, nullptr), 1);
        // The reference starts from a new window with the same seed, so it does not depend on
        // whether the run left its input alone.
        Window fresh(64, 48);
        Image expected = assembled(fresh, run, c.outW, c.outH, c.twoX);
        EXPECT_TRUE(samePixels(out, expected)) << c.outW << "x" << c.outH;
    }
}

TEST(FrameWindowPaths, FactorsBeyondTheFinishingRangeAreResizedAndLeftUnfinished)
{
    // Output over cropped input outside 0.01 .. 10 is geometry, not a bad
    // setting: the run resizes, skips the finishing and reports success.
    struct Case {
        const char* what;
        int w, h, cropLeft, outW, outH;
        bool twoX;
    } cases[] = {
        {"just above 10", 64, 48, 58, 64, 48, true},
        {"1024 wide", 64, 48, 60, 4096, 48, true},
        {"below 0.01", 512, 48, 0, 4, 48, false},
        {"one axis shrunk 500x, the other enlarged 250x", 1024, 4, 0, 4, 1000, true},
    };
    for (const Case& c : cases) {
        Window win(c.w, c.h);
        // The sharpen and stretch settings keep their valid defaults, so the factors are the sole
        // reason for the finishing to be skipped.
        Call run;
        run.cropLeft = c.cropLeft;
        Image out(c.outW, c.outH);
        Recorder rec;
        ASSERT_EQ(run.checked(win, out, &rec), 1) << c.what;
        EXPECT_EQ(rec.seen.back(), 1000) << c.what;
        Window fresh(c.w, c.h);
        Image expected = assembled(fresh, run, c.outW, c.outH, c.twoX, false);
        EXPECT_TRUE(samePixels(out, expected)) << c.what;
        // Guards the comparison above: two images that both still held the fill would also be
        // equal.
        EXPECT_FALSE(untouched(out)) << c.what;
    }
}

TEST(FrameWindowPaths, AFactorThatIsNotANumberTakesThe2xPath)
{
    // 288 columns: the same-size stage cuts 3 x 2 tiles (step 141), the 2x
    // stage 2 x 2 (step 212). A crop that leaves no column and an output
    // width of 0 make scaleX 0 / 0.
    Window win(288, 48);
    // One column wide so that there is a real buffer to point at; the call below passes a width of
    // 0.
    Image out(1, 48);
    Call run;
    run.cropLeft = 288;
    Recorder rec;
    // Called directly because the helper would pass the width of the image, which is 1. The
    // vertical factor is 48 / 48 = 1, so it cannot choose the 2x path by itself.
    EXPECT_EQ(kp::processFrameWindowNoCheck(win.data(), 8, win.stride(), win.w, win.h, out.data(), out.stride, 0, 48,
                                            0, 0, run.cropLeft, 0, 1, &Recorder::call, &rec, 1.0f, 1.0f, 0.5f, 0.5f),
              1);
    // A second value of 262 identifies the 2x stage; the same-size stage would have reported 191.
    // Comparisons with a value that is not a number are false, so turning the path test round into
    // its opposite comparison would change this result.
    EXPECT_EQ(rec.seen, std::vector<int>({50, 262, 474, 686, 898, 905, 950, 1000}));
}

TEST(FrameWindowPaths, OutputOfTheCroppedSizeIsTheCroppedWorkImageFinished)
{
    Window win(64, 48);
    Call run;
    run.cropTop = 3;
    run.cropBottom = 5;
    run.cropLeft = 6;
    run.cropRight = 2;
    // 64 - 6 - 2 = 56 and 48 - 3 - 5 = 40, so both factors are exactly 1 and the resize has to act
    // as a plain copy.
    Image out(56, 40);
    ASSERT_EQ(run.checked(win, out, nullptr), 1);

    // Independently: the same-size stage into a cleared image, the crop
    // copied row by row, then finishing at factor 1.
    Window fresh(64, 48);
    float noise[3] = {3.0f, 3.0f, 3.0f};
    kp::noiseEstYCbCr(fresh.data(), 8, fresh.stride(), 64, 48, noise);
    kp::NoiseEstimate estimate;
    estimate.y = noise[0];
    estimate.cb = noise[1];
    estimate.cr = noise[2];
    Bytes work(64 * 48 * 4, 0);
    kp::denoiseAndEnhance_v5(fresh.data(), 7, fresh.stride(), 64, 48, work.data(), 256, estimate, nullptr, nullptr,
                             50, 900, run.denoise, 1.1f);
    Image expected(56, 40);
    // Output row 0 starts at byte 3 * 256 + 6 * 4 = 792 of the work image, whose rows are 256
    // bytes with no padding.
    for (int y = 0; y < 40; ++y) std::memcpy(expected.px(0, y), &work[std::size_t(y + 3) * 256 + 6 * 4], 56 * 4);
    kp::finishOutput(expected.data(), expected.stride, 56, 40, run.sharpen, 1.0f, 1.0f, run.luma, run.chroma);
    EXPECT_TRUE(samePixels(out, expected));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) ASSERT_EQ(out.px(x, y)[3], 0) << "byte 3 comes from the cleared work image";
    EXPECT_EQ(out.px(0, 0)[4 * 56], 0xAB) << "row padding untouched";
}

// ---------------------------------------------------------------------------

TEST(FrameGrain, StandardDeviationIsTheLevelCappedAt25AndByte3StaysAsItWas)
{
    const int w = 200, h = 200;
    // Truncating g * Z toward zero pulls every value in by its fraction
    // (uniform in 0 .. 1, same sign), so the variance is about
    // g^2 - g * E|Z| + 1/3 with E|Z| = sqrt(2 / pi); rounding would keep g^2.
    const auto truncatedSd = [](double g) { return std::sqrt(g * g - g * std::sqrt(2.0 / M_PI) + 1.0 / 3.0); };
    // The formula gives about 9.61 for level 10 and 24.60 for level 25, both clearly below the
    // level itself. Level 30 expects the value of 25 because of the cap.
    struct Case {
        int level;
        double sd;
    } cases[] = {{10, truncatedSd(10)}, {25, truncatedSd(25)}, {30, truncatedSd(25)}};
    for (const Case& c : cases) {
        // Starting from 128, a deviate must exceed five standard deviations at level 25 to reach 0
        // or 255, so saturation does not distort the measured spread.
        Image img(w, h, 128);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.px(x, y)[3] = static_cast<unsigned char>(x + y);
        kp::addFrameGrain(img.data(), img.stride, w, h, c.level);
        double sum = 0, sumSq = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    const double d = img.px(x, y)[ch] - 128.0;
                    sum += d;
                    sumSq += d * d;
                }
                ASSERT_EQ(img.px(x, y)[3], static_cast<unsigned char>(x + y));
            }
        // 120000 samples put the standard error of the mean at about 0.07 for level 25 and that of
        // the deviation near 0.2 percent, which is what the two tolerances have to cover.
        const double n = 3.0 * w * h, mean = sum / n;
        EXPECT_NEAR(mean, 0.0, 0.2) << c.level;
        EXPECT_NEAR(std::sqrt(sumSq / n - mean * mean), c.sd, 0.01 * c.sd) << c.level;
        EXPECT_EQ(img.bytes[std::size_t(4 * w)], 128) << "row padding untouched";
    }
    // Equal bytes prove the cap more strictly than the statistics can: 30 must behave exactly like
    // 25, deviate for deviate.
    Image capped(w, h, 128), at25(w, h, 128);
    kp::addFrameGrain(capped.data(), capped.stride, w, h, 30);
    kp::addFrameGrain(at25.data(), at25.stride, w, h, 25);
    EXPECT_EQ(capped.bytes, at25.bytes);
}

TEST(FrameGrain, NoneAtZeroOrBelowAndTheSamePatternEveryCall)
{
    for (int level : {0, -4}) {
        Image img(16, 8, 77);
        kp::addFrameGrain(img.data(), img.stride, 16, 8, level);
        EXPECT_EQ(img.bytes, Bytes(img.bytes.size(), 77)) << level;
    }
    Image a(16, 8, 100), b(16, 8, 100);
    kp::addFrameGrain(a.data(), a.stride, 16, 8, 12);
    kp::addFrameGrain(b.data(), b.stride, 16, 8, 12);
    EXPECT_EQ(a.bytes, b.bytes);
    // Without this, a routine that added nothing would pass the comparison above.
    EXPECT_NE(a.bytes, Bytes(a.bytes.size(), 100));
}

TEST(FrameGrain, DeviatesAreTruncatedTowardZeroThenSaturated)
{
    // Scalar reference over the documented stream: mt19937 seeded 1234,
    // normal deviates in pixel order, bytes 0, 1, 2.
    const int w = 24, h = 6, level = 20;
    Image img(w, h);
    const unsigned char values[] = {0, 3, 128, 252, 255};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) img.px(x, y)[c] = values[(x + 2 * y + c) % 5];
    // Copied before any grain is added, so byte 3 and the padding carry over and the whole buffers
    // can be compared at the end.
    Image expected = img;
    std::mt19937 engine(1234);
    // One generator and one distribution serve the whole image, so the order of the draws is part
    // of the result: skipping a byte or drawing for byte 3 would shift each later value.
    std::normal_distribution<double> normal(0.0, 1.0);
    int clipped = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The scaled deviate is truncated before it is added. With a deviate of -0.19 the
                // product is -3.8 and becomes -3, so a byte of 3 ends at 0 without clipping;
                // rounding down would give -4 and clip.
                const double sum = expected.px(x, y)[c] + std::trunc(normal(engine) * level);
                clipped += sum < 0 || sum > 255;
                expected.px(x, y)[c] = static_cast<unsigned char>(std::min(255.0, std::max(0.0, sum)));
            }
    kp::addFrameGrain(img.data(), img.stride, w, h, level);
    EXPECT_EQ(img.bytes, expected.bytes);
    EXPECT_GT(clipped, 10) << "the fixture exercises saturation";
}

TEST(FrameGrain, PipelineAddsTheGrainLastOnTheFinishedOutput)
{
    // Each run below gets its own window inside its own block, so the three start from identical
    // frames.
    Image plain(64, 48), grained(64, 48), again(64, 48);
    Call run;
    {
        Window win(64, 48);
        ASSERT_EQ(run.checked(win, plain, nullptr), 1);
    }
    run.grain = 9;
    {
        Window win(64, 48);
        ASSERT_EQ(run.checked(win, grained, nullptr), 1);
    }
    {
        Window win(64, 48);
        ASSERT_EQ(run.checked(win, again, nullptr), 1);
    }
    EXPECT_EQ(grained.bytes, again.bytes);
    // Adding the grain by hand to the plain result reproduces the grained one byte for byte. That
    // holds because the pattern restarts with each call and because no later step of the pipeline
    // alters the noise.
    kp::addFrameGrain(plain.data(), plain.stride, 64, 48, 9);
    EXPECT_EQ(grained.bytes, plain.bytes);
}

// ---------------------------------------------------------------------------

TEST(FrameWindowMemory, FailedAllocationsAreReportedAndFreeEverything)
{
    struct Case {
        bool checked;
        int fieldMode;
        zvp::AllocKind kind;
    } cases[] = {
        {true, 1, zvp::AllocKind::Image},  // plane records of the denoise tiles
        {true, 3, zvp::AllocKind::Image},  // plane records of the deinterlace tiles
        {true, 3, zvp::AllocKind::System}, // the deinterlace stage's frame buffers
        {false, 1, zvp::AllocKind::Image},
        {false, 3, zvp::AllocKind::System},
    };
    for (const Case& c : cases) {
        Window win(64, 48);
        const auto before = win.snapshot();
        Image out(64, 48);
        Call run;
        run.fieldMode = c.fieldMode;
        Recorder rec;
        int result;
        {
            // The failure lasts for this block alone, so the checks and the second run below work
            // with normal allocation.
            zvp::ScopedAllocFailure fail(c.kind);
            result = c.checked ? run.checked(win, out, &rec) : run.unchecked(win, out, &rec);
        }
        // Both entries return the same code here, unlike for a cancelled run.
        EXPECT_EQ(result, kp::kFrameWindowOutOfMemory) << c.checked << " mode " << c.fieldMode;
        EXPECT_TRUE(untouched(out));
        if (c.fieldMode == 3) {
            EXPECT_TRUE(win.snapshot() == before) << "frames kept when deinterlacing failed";
        }
        // The next run, with memory back, is whole.
        Window fresh(64, 48);
        // The retry goes through the checked entry in the same field mode and reuses the output
        // image, so anything left behind by the failed run would have a chance to show.
        EXPECT_EQ(run.checked(fresh, out, nullptr), 1);
    }
}

TEST(FrameWindowMemory, AFailedWorkImageThrows405)
{
    for (bool checked : {true, false}) {
        Window win(64, 48);
        Image out(64, 48);
        Call run;
        // The default field mode is progressive, so no deinterlace stage runs and the work image
        // is what fails. In mode 3 the same kind of failure strikes the deinterlace buffers and
        // comes back as a result code instead of an exception.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::System);
        try {
            checked ? run.checked(win, out, nullptr) : run.unchecked(win, out, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (int code) {
            EXPECT_EQ(code, 405);
        }
        EXPECT_TRUE(untouched(out));
    }
}

}  // namespace
