// The undo ring: stride, ring arithmetic of undo/redo, and the Glimbrush's
// change box.
#include "zvtrimaphist.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// An 8-bit mask with a row padding, filled with one value.
QImage makeMask(int width, int height, unsigned char value)
{
    // QImage aligns each row to four bytes, so a mask of width 10 has rows of 12 bytes. The
    // padding test writes into those two spare bytes.
    QImage mask(width, height, QImage::Format_Indexed8);
    mask.fill(value);
    return mask;
}

TEST(UndoRing, StrideRoundsWidthUpToFour)
{
    // The stride is the width rounded up to the next multiple of four: 5 becomes 8, while 12 and 4
    // are already multiples and stay as they are.
    const std::vector<std::pair<int, int>> cases = {{10, 12}, {12, 12}, {1, 4}, {4, 4}, {5, 8}};
    for (auto [width, stride] : cases)
        EXPECT_EQ(ZvTrimapHist(width, 3).getStride(), stride) << "width " << width;
}

TEST(UndoRing, NothingToUndoOrRedoAfterConstructionAndClear)
{
    QImage mask = makeMask(5, 4, 0);
    ZvTrimapHist ring(5, 4);
    EXPECT_EQ(ring.status(), 0);
    EXPECT_FALSE(ring.undo(&mask));
    EXPECT_FALSE(ring.redo(&mask));
    // It takes two adds to get an undo step, because the first one only records the state to go
    // back to.
    ring.add(&mask);
    ring.add(&mask);
    EXPECT_EQ(ring.status(), 1);
    ring.clearAll();
    EXPECT_EQ(ring.status(), 0);
    EXPECT_FALSE(ring.undo(&mask));
}

TEST(UndoRing, KeepsSixUndoStepsAndRestoresEachState)
{
    // Seven adds are the present state plus six undo steps. With 9 and 20 the oldest states have
    // been dropped: after 9 adds undo yields 8 down to 3, and the seventh undo fails although
    // states 2 and 1 were once added.
    for (int adds : {7, 9, 20}) {
        QImage mask = makeMask(6, 3, 0);
        ZvTrimapHist ring(6, 3);
        for (int i = 1; i <= adds; ++i) {
            mask.fill(static_cast<uint>(i));
            ring.add(&mask);
        }
        // Undo walks back through the six previous states, in order.
        for (int step = 1; step <= 6; ++step) {
            ASSERT_TRUE(ring.undo(&mask)) << adds << " adds, undo " << step;
            // Pixel (5, 2) is the last one of the 6 by 3 mask, so a copy that stopped short of the
            // last row or column would show here.
            EXPECT_EQ(mask.pixelIndex(5, 2), adds - step);
        }
        EXPECT_FALSE(ring.undo(&mask)) << adds << " adds";
        EXPECT_EQ(ring.status(), 2);
        for (int step = 1; step <= 6; ++step)
            ASSERT_TRUE(ring.redo(&mask));
        EXPECT_EQ(mask.pixelIndex(0, 0), adds);
        EXPECT_FALSE(ring.redo(&mask));
        EXPECT_EQ(ring.status(), 1);
    }
}

TEST(UndoRing, StatusWalkThroughAndAddAfterUndoDropsRedo)
{
    // The status is 0 with nothing to do, 1 with undo only, 2 with redo only and 3 with both.
    QImage mask = makeMask(4, 2, 0);
    ZvTrimapHist ring(4, 2);
    ring.add(&mask);
    EXPECT_EQ(ring.status(), 0);
    mask.fill(1);
    ring.add(&mask);
    EXPECT_EQ(ring.status(), 1);
    ASSERT_TRUE(ring.undo(&mask));
    EXPECT_EQ(mask.pixelIndex(0, 0), 0);
    EXPECT_EQ(ring.status(), 2);
    // The 7 is added while state 1 is still waiting to be redone. It takes that state's place, so
    // the redo fails and leaves the mask at 7.
    mask.fill(7);
    ring.add(&mask);
    EXPECT_EQ(ring.status(), 1);
    EXPECT_FALSE(ring.redo(&mask));
    EXPECT_EQ(mask.pixelIndex(0, 0), 7);

    // Dropping the redo chain alone keeps the mask and every undo step.
    mask.fill(8);
    ring.add(&mask);
    ASSERT_TRUE(ring.undo(&mask));
    EXPECT_EQ(ring.status(), 3);
    ring.clearRedos();
    EXPECT_EQ(ring.status(), 1);
    EXPECT_FALSE(ring.redo(&mask));
    EXPECT_EQ(mask.pixelIndex(0, 0), 7);
    ASSERT_TRUE(ring.undo(&mask));
    EXPECT_EQ(mask.pixelIndex(0, 0), 0);
    EXPECT_EQ(ring.status(), 2);
}

