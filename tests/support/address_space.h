#pragma once
// Makes large allocations fail in a test child process by capping its
// address space, the way they fail on a machine without the memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace zvtest {

// The address checker reserves terabytes of shadow memory up front, so a cap
// on the address space cannot make one allocation fail there: tests that rely
// on such a cap skip themselves in that build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCapWorks = false;
#else
inline constexpr bool kAddressSpaceCapWorks = true;
#endif
#define ZV_SKIP_WITHOUT_ADDRESS_SPACE_CAP()                                                  \
    do {                                                                                      \
        if (!zvtest::kAddressSpaceCapWorks)                                                   \
            GTEST_SKIP() << "the address space cannot be capped under the address checker"; \
    } while (0)

// Limits the process's address space to what it maps now plus `extraBytes`,
// so that a large allocation made after this fails the way it does on a
// machine without the memory. Meant for the child process of a death test.
inline bool limitAddressSpace(std::size_t extraBytes)
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return false;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    if (!read) return false;
    const rlimit limit{static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extraBytes,
                       RLIM_INFINITY};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace zvtest
