// Host buffer readers and writers: scale and offset, channel mapping, edge
// replication, the 15-bit clamp and unsupported codes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zvutils/zvhostcodes.h"
#include "zvutils/zvhostread.h"
#include "zvutils/zvhostwrite.h"

namespace {

// An interleaved host image of any code, samples addressed by engine channel.
struct HostImage {
    // Stride counts bytes, while the layout's pitch and firstChannel count samples, so an offset
    // inside a row is scaled by bytesPerChannel before it meets the stride.
    int code, width, height, stride;
    HostLayout layout;
    std::vector<unsigned char> bytes;

    HostImage(int c, int w, int h) : code(c), width(w), height(h), layout(hostLayout(c))
    {
        // The 6 padding bytes keep rows from being contiguous, so code that steps by width instead
        // of stride lands on the wrong samples. Being an even number, they also keep 16-bit rows
        // at even offsets.
        stride = w * layout.pitch * layout.bytesPerChannel + 6;  // padded rows
        // The 0xEE filler is the same in every image, so comparing whole buffers also detects a
        // write into the row padding.
        bytes.assign(static_cast<size_t>(stride) * h, 0xEE);
    }
    unsigned char* data() { return bytes.data(); }
    // Element e of pixel (x, y), 0 <= e < pitch.
    unsigned get(int x, int y, int e) const
    {
        // The casts to size_t come before the multiplications, so the offset is not formed in int.
        // With a pitch of 4 and 2 bytes per sample, element 1 of pixel 2 lies (2 * 4 + 1) * 2 = 18
        // bytes into its row.
        const size_t at = static_cast<size_t>(y) * stride + (static_cast<size_t>(x) * layout.pitch + e) * layout.bytesPerChannel;
        if (layout.bytesPerChannel == 1)
            return bytes[at];
        std::uint16_t v;
        // Copying two bytes reads the sample in native byte order without treating the byte array
        // as an array of 16-bit objects.
        std::memcpy(&v, &bytes[at], 2);
        return v;
    }
    void set(int x, int y, int e, unsigned v)
    {
        const size_t at = static_cast<size_t>(y) * stride + (static_cast<size_t>(x) * layout.pitch + e) * layout.bytesPerChannel;
        if (layout.bytesPerChannel == 1) {
            // A value above the sample's range is cut to its low bits here, so callers keep v at
            // or below maxSample().
            bytes[at] = static_cast<unsigned char>(v);
        } else {
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(&bytes[at], &s, 2);
        }
    }
    // Adding firstChannel skips an unused leading sample, so channel 0 means the same colour in
    // every layout. Only get and set can reach the unused sample.
    unsigned channel(int x, int y, int c) const { return get(x, y, layout.firstChannel + c); }
    void setChannel(int x, int y, int c, unsigned v) { set(x, y, layout.firstChannel + c, v); }
    // Full intensity in 16 bits is 32768, one past the signed maximum, which makes 32769 distinct
    // sample values.
    unsigned maxSample() const { return layout.bytesPerChannel == 2 ? 32768u : 255u; }
    // Every sample value of the range appears, channels differ.
    void fillRamp()
    {
        // One more than the largest sample, because the remainder below must be able to reach that
        // sample: % 256 ends at 255 and % 32769 at 32768.
        const unsigned top = maxSample() + 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                for (int e = 0; e < layout.pitch; ++e)
                    set(x, y, e, 0xAB);  // the unused alpha channel keeps this
                // The factor 97 shares no divisor with 256 or 32769, so consecutive pixels step
                // through all values before one repeats. An image with fewer pixels than values
                // holds only part of the range. The 13 per channel makes swapped channels show up.
                for (int c = 0; c < layout.channels; ++c)
                    setChannel(x, y, c, (static_cast<unsigned>(y * width + x) * 97u + 13u * c) % top);
            }
    }
};

// The value the offset-adding readers should give: the sample scaled to about 0..1, plus 0.49 of
// one sample step. An 8-bit 255 becomes 255.49 / 256, just below 1, while a 16-bit 32768 becomes
// 32768.49 / 32768, just above it.
float expectedRead(unsigned v, int code)
{
    const float s = hostSampleScale(code);
    return static_cast<float>(v) * s + 0.49f * s;
}

