// Max-tree area filtering against a plain flood-fill area opening, and the
// rules for the root, connectivity, truncation and the subtractive rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"
#include "zvenhlib/maxtree.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Area opening by thresholds: a pixel's output is the highest level t above the
// image minimum m at which its 4-connected component of {v >= t} holds at least
// lambda pixels, and 0 when there is none (the tree's root comes out as 0).
Bytes floodAreaOpening(const Bytes& img, int w, int h, std::uint64_t lambda)
{
    int m = 255;
    for (std::uint8_t v : img)
        m = std::min<int>(m, v);
    Bytes out(img.size(), 0);
    std::vector<int> label(img.size());
    std::vector<int> stack;
    for (int t = m + 1; t <= 255; ++t) {
        std::fill(label.begin(), label.end(), -1);
        for (int s = 0; s < w * h; ++s) {
            if (img[s] < t || label[s] >= 0)
                continue;
            std::vector<int> members;
            stack.assign(1, s);
            label[s] = s;
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                members.push_back(p);
                const int x = p % w, y = p / w;
                const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& q : nb) {
                    if (q[0] < 0 || q[1] < 0 || q[0] >= w || q[1] >= h)
                        continue;
                    const int i = q[1] * w + q[0];
                    if (img[i] >= t && label[i] < 0) {
                        label[i] = s;
                        stack.push_back(i);
                    }
                }
            }
            if (members.size() >= lambda)
                for (int p : members)
                    out[p] = static_cast<std::uint8_t>(t);
        }
    }
    return out;
}

Bytes areaOpen(const Bytes& img, int w, int h, double minArea, int* rc = nullptr)
{
    GIMG<unsigned char> g(w, h);
    for (int y = 0; y < h; ++y)
        std::copy(img.begin() + y * w, img.begin() + (y + 1) * w, g.row(y));
    CMaxTreeFilter f;
    f.minArea = minArea;
    const int r = f.areaOpen(&g);
    if (rc)
        *rc = r;
    Bytes out(img.size());
    for (int y = 0; y < h; ++y)
        std::copy(g.row(y), g.row(y) + w, out.begin() + y * w);
    return out;
}

TEST(MaxTree, AreaOpeningMatchesTheFloodReference)
{
    std::mt19937 rng(9);
    const struct {
        int w, h, levels, blob;
    } shapes[] = {{23, 17, 6, 3}, {40, 31, 40, 1}, {1, 30, 8, 1}, {50, 1, 8, 2}, {33, 29, 255, 4}};
    for (const auto& s : shapes) {
        // Blocky random images: plateaus of several sizes, nested by chance.
        Bytes img(static_cast<std::size_t>(s.w) * s.h);
        std::uniform_int_distribution<int> level(0, s.levels - 1);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                img[y * s.w + x] = static_cast<std::uint8_t>(
                    level(rng) * 255 / std::max(1, s.levels - 1) / (((x / s.blob + y / s.blob) % 3) + 1) + 20);
        for (double lambda : {0.0, 1.0, 2.0, 3.7, 9.0, 40.0, 1e6}) {
            int rc = -1;
            const Bytes got = areaOpen(img, s.w, s.h, lambda, &rc);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(got, floodAreaOpening(img, s.w, s.h, static_cast<std::uint64_t>(lambda)))
                << s.w << "x" << s.h << ", minArea " << lambda;
        }
    }
}

TEST(MaxTree, RootConnectivityAndTruncation)
{
    // A constant image is the root alone: all 0.
    EXPECT_EQ(areaOpen(Bytes(12, 77), 4, 3, 5), Bytes(12, 0));
    // Minimum 0: area 1 or less removes nothing.
    const Bytes dots = {0, 9, 0, 0,
                        0, 0, 9, 0,
                        0, 0, 0, 0};
    EXPECT_EQ(areaOpen(dots, 4, 3, 1), dots);
    // Pixels touching at a corner are separate components of area 1.
    EXPECT_EQ(areaOpen(dots, 4, 3, 2), Bytes(12, 0));
    EXPECT_EQ(areaOpen(dots, 4, 3, 2.9), Bytes(12, 0));
    const Bytes pair = {0, 9, 9, 0};
    EXPECT_EQ(areaOpen(pair, 4, 1, 2.9), pair) << "2.9 acts as 2";
    EXPECT_EQ(areaOpen(pair, 4, 1, 3), Bytes(4, 0));
}

TEST(MaxTree, SubtractiveRuleKeepsHeightsAboveTheParent)
{
    // A plateau at 10 (3 pixels) standing on a plateau at 6 (2 more pixels),
    // on a background at 2.
    const std::uint8_t px[] = {2, 2, 2, 2, 2, 2, 2,
                               2, 6, 10, 10, 10, 6, 2,
                               2, 2, 2, 2, 2, 2, 2};
    MaxTreeImage* in = newMaxTreeImage(7, 3);
    MaxTreeImage* out = newMaxTreeImage(7, 3);
    ASSERT_TRUE(in && out);
    std::copy(std::begin(px), std::end(px), in->pixels);
    MaxTree* tree = MaxTreeCreate(in);
    ASSERT_NE(tree, nullptr);
    const struct {
        std::uint64_t lambda;
        bool subtractive;
        int background, six, ten;
    } cases[] = {
        {2, false, 0, 6, 10},  // everything kept; the root comes out as 0
        {2, true, 0, 4, 8},    // ... and the subtractive rule lowers all by the root's 2
        {4, false, 0, 6, 6},   // the 3-pixel plateau goes down to its parent
        {4, true, 0, 4, 4},
        {6, false, 0, 0, 0},   // both removed, down to the root
        {6, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        (c.subtractive ? filterSubtractive : filterDirect)(tree, in, out, c.lambda);
        for (int i = 0; i < 21; ++i)
            EXPECT_EQ(out->pixels[i], px[i] == 2 ? c.background : (px[i] == 6 ? c.six : c.ten))
                << "lambda " << c.lambda << (c.subtractive ? " subtractive" : " direct") << " at " << i;
    }
    freeMaxTree(tree);
    freeMaxTreeImage(in);
    freeMaxTreeImage(out);

    std::uint64_t nb[4];
    ASSERT_EQ(neighbours4(3, 9, 4, nb), 4);
    EXPECT_EQ(nb[0], 5u);
    EXPECT_EQ(nb[1], 1u);
    EXPECT_EQ(nb[2], 3u);
    EXPECT_EQ(nb[3], 7u);
    EXPECT_EQ(neighbours4(3, 6, 0, nb), 2);
    EXPECT_EQ(neighbours4(0, 0, 0, nb), 0) << "no columns: nothing to take p modulo";
}

TEST(MaxTree, NoMemoryLeavesTheImageUnchanged)
{
    const Bytes img = {5, 9, 5, 200, 5, 5};
    int rc = 0;
    Bytes got;
    {
        zvp::ScopedAllocFailure noMemory(zvp::AllocKind::System);
        got = areaOpen(img, 3, 2, 2, &rc);
    }
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(got, img);
}

}  // namespace
