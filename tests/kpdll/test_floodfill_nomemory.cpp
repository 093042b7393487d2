// zvFloodFillAlpha without memory for the fill's work stack. The export is
// built into this test (not loaded from the engine library) so that the
// allocation hooks of the static engine libraries reach it.
#include "kpdll/src/floodfill_export.cpp"

#include <gtest/gtest.h>

#include "platform/zvp_alloc.h"
#include "trimap_engine.h"

namespace {

TEST(FloodFillNoMemory, ReportsMinusOneWithAnEmptyBoxAndAnUntouchedTrimap)
{
    trimaptest::Plane p(6, 4, 127);
    p.at(0, 0) = 0;
    const auto before = p.bytes;
    int box[4] = {7, 7, 7, 7};
    {
        // The class map comes from the image allocator; the fill's stack from
        // the system allocator.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::System);
        EXPECT_EQ(zvFloodFillAlpha(p.data(), p.step, 6, 4, 2, 2, 255, 0, 1, 0, box), -1);
    }
    EXPECT_EQ(p.bytes, before);
    EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);

    // The same fill with memory paints the area.
    EXPECT_EQ(zvFloodFillAlpha(p.data(), p.step, 6, 4, 2, 2, 255, 0, 1, 0, box), 1);
    EXPECT_EQ(p.at(5, 3), 255);
    EXPECT_EQ(p.at(0, 0), 0);
}

}  // namespace