using Planes = std::unique_ptr<GIMG<float>>[3];
// Replaces whatever the array held, so raw pointers taken with get() must be fetched after this
// call and are valid only while the array lives.
void makePlanes(Planes& p, int w, int h)
{
    for (auto& q : p)
        q = std::make_unique<GIMG<float>>(w, h);
}

// Sends each sample through float planes and back, then compares the complete byte buffers. An
// error in scale, offset, rounding or channel order would leave at least one byte different.
TEST(HostTransfer, EverySampleSurvivesReadAndWriteForEveryCode)
{
    for (int code : {1, 3, 5, 6, 7, 8}) {
        SCOPED_TRACE(code);
        // 8-bit: 256 values; 16-bit: 32769 values spread over the image.
        const bool wide = hostBytesPerChannel(code) == 2;
        // Enough pixels for the ramp to run through its whole range: 64 * 8 = 512 for 256 values,
        // and 260 * 128 = 33280 for 32769.
        HostImage src(code, wide ? 260 : 64, wide ? 128 : 8);
        src.fillRamp();
        HostImage dst(code, src.width, src.height);
        // The same ramp gives the target the same alpha and padding bytes as the source. The
        // colours are then set to 1, so the final comparison can hold only if the writer restored
        // them and left the rest alone.
        dst.fillRamp();
        for (int y = 0; y < dst.height; ++y)  // colour channels differ before the write
            for (int x = 0; x < dst.width; ++x)
                for (int c = 0; c < dst.layout.channels; ++c)
                    dst.setChannel(x, y, c, 1);

        if (hostChannelCount(code) == 3) {
            Planes p;
            makePlanes(p, src.width, src.height);
            GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
            ASSERT_EQ(readHostImage_P3(code, src.data(), src.stride, planes), 1);
            for (int c = 0; c < 3; ++c)  // spot-check the scale, including the top sample
                for (int x : {0, 1, 7})
                    EXPECT_EQ(p[c]->row(3)[x], expectedRead(src.channel(x, 3, c), code));
            ASSERT_EQ(writeHostImage_P3(planes, code, dst.data(), dst.stride), 1);
        } else {
            // The one-channel codes 7 and 8 have entry points of their own that take a single
            // plane instead of an array of three.
            GIMG<float> g(src.width, src.height);
            ASSERT_EQ(readHostGrey(code, src.data(), src.stride, &g), 1);
            EXPECT_EQ(g.row(2)[5], expectedRead(src.channel(5, 2, 0), code));
            ASSERT_EQ(writeHostGrey(&g, code, dst.data(), dst.stride), 1);
        }
        EXPECT_EQ(dst.bytes, src.bytes);  // colour restored, alpha and row padding untouched
    }
}

// Ties the interleaved and planar readers together by demanding identical floats, then checks the
// interleaved writer against the source bytes. Only three-channel codes take part.
TEST(HostTransfer, InterleavedRoundTripAndAgreementWithPlanes)
{
    for (int code : {1, 3, 5, 6}) {
        SCOPED_TRACE(code);
        HostImage src(code, 40, 9);
        src.fillRamp();
        IMG3<float> block(40, 9);
        ASSERT_EQ(readHostImage_C3(code, src.data(), src.stride, 0, 0, &block), 1);
        Planes p;
        makePlanes(p, 40, 9);
        GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
        readHostImage_P3(code, src.data(), src.stride, planes);
        // Channel c of pixel x sits at 3 * x + c in an interleaved row. ASSERT stops at the first
        // mismatch instead of reporting a thousand of them.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(block.row(y)[3 * x + c], p[c]->row(y)[x]) << x << "," << y << "," << c;

        HostImage dst(code, 40, 9);
        dst.fillRamp();
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    dst.setChannel(x, y, c, 7);
        // The target's colours were all set to 7 beforehand, so the match with the source has to
        // come from this write.
        ASSERT_EQ(writeHostImage_C3(&block, code, dst.data(), dst.stride), 1);
        EXPECT_EQ(dst.bytes, src.bytes);
    }
}