TEST(UndoRing, OnlyTheFirstWidthBytesOfEachRowAreKept)
{
    // Width 10 over rows of 12 bytes: the padding is neither stored nor
    // restored nor compared.
    QImage mask = makeMask(10, 2, 5);
    ZvTrimapHist ring(10, 2);
    ring.add(&mask);
    mask.scanLine(0)[10] = 99;
    mask.scanLine(1)[11] = 98;
    // Only padding bytes differ from the stored state, so the comparison must find nothing.
    EXPECT_TRUE(ring.changeRect(&mask, QPoint(9, 1)).isNull());
    mask.fill(6);
    ring.add(&mask);
    // The 42 is written after the last add. If undo copied whole rows it would overwrite this
    // byte, but only columns 0 to 9 go back to 5.
    mask.scanLine(0)[10] = 42;
    ASSERT_TRUE(ring.undo(&mask));
    EXPECT_EQ(mask.scanLine(0)[9], 5);
    EXPECT_EQ(mask.scanLine(0)[10], 42);
}

struct ChangeCase {
    const char* what;
    std::vector<QPoint> changed;
    QPoint probe;
    QRect expected;  // null when nothing should be found
};

TEST(UndoRing, ChangeRectFollowsTheBandOfChangedRowsAroundThePoint)
{
    // For a change away from the point the box starts beside the point, not at the changed pixel:
    // probe 10 with pixel 15 changed gives columns 11 to 15. Unchanged row 12 ends the band, which
    // leaves out rows 13 and 14.
    const std::vector<ChangeCase> cases = {
        {"no change", {}, {10, 10}, QRect()},
        {"one pixel at the point", {{10, 10}}, {10, 10}, QRect(QPoint(10, 10), QPoint(10, 10))},
        {"one pixel five to the right", {{15, 10}}, {10, 10}, QRect(QPoint(11, 10), QPoint(15, 10))},
        {"one pixel three to the left", {{7, 10}}, {10, 10}, QRect(QPoint(7, 10), QPoint(9, 10))},
        {"vertical run through the point", {{10, 8}, {10, 9}, {10, 10}, {10, 11}}, {10, 10},
         QRect(QPoint(10, 8), QPoint(10, 11))},
        {"second blob below an unchanged row is left out", {{10, 10}, {12, 11}, {3, 13}, {4, 14}}, {10, 10},
         QRect(QPoint(10, 10), QPoint(12, 11))},
        {"point outside the mask is clamped to the corner", {{19, 19}}, {50, 70},
         QRect(QPoint(19, 19), QPoint(19, 19))},
        {"point left of the mask is clamped to column 0", {{0, 5}, {2, 5}}, {-4, 5},
         QRect(QPoint(0, 5), QPoint(2, 5))},
        {"changed rows that do not contain the point's row", {{10, 3}}, {10, 10}, QRect()},
    };
    for (const ChangeCase& c : cases) {
        QImage mask = makeMask(20, 20, 127);
        ZvTrimapHist ring(20, 20);
        ring.add(&mask);
        for (QPoint p : c.changed)
            mask.scanLine(p.y())[p.x()] = 255;
        const QRect box = ring.changeRect(&mask, c.probe);
        // Any inverted rectangle counts as nothing found, so the test does not pin which empty
        // value is returned.
        if (c.expected.isNull())
            EXPECT_TRUE(box.left() > box.right() || box.top() > box.bottom()) << c.what;
        else
            EXPECT_EQ(box, c.expected) << c.what;
    }
}

} // namespace
