// The frames that read or write host buffers, and the slot layout of the
// plane-to-plane frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zvutils/BlockProcC3P3.h"
#include "zvutils/BlockProcC3Pn.h"
#include "zvutils/BlockProcPmPn.h"
#include "zvutils/BlockProcPnC3.h"

namespace {

// Interleaved three-channel host image, code 1 (8-bit) or 3 (16-bit).
struct Host {
    int code, width, height, stride;
    // Raw bytes serve both sample sizes; code decides how they are read and how far apart the
    // samples lie.
    std::vector<unsigned char> bytes;
    // Each row ends in 10 spare bytes, so a frame that assumed tightly packed rows would drift
    // further off with every row and fail the comparisons.
    Host(int c, int w, int h) : code(c), width(w), height(h), stride(3 * w * (c == 3 ? 2 : 1) + 10)
    {
        // The fill marks bytes nobody has written; tests look for it in the row padding and in
        // targets that must stay untouched.
        bytes.assign(static_cast<size_t>(stride) * h, 0xC5);
    }
    unsigned char* data() { return bytes.data(); }
    // Offsets count bytes: for x 2 and channel 1 the sample index is 7, which is byte 7 of the row
    // with code 1 and byte 14 with code 3. The 16-bit sample is copied out with memcpy because the
    // storage is a plain byte array.
    unsigned get(int x, int y, int c) const
    {
        const size_t at = static_cast<size_t>(y) * stride;
        if (code == 1)
            return bytes[at + 3 * x + c];
        std::uint16_t v;
        std::memcpy(&v, &bytes[at + 2 * (3 * x + c)], 2);
        return v;
    }
    // Stores v at the place get reads it from. A value above the sample type's range is cut to its
    // low bits here, so callers keep v within 255 or 65535.
    void set(int x, int y, int c, unsigned v)
    {
        const size_t at = static_cast<size_t>(y) * stride;
        if (code == 1) {
            bytes[at + 3 * x + c] = static_cast<unsigned char>(v);
        } else {
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(&bytes[at + 2 * (3 * x + c)], &s, 2);
        }
    }
    // Every value of the range, full intensity included.
    void fillPattern()
    {
        // The modulus is one past full intensity, which is 255 for 8-bit and 32768 for 16-bit
        // hosts. Pixel (2,0), channel 0 gets 422: stored as 422 with code 3, as 422 - 256 = 166
        // with code 1.
        const unsigned top = code == 1 ? 256u : 32769u;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    set(x, y, c, (static_cast<unsigned>(y * width + x) * 211u + 7u * c) % top);
    }
};

// Blocks of 176 x 128 at x 0 and 124, y 0 and 72: rows 72..127 are shared by
// the two block rows, columns 124..175 by the two blocks of a row.
constexpr int kW = 300, kH = 200, kWanted = 128;
constexpr float kOverlap = 0.125f;
// Only rows need this test. The cross-fade between blocks of one row rounds, so equal samples come
// back exact in columns 124..175, while the one between block rows truncates and can lose one
// step.
bool sharedRow(int y)
{
    return y >= 72 && y < 128;
}

// Expects the size and block grid of the constants above; another image size or overlap would move
// the shared rows and make the tolerance apply in the wrong place.
void expectIdentity(const Host& src, const Host& dst)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned v = src.get(x, y, c), got = dst.get(x, y, c);
                // The tolerance is one-sided: host samples are unsigned, so truncation can only
                // lower them. A result one above the source is a failure.
                if (sharedRow(y))
                    ASSERT_TRUE(got == v || got + 1 == v) << x << "," << y << "," << c << ": " << got << " vs " << v;
                else
                    ASSERT_EQ(got, v) << x << "," << y << "," << c;
            }
    // Row padding past the pixels is never written.
    for (int y = 0; y < kH; ++y)
        ASSERT_EQ(dst.bytes[static_cast<size_t>(y) * dst.stride + dst.stride - 1], 0xC5);
}