TEST(HostTransfer, ExactValuesAtTheEndsOfTheRange)
{
    // Pins the helper itself to a literal value, since the other tests take their expected floats
    // from it.
    EXPECT_EQ(expectedRead(0, 1), 0.49f / 256.0f);
    HostImage h8(1, 2, 1);
    h8.setChannel(0, 0, 0, 0);
    h8.setChannel(1, 0, 0, 255);
    Planes p;
    makePlanes(p, 2, 1);
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    readHostImage_P3(1, h8.data(), h8.stride, planes);
    EXPECT_FLOAT_EQ(p[0]->row(0)[0], 0.49f / 256.0f);
    EXPECT_FLOAT_EQ(p[0]->row(0)[1], 255.49f / 256.0f);

    // Full intensity is unsigned everywhere, the four-channel layout included.
    for (int code : {3, 6, 8}) {
        SCOPED_TRACE(code);
        HostImage h(code, 1, 1);
        // The sample 32768 has only its top bit set. Taken as a signed 16-bit number it would be
        // -32768 and read as about -1 instead of 1.
        h.setChannel(0, 0, 0, 32768);
        GIMG<float> a(1, 1), b(1, 1), c(1, 1);
        GIMG<float>* pl[3] = {&a, &b, &c};
        if (code == 8)
            readHostGrey(code, h.data(), h.stride, &a);
        else
            readHostImage_P3(code, h.data(), h.stride, pl);
        EXPECT_FLOAT_EQ(a.row(0)[0], 32768.49f / 32768.0f);
    }
}

TEST(HostTransfer, SixteenBitWritesClampToFullIntensity)
{
    for (int code : {3, 6, 8}) {
        SCOPED_TRACE(code);
        HostImage h(code, 3, 1);
        h.fillRamp();
        GIMG<float> a(3, 1), b(3, 1), c(3, 1);
        // Scaled by 32768 these are 98304, 49152 and 32767.6. The first does not fit in 16 bits at
        // all. The second does fit, so saturation to 65535 would let it through and only a clamp
        // at 32768 stops it. The third must round to the limit without passing it.
        const float values[3] = {3.0f, 1.5f, 32767.6f / 32768.0f};  // saturates, lands above, rounds up
        for (GIMG<float>* g : {&a, &b, &c})
            for (int x = 0; x < 3; ++x)
                g->row(0)[x] = values[x];
        GIMG<float>* pl[3] = {&a, &b, &c};
        if (code == 8)
            writeHostGrey(&a, code, h.data(), h.stride);
        else
            writeHostImage_P3(pl, code, h.data(), h.stride);
        for (int ch = 0; ch < h.layout.channels; ++ch) {
            EXPECT_EQ(h.channel(0, 0, ch), 32768u);
            EXPECT_EQ(h.channel(1, 0, ch), 32768u);
            EXPECT_EQ(h.channel(2, 0, ch), 32768u);
        }
        if (code == 6) {
            EXPECT_EQ(h.get(0, 0, 0), 0xABu);  // the first channel is never written
        }
    }
    // 8-bit saturation, and a negative value gives 0.
    HostImage h(1, 2, 1);
    GIMG<float> a(2, 1), b(2, 1), c(2, 1);
    // In 8 bits 3.0 scales to 768 and -1.0 to -256, so both ends have to saturate; keeping just
    // the low byte would turn either into 0.
    a.row(0)[0] = 3.0f;
    a.row(0)[1] = -1.0f;
    b.row(0)[0] = b.row(0)[1] = c.row(0)[0] = c.row(0)[1] = 0.0f;
    GIMG<float>* pl[3] = {&a, &b, &c};
    writeHostImage_P3(pl, 1, h.data(), h.stride);
    EXPECT_EQ(h.channel(0, 0, 0), 255u);
    EXPECT_EQ(h.channel(1, 0, 0), 0u);
}

