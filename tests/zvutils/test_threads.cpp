// Capping and restoring the OpenMP thread count. One test, in order: the
// remembered count is process-wide.
#include <gtest/gtest.h>

#include <omp.h>

#include "zvutils/zvthreads.h"

namespace {

int threadsInARegion()
{
    int n = 0;
#pragma omp parallel
    {
#pragma omp single
        n = omp_get_num_threads();
    }
    return n;
}

TEST(Threads, LimitRestoreAndRestoreWithoutLimit)
{
    omp_set_dynamic(0);
    omp_set_num_threads(8);

    restoreThreads();  // nothing remembered yet: nothing changes
    EXPECT_EQ(omp_get_max_threads(), 8);
    EXPECT_EQ(threadsInARegion(), 8);

    limitThreads(2);
    EXPECT_EQ(threadsInARegion(), 2);
    restoreThreads();
    EXPECT_EQ(threadsInARegion(), 8);

    limitThreads(100);  // never raises the count
    EXPECT_EQ(omp_get_max_threads(), 8);
    limitThreads(0);    // at least one thread
    EXPECT_EQ(threadsInARegion(), 1);
    restoreThreads();
    EXPECT_EQ(omp_get_max_threads(), 8);
}

}  // namespace
