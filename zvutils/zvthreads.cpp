#include "zvutils/zvthreads.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace {

// Maximum thread count seen by the last limitThreads; 0 before the first call.
std::atomic<int> rememberedThreads{0};

}  // namespace

void limitThreads(int n)
{
    const int current = omp_get_max_threads();
    rememberedThreads.store(current);
    omp_set_num_threads(std::max(1, std::min(n, current)));
}

void restoreThreads()
{
    const int remembered = rememberedThreads.load();
    if (remembered > 0)
        omp_set_num_threads(remembered);
}