// A 64 x 64 block at (100, 50) hangs over the right and bottom edges of a 130 x 70 image. Both
// block readers must fill the overhang by repeating the last column and row that lie inside.
TEST(HostTransfer, BlockReadersReplicateTheOverhang)
{
    for (int code : {1, 3}) {
        SCOPED_TRACE(code);
        HostImage h(code, 130, 70);
        h.fillRamp();
        Planes p;
        makePlanes(p, 64, 64);
        GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
        // 30 columns and 20 rows lie inside the image.
        ASSERT_EQ(readHostBlock_P3(code, h.data(), h.stride, 130, 70, 100, 50, planes), 1);
        IMG3<float> c3(64, 64);
        ASSERT_EQ(readHostBlock_C3(code, h.data(), h.stride, 130, 70, 100, 50, &c3), 1);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    // Clamps block coordinates to the part inside the image. Block pixel (40, 63)
                    // becomes (29, 19), which is image pixel (129, 69), the bottom right corner.
                    const int sx = x < 30 ? x : 29, sy = y < 20 ? y : 19;
                    const float want = expectedRead(h.channel(100 + sx, 50 + sy, c), code);
                    ASSERT_EQ(p[c]->row(y)[x], want) << c << " " << x << "," << y;
                    ASSERT_EQ(c3.row(y)[3 * x + c], want);
                }
    }
}

// These readers return the sample times the scale, without the 0.49 step that expectedRead adds.
// The grey block reader belongs to this group too, although readHostGrey does add the offset.
TEST(HostTransfer, PlainBlockReadersAddNoOffset)
{
    for (int code : {1, 3, 5, 6, 7, 8}) {
        SCOPED_TRACE(code);
        HostImage h(code, 20, 10);
        h.fillRamp();
        Planes p;
        makePlanes(p, 16, 16);
        GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
        const int r = hostChannelCount(code) == 3
                          ? readHostBlockPlain_P3(code, h.data(), h.stride, 20, 10, 8, 0, planes)
                          : readHostGreyBlock(code, h.data(), h.stride, 20, 10, 8, 0, planes[0]);
        ASSERT_EQ(r, 1);
        const float s = hostSampleScale(code);
        for (int c = 0; c < hostChannelCount(code); ++c) {
            // The block starts at column 8, so its pixel (2, 3) is image pixel (10, 3). Twelve
            // columns and ten rows lie inside the image, hence block pixel (15, 15) repeats image
            // pixel (19, 9).
            EXPECT_EQ(p[c]->row(3)[2], static_cast<float>(h.channel(10, 3, c)) * s);
            EXPECT_EQ(p[c]->row(15)[15], static_cast<float>(h.channel(19, 9, c)) * s);  // corner
        }
    }
}

// A refused code returns 0 and must leave both the host bytes and the float images as they were.
// The value 0.25 serves as a marker that scaling or an added offset would change.
TEST(HostTransfer, UnsupportedCodesTouchNothing)
{
    HostImage h(1, 4, 4);
    h.fillRamp();
    const std::vector<unsigned char> before = h.bytes;
    Planes p;
    makePlanes(p, 4, 4);
    for (auto& q : p)
        q->row(0)[0] = 0.25f;
    GIMG<float>* planes[3] = {p[0].get(), p[1].get(), p[2].get()};
    IMG3<float> c3(4, 4);
    c3.row(0)[0] = 0.25f;
    for (int code : {0, 2, 4, 9}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(readHostImage_P3(code, h.data(), h.stride, planes), 0);
        EXPECT_EQ(readHostImage_C3(code, h.data(), h.stride, 0, 0, &c3), 0);
        EXPECT_EQ(writeHostImage_P3(planes, code, h.data(), h.stride), 0);
        EXPECT_EQ(writeHostImage_C3(&c3, code, h.data(), h.stride), 0);
        EXPECT_EQ(writeHostGrey(planes[0], code, h.data(), h.stride), 0);
    }
    // The three-colour block readers take 1 and 3 only; the grey ones 7 and 8.
    for (int code : {5, 6, 7, 8})
        EXPECT_EQ(readHostBlock_P3(code, h.data(), h.stride, 4, 4, 0, 0, planes), 0);
    EXPECT_EQ(readHostBlock_C3(6, h.data(), h.stride, 4, 4, 0, 0, &c3), 0);
    // The refusal works in the other direction as well: a three-colour code is no valid input for
    // the grey reader.
    EXPECT_EQ(readHostGrey(1, h.data(), h.stride, planes[0]), 0);
    EXPECT_EQ(h.bytes, before);
    EXPECT_EQ(p[0]->row(0)[0], 0.25f);  // no in-place scaling for a refused code
    EXPECT_EQ(c3.row(0)[0], 0.25f);
}

