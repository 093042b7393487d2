/*
 * Checks the image, signal and system allocators for 32-byte alignment, row step rounding and
 * failure on demand. A forced failure is state held per allocator kind: once set by hand it lasts
 * until it is cleared, while ScopedAllocFailure gives it back at the end of its scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/zvp_alloc.h"

using namespace zvp;

TEST(ImageAllocator, StepIsRowBytesRoundedTo32AndWrittenBeforeTheAttempt)
{
    struct Case { int rowBytes; int rows; int step; bool allocates; };
    const Case cases[] = {
        {1, 1, 32, true},  {32, 4, 32, true}, {33, 2, 64, true}, {70, 3, 96, true},
        {0, 3, 0, false},  {5, 0, 0, false},  {-4, 2, 0, false}, {64, -1, 0, false},
    };
    for (const Case c : cases) {
        for (bool forced : {false, true}) {
            forceAllocFailure(AllocKind::Image, forced);
            // Starting from -1 shows that the step is written even when it is 0 or the allocation
            // fails.
            int step = -1;
            void* p = imageMalloc(c.rowBytes, c.rows, &step);
            EXPECT_EQ(step, c.step) << c.rowBytes << "x" << c.rows << (forced ? " forced" : "");
            EXPECT_EQ(p != nullptr, c.allocates && !forced);
            if (p) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
                std::memset(p, 0xAB, static_cast<std::size_t>(step) * c.rows);  // whole block usable
            }
            // Reached with a null pointer in the failing cases too.
            imageFree(p);
        }
    }
    // The loop ends with the failure forced, so without this line later image allocations would
    // fail as well.
    forceAllocFailure(AllocKind::Image, false);
}

TEST(SignalAndSystemAllocators, AlignedAndFailOnDemand)
{
    void* p = signalMalloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    std::memset(p, 1, 100);
    signalFree(p);
    {
        ScopedAllocFailure fail(AllocKind::Signal);
        EXPECT_EQ(signalMalloc(100), nullptr);
        void* sys = systemMalloc(10);  // only the named allocator fails
        EXPECT_NE(sys, nullptr);
        systemFree(sys);
    }
    {
        ScopedAllocFailure fail(AllocKind::System);
        EXPECT_EQ(systemMalloc(10), nullptr);
    }
    p = signalMalloc(100);  // hooks released at scope end
    EXPECT_NE(p, nullptr);
    signalFree(p);
    // Rounding the largest size up would wrap round to a tiny one, so the request has to fail.
    EXPECT_EQ(signalMalloc(static_cast<std::size_t>(-1)), nullptr);
}
