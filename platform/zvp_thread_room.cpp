#include "platform/zvp_thread_room.h"

#include <malloc.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>

#include "platform/zvp_sysinfo.h"

namespace zvp {
namespace {

std::atomic<bool> gArenasLimited{false};

} // namespace

void limitArenasUnderAddressSpaceLimit()
{
    if (gArenasLimited.load() || !addressSpaceLimitBytes())
        return;
    // glibc fixes its arena count only once it has made more than eight
    // arenas: before that (and the engine calls this first) the setting holds.
    if (mallopt(M_ARENA_MAX, kArenasUnderAddressSpaceLimit) == 1)
        gArenasLimited.store(true);
}

void settleThreadReservations()
{
    if (!addressSpaceLimitBytes())
        return;
    limitArenasUnderAddressSpaceLimit();
    if (omp_in_parallel())
        return;
#pragma omp parallel
    {
        // volatile: a block freed unused may otherwise be optimised away, and
        // with it the thread's first allocation.
        void* volatile block = std::malloc(64);
        std::free(block);
    }
}

} // namespace zvp