// Sizes at the ends of the int range. The interleaved readers and writer
// scale rows of 3 * width floats: a region of no columns has nothing to
// move (1), one wider than INT_MAX / 3 pixels has rows no int counts and is
// refused (0) with nothing touched. The regions are views of 16 floats; no
// entry may write past them.
TEST(HostTransfer, InterleavedRegionsAtTheEndsOfTheIntRange)
{
    HostImage h(1, 4, 4);
    h.fillRamp();
    const std::vector<unsigned char> before = h.bytes;
    const struct {
        int width;
        int result;
    } cases[] = {{INT_MIN, 1}, {-1, 1}, {0, 1}, {INT_MAX / 3 + 1, 0}, {INT_MAX, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<float> pixels(16, 0.25f);
        // The region is a view over the vector, so its claimed width can be far larger than the 16
        // floats that exist. That lets the test pass huge widths without allocating them.
        IMG3<float> region(c.width, 1, pixels.data(), 16 * static_cast<int>(sizeof(float)));
        EXPECT_EQ(readHostImage_C3(1, h.data(), h.stride, 0, 0, &region), c.result);
        EXPECT_EQ(readHostBlock_C3(1, h.data(), h.stride, 4, 4, 0, 0, &region), c.result);
        EXPECT_EQ(writeHostImage_C3(&region, 1, h.data(), h.stride), c.result);
        EXPECT_EQ(pixels, std::vector<float>(16, 0.25f));
        EXPECT_EQ(h.bytes, before);
    }
}

// A block reader's part inside the image is formed in 64 bits: an image of
// INT_MIN columns holds no part of a block at column 1, so nothing is read
// and the plane repeats its own first column, scaled.
TEST(HostTransfer, BlockOfAnImageOfIntMinColumnsReadsNothing)
{
    HostImage h(7, 4, 4);
    h.fillRamp();
    GIMG<float> plane(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            plane.row(y)[x] = 0.5f;
    // In 32 bits INT_MIN - 1 would wrap to INT_MAX and look like a very wide part to read. The
    // plane is preset to 0.5 because its own content, times the scale and with no offset, is what
    // should come out.
    ASSERT_EQ(readHostGreyBlock(7, h.data(), h.stride, INT_MIN, 4, 1, 0, &plane), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(plane.row(y)[x], 0.5f * hostSampleScale(7)) << x << "," << y;
}

TEST(HostTransfer, RegionReaderRecreatesOnlyMisfitPlanes)
{
    HostImage h(5, 30, 20);
    h.fillRamp();
    // One plane that fits, one that is a column too wide and one that is missing. They are raw
    // pointers because the reader may replace entries of the array; the caller owns what it finds
    // there afterwards and deletes it at the end.
    GIMG<float>* planes[3] = {new GIMG<float>(8, 6), new GIMG<float>(9, 6), nullptr};
    GIMG<float>* kept = planes[0];
    EXPECT_EQ(readHostRegion_P3(5, h.data(), h.stride, 30, 20, 4, 3, 8, 6, planes), 3);
    // The same pointer shows that a plane of the right size is reused, so callers may hold on to
    // it across calls of equal size.
    EXPECT_EQ(planes[0], kept);
    for (int c = 0; c < 3; ++c) {
        ASSERT_NE(planes[c], nullptr);
        EXPECT_EQ(planes[c]->width, 8);
        EXPECT_EQ(planes[c]->height, 6);
        // The region starts at (4, 3), so its pixel (1, 2) is image pixel (5, 5).
        EXPECT_EQ(planes[c]->row(2)[1], expectedRead(h.channel(5, 5, c), 5));
    }
    // An unsupported code still sizes the planes.
    EXPECT_EQ(readHostRegion_P3(2, h.data(), h.stride, 30, 20, 0, 0, 4, 4, planes), 3);
    for (GIMG<float>* g : planes) {
        EXPECT_EQ(g->width, 4);
        delete g;
    }
}

}  // namespace
