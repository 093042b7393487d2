// What the OpenMP threads reserve of a capped address space: mapped before
// the room is measured, and no 64 MiB malloc arena per thread afterwards.
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(1024 * MiB);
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

// The arena count malloc was told to keep to by the environment (some
// container platforms set MALLOC_ARENA_MAX), or 0 when it was not.
int arenaMaxFromEnvironment()
{
    int arenaMax = 0;
    if (const char* text = std::getenv("MALLOC_ARENA_MAX"))
        arenaMax = std::atoi(text);
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"))
        if (const char* at = std::strstr(tunables, "glibc.malloc.arena_max="))
            arenaMax = std::atoi(at + std::strlen("glibc.malloc.arena_max="));
    return arenaMax > 0 ? arenaMax : 0;
}

// Without an address-space limit nothing is capped: every thread that
// allocates keeps an arena of its own, as glibc gives them, up to what the
// environment allows malloc. A soft limit that the tests were started under
// is lifted first; a hard one cannot be, and then there is no run without a
// limit to look at.
TEST(ThreadRoom, WithoutALimitEveryThreadKeepsItsArena)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address checker's allocator stands in for glibc's arenas";
#endif
    if (zvtest::addressSpaceLimitCannotBeLifted())
        GTEST_SKIP() << "an address-space hard limit is in force: this process cannot run without a limit";
    constexpr int threads = 4;
    const int arenaMax = arenaMaxFromEnvironment();
    if (arenaMax == 1)
        GTEST_SKIP() << "the environment keeps malloc to one arena, the count the engine sets under a limit";
    const int expected = arenaMax == 0 ? threads : std::min(threads, arenaMax);
    const std::string says = "room 0, " + std::to_string(expected) + " arenas\n";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!zvtest::liftAddressSpaceLimit())
                std::_Exit(2);
            omp_set_num_threads(threads);
            zvp::limitArenasUnderAddressSpaceLimit();
            zvp::settleThreadReservations();
            allocateOnEveryThread();
            std::fprintf(stderr, "room %llu, %d arenas\n",
                         static_cast<unsigned long long>(zvp::addressSpaceRoomBytes()), mallocArenas());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), says);
}

} // namespace