// Planes of 16-bit signed samples with a shared row step.
struct Planes {
    int width, height, stride;
    std::vector<std::vector<short>> data;
    // The stride is in bytes and the storage in samples: 2 * w + 4 bytes are w + 2 shorts. The
    // allocation below and the index in at() use the same w + 2, so all three must change
    // together.
    Planes(int count, int w, int h) : width(w), height(h), stride(2 * w + 4), data(count)
    {
        for (auto& p : data)
            p.assign(static_cast<size_t>(w + 2) * h, 0);
    }
    short& at(int i, int x, int y) { return data[i][static_cast<size_t>(y) * (width + 2) + x]; }
    // The pointers lead into the vectors of this object, so it must outlive the walk and its
    // planes must not be resized meanwhile.
    std::vector<short*> pointers()
    {
        std::vector<short*> p;
        for (auto& d : data)
            p.push_back(d.data());
        return p;
    }
};

TEST(BlockProcC3P3, UnchangedBlocksRestoreTheSource)
{
    for (int code : {1, 3})
        for (bool planar : {true, false})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(testing::Message() << "code " << code << " planar " << planar << " in place " << inPlace);
                Host src(code, kW, kH), out(code, kW, kH);
                src.fillPattern();
                // Taken before the walk, because in place the target is src itself and the
                // comparison still needs the source samples.
                const Host original = src;
                Host& dst = inPlace ? src : out;
                BlockProcC3P3 frame(planar);
                ASSERT_EQ(frame.init(code, src.data(), src.stride, dst.data(), dst.stride, kOverlap, kW, kH, kWanted,
                                     kWanted, nullptr, nullptr, nullptr),
                          1);
                // This frame adds 8 bytes even when the row is already a multiple of 8: 900 bytes
                // give 896 + 8 = 904, and 1800 give 1808.
                EXPECT_EQ(frame.stripRowBytes, (3 * kW * (code == 3 ? 2 : 1)) / 8 * 8 + 8);
                int blocks = 0;
                for (;;) {
                    if (planar) {
                        // The getter of the layout that was not chosen returns null. It is called
                        // before each real fetch, so the block count after the loop also shows
                        // that it does not advance the walk.
                        EXPECT_EQ(frame.getBlockC3(), nullptr);
                        if (!frame.getBlock())
                            break;
                    } else {
                        EXPECT_EQ(frame.getBlock(), nullptr);
                        if (!frame.getBlockC3())
                            break;
                    }
                    ASSERT_EQ(frame.setBlock(), 1);
                    ++blocks;
                }
                // Two blocks across and two down.
                EXPECT_EQ(blocks, 4);
                expectIdentity(original, dst);
            }
}

TEST(BlockProcC3P3, SixteenBitResultsStayInTheHostRange)
{
    for (bool planar : {true, false}) {
        SCOPED_TRACE(planar);
        Host src(3, 40, 20), dst(3, 40, 20);
        BlockProcC3P3 frame(planar);
        // The wanted block is larger than the image, so one block covers it and a single setBlock
        // completes the output.
        frame.init(3, src.data(), src.stride, dst.data(), dst.stride, 0.1f, 40, 20, 64, 64, nullptr, nullptr, nullptr);
        if (planar) {
            GIMG<float>** p = frame.getBlock();
            ASSERT_NE(p, nullptr);
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < p[c]->height; ++y)
                    for (int x = 0; x < p[c]->width; ++x)
                        p[c]->row(y)[x] = 1.5f;
        } else {
            IMG3<float>* b = frame.getBlockC3();
            ASSERT_NE(b, nullptr);
            // An interleaved row holds three floats per pixel, hence 3 * width.
            for (int y = 0; y < b->height; ++y)
                for (int x = 0; x < 3 * b->width; ++x)
                    b->row(y)[x] = 1.5f;
        }
        ASSERT_EQ(frame.setBlock(), 1);
        for (int c = 0; c < 3; ++c) {
            // 1.5 would scale to 49152, which still fits 16 unsigned bits, so only an explicit
            // clamp at 32768 gives this value. Both corners are checked to cover the whole block.
            EXPECT_EQ(dst.get(0, 0, c), 32768u);
            EXPECT_EQ(dst.get(39, 19, c), 32768u);
        }
    }
}

