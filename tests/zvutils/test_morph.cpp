// Morphological clamp: nearer extreme wins, ties go to the maximum, the step
// count is capped at 32.
#include <gtest/gtest.h>

#include <vector>

#include "platform/zvp_alloc.h"
#include "zvutils/zvmorph.h"

namespace {

void fillRows(GIMG<float>& p, const std::vector<float>& row)
{
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = row[x];
}

TEST(MorphClamp, PixelsMoveToTheNearerLocalExtreme)
{
    GIMG<float> p(5, 3);
    fillRows(p, {0, 0, 1, 4, 4});
    EXPECT_EQ(morphClamp_32f(&p, 1), 1);
    EXPECT_EQ(p.row(1)[2], 0.0f);  // minimum 0 is nearer than maximum 4

    fillRows(p, {0, 1, 2, 3, 4});
    morphClamp_32f(&p, 1);
    EXPECT_EQ(p.row(1)[2], 3.0f);  // half-way between 1 and 3 goes to the maximum
}

TEST(MorphClamp, StepCountSetsTheWindowAndIsCappedAt32)
{
    // On a ramp every pixel lies half-way between its window's extremes, so it
    // rises by exactly the number of steps.
    std::vector<float> ramp(101);
    for (int x = 0; x <= 100; ++x)
        ramp[x] = static_cast<float>(x);
    const struct {
        int n;
        float value;
    } cases[] = {{-3, 50}, {0, 50}, {1, 51}, {31, 81}, {32, 82}, {40, 82}, {1000, 82}};
    for (const auto& c : cases) {
        GIMG<float> p(101, 3);
        fillRows(p, ramp);
        EXPECT_EQ(morphClamp_32f(&p, c.n), 1);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(p.row(y)[50], c.value) << "n " << c.n << " row " << y;
    }
}

TEST(MorphClamp, WorksOnTheRegionOnly)
{
    GIMG<float> p(7, 5);
    fillRows(p, {9, 0, 0, 1, 4, 4, 9});
    p.shiftRoi(1, 1);
    p.roiWidth -= 1;
    p.roiHeight -= 1;
    morphClamp_32f(&p, 1);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(p.row(y)[0], 9.0f);
        EXPECT_EQ(p.row(y)[6], 9.0f);
    }
    EXPECT_EQ(p.row(0)[3], 1.0f);  // outside the region
    EXPECT_EQ(p.row(4)[3], 1.0f);
    EXPECT_EQ(p.row(2)[3], 0.0f);
}

TEST(MorphClamp, WorkImageAllocationFailureThrows102)
{
    GIMG<float> p(6, 6);
    fillRows(p, {0, 1, 2, 3, 4, 5});
    zvp::ScopedAllocFailure image(zvp::AllocKind::Image);
    zvp::ScopedAllocFailure system(zvp::AllocKind::System);
    int code = 0;
    try {
        morphClamp_32f(&p, 2);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, zvcode::kImageAlloc);
    EXPECT_EQ(p.row(2)[2], 2.0f);
}

}  // namespace
