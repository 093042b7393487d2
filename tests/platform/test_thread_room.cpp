// What the OpenMP threads reserve of a capped address space: mapped before
// the room is measured, and no 64 MiB malloc arena per thread afterwards.
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/zvp_sysinfo.h"
#include "platform/zvp_thread_room.h"
#include "support/address_space.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// The arenas malloc has made, as its own report counts them.
int mallocArenas()
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* report = open_memstream(&text, &size);
    if (!report)
        return -1;
    malloc_info(0, report);
    std::fclose(report);
    int heaps = 0;
    for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p)
        ++heaps;
    std::free(text);
    return heaps;
}

// Every thread of the team allocates blocks of a few sizes below the size
// that malloc maps on its own, so each would take an arena of its own.
void allocateOnEveryThread()
{
#pragma omp parallel
    {
        for (std::size_t bytes : {std::size_t(64), std::size_t(4096), std::size_t(100000)}) {
            void* volatile block = std::malloc(bytes);
            std::free(block);
        }
    }
}

// Eight threads: settling maps their stacks (the room measured afterwards
// counts them) and the threads' own allocations then take no more room than
// a few pages. Unsettled, each thread took a 64 MiB arena of room already
// measured. A fresh process, since arenas stay once made.
TEST(ThreadRoom, SettledThreadsTakeNoRoomThatWasMeasuredAfterwards)
{
    ZV_SKIP_WITHOUT_ADDRESS_SPACE_CAP();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            omp_set_num_threads(8);
            if (!zvtest::limitAddressSpace(1024 * MiB))
                std::_Exit(2);
            const std::uint64_t before = zvp::addressSpaceRoomBytes();
            zvp::settleThreadReservations();
            const std::uint64_t settled = zvp::addressSpaceRoomBytes();
            allocateOnEveryThread();
            const std::uint64_t after = zvp::addressSpaceRoomBytes();
            // Seven stacks of at least 64 KiB were mapped by the settling.
            std::fprintf(stderr, "stacks %s, threads took %s, %d arena\n",
                         before - settled >= 7 * 64 * 1024 ? "counted" : "not counted",
                         settled - after <= 8 * MiB ? "little" : "arenas", mallocArenas());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "stacks counted, threads took little, 1 arena\n");
}

// Without an address-space limit nothing is capped: every thread that
// allocates keeps an arena of its own, as glibc gives them.
TEST(ThreadRoom, WithoutALimitEveryThreadKeepsItsArena)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's allocator stands in for glibc's arenas";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            omp_set_num_threads(4);
            zvp::limitArenasUnderAddressSpaceLimit();
            zvp::settleThreadReservations();
            allocateOnEveryThread();
            std::fprintf(stderr, "room %llu, %d arenas\n",
                         static_cast<unsigned long long>(zvp::addressSpaceRoomBytes()), mallocArenas());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "room 0, 4 arenas\n");
}

} // namespace