TEST(BlockProcC3P3, OtherTypeCodesReadAndWriteNothing)
{
    Host src(1, 40, 20), dst(1, 40, 20);
    for (int code : {5, 7}) {
        BlockProcC3P3 planar(true), interleaved(false);
        // The set-up itself succeeds with these codes; it is getBlock that then returns null, and
        // setBlock that returns 0.
        ASSERT_EQ(planar.init(code, src.data(), src.stride, dst.data(), dst.stride, 0.1f, 40, 20, 32, 32, nullptr,
                              nullptr, nullptr),
                  1);
        interleaved.init(code, src.data(), src.stride, dst.data(), dst.stride, 0.1f, 40, 20, 32, 32, nullptr, nullptr,
                         nullptr);
        EXPECT_EQ(planar.getBlock(), nullptr);
        EXPECT_EQ(interleaved.getBlockC3(), nullptr);
        EXPECT_EQ(planar.setBlock(), 0);
    }
    // Compares the whole buffer, padding included, with a freshly filled one.
    EXPECT_EQ(dst.bytes, Host(1, 40, 20).bytes);
}

TEST(BlockProcC3Pn, HostSamplesReachThePlanesUnsigned)
{
    // 8-bit v becomes round((v + 0.49) * 128) = 128 v + 63; 16-bit v becomes
    // v, full intensity saturating to 32767 -- never a negative sample.
    for (int code : {1, 3}) {
        SCOPED_TRACE(code);
        Host src(code, kW, kH);
        src.fillPattern();
        // As a signed 16-bit sample 32768 would wrap to -32768, so this pixel forces the
        // saturating case. It lies outside every overlap, which lets the last check demand an
        // exact value.
        src.set(5, 5, 1, code == 3 ? 32768 : 255);
        Planes out(3, kW, kH);
        auto op = out.pointers();
        BlockProcC3Pn frame;
        ASSERT_EQ(frame.init(code, src.data(), src.stride, 3, op.data(), kOverlap, out.stride, kW, kH, kWanted, kWanted,
                             nullptr, nullptr, nullptr),
                  1);
        // The blocks are written back as they were read, so the planes show the host conversion
        // alone. In 8 bits the top value 255 ends at 32703, short of 32767.
        while (frame.getBlock())
            ASSERT_EQ(frame.setBlock(), 1);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const unsigned v = src.get(x, y, c);
                    const int want = code == 1 ? static_cast<int>(128 * v + 63) : static_cast<int>(std::min(v, 32767u));
                    const int got = out.at(c, x, y);
                    if (sharedRow(y))
                        ASSERT_TRUE(got == want || got + 1 == want) << x << "," << y;
                    else
                        ASSERT_EQ(got, want) << x << "," << y << "," << c;
                }
        EXPECT_EQ(out.at(1, 5, 5), code == 3 ? 32767 : 255 * 128 + 63);
    }
}

TEST(BlockProcPnC3, WritesSlotsZeroToTwoIntoTheHostChannels)
{
    for (int code : {1, 3}) {
        SCOPED_TRACE(code);
        Planes in(4, kW, kH);
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    in.at(i, x, y) = static_cast<short>(((x * 7 + y * 13 + i * 101) % 256) * 128);
        Host dst(code, kW, kH);
        auto ptrs = in.pointers();
        BlockProcPnC3 frame;
        // Has to be set before init, which judges the shape and refuses a flat ramp. This value
        // replaces the S-shaped default.
        frame.rampShape = 0.01f;
        ASSERT_EQ(frame.init(4, ptrs.data(), in.stride, code, dst.data(), kOverlap, dst.stride, kW, kH, kWanted, kWanted,
                             nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(frame.stripRowBytes, code == 3 ? 1808 : 912);  // 3 * width samples rounded up to 16 bytes
        while (GIMG<float>** b = frame.getBlock()) {
            // Slot 3 holds the fourth plane and is not written anywhere.
            EXPECT_FLOAT_EQ(b[3]->row(0)[0], static_cast<float>(in.at(3, frame.blockX, frame.blockY)) / 32768.0f);
            // Spoils the fourth plane's slot with a value far past full scale, which would show up
            // as saturated samples if it reached a channel. The check above also proves that the
            // next getBlock loads the slot afresh.
            for (int y = 0; y < b[3]->height; ++y)
                for (int x = 0; x < b[3]->width; ++x)
                    b[3]->row(y)[x] = 7.0f;
            ASSERT_EQ(frame.setBlock(), 1);
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const unsigned want = code == 3 ? in.at(c, x, y) : in.at(c, x, y) / 128;
                    const unsigned got = dst.get(x, y, c);
                    if (sharedRow(y))
                        ASSERT_TRUE(got == want || got + 1 == want) << x << "," << y;
                    else
                        ASSERT_EQ(got, want) << x << "," << y << "," << c;
                }
    }
}

TEST(BlockProcPnC3, FullIntensityAndRefusedCodes)
{
    Planes in(3, 20, 20);
    auto ptrs = in.pointers();
    for (int code : {1, 3}) {
        Host dst(code, 20, 20);
        BlockProcPnC3 frame;
        frame.init(3, ptrs.data(), in.stride, code, dst.data(), 0.1f, dst.stride, 20, 20, 32, 32, nullptr, nullptr,
                   nullptr);
        GIMG<float>** b = frame.getBlock();
        ASSERT_NE(b, nullptr);
        // 1.0 becomes 32768 in 16 bits, but 256 in 8 bits, one past the top, so there it has to
        // saturate to 255 instead of wrapping to 0. Channel 2 goes further past the limit.
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < b[c]->height; ++y)
                for (int x = 0; x < b[c]->width; ++x)
                    b[c]->row(y)[x] = c == 2 ? 1.5f : 1.0f;
        ASSERT_EQ(frame.setBlock(), 1);
        const unsigned full = code == 3 ? 32768u : 255u;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(dst.get(10, 10, c), full) << code << " " << c;
    }
    Host dst(1, 20, 20);
    const std::vector<unsigned char> before = dst.bytes;
    BlockProcPnC3 frame;
    // The code describes the output here, so the set-up and reading the planes still work and only
    // the write-back refuses.
    ASSERT_EQ(frame.init(3, ptrs.data(), in.stride, 6, dst.data(), 0.1f, dst.stride, 20, 20, 32, 32, nullptr, nullptr,
                         nullptr),
              1);
    ASSERT_NE(frame.getBlock(), nullptr);
    EXPECT_EQ(frame.setBlock(), 0);
    EXPECT_EQ(dst.bytes, before);
}

TEST(BlockProcPmPn, InputsFirstThenOutputs)
{
    const int W = 90, H = 70;
    Planes in(2, W, H), out(3, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // One input rises along x and the other falls along y, so swapped slots or a lost sign
            // change the result. The extremes, 890 and -690, keep the sum far from saturation.
            in.at(0, x, y) = static_cast<short>(x * 10);
            in.at(1, x, y) = static_cast<short>(-y * 10);
        }
    auto ip = in.pointers(), op = out.pointers();
    BlockProcPmPn frame;
    frame.rampShape = 0.02f;
    ASSERT_EQ(frame.init(2, ip.data(), in.stride, 3, op.data(), 0.2f, out.stride, W, H, 48, 48, nullptr, nullptr,
                         nullptr),
              1);
    while (GIMG<float>** b = frame.getBlock()) {
        // Two inputs and three outputs fill slots 0 to 4, so the next one is null.
        EXPECT_EQ(b[5], nullptr);
        for (int y = 0; y < frame.blockHeight; ++y)
            for (int x = 0; x < frame.blockWidth; ++x) {
                const float a = b[0]->row(y)[x], c = b[1]->row(y)[x];
                b[2]->row(y)[x] = a + c;  // output 0
                b[3]->row(y)[x] = a;      // output 1
                b[4]->row(y)[x] = c;      // output 2
            }
        ASSERT_EQ(frame.setBlock(), 1);
    }
    // Linear data survives any cross-fade of equal values up to the
    // truncation in shared rows.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The tolerance goes both ways because truncation moves towards zero: a positive
            // sample may drop by one and a negative one may rise by one.
            EXPECT_NEAR(out.at(0, x, y), x * 10 - y * 10, 1) << x << "," << y;
            EXPECT_NEAR(out.at(1, x, y), x * 10, 1);
            EXPECT_NEAR(out.at(2, x, y), -y * 10, 1);
        }
}

}  // namespace
