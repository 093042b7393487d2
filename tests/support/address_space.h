#pragma once
// Makes large allocations fail in a test child process by capping its
// address space, the way they fail on a machine without the memory.
//
// Only the soft limit is lowered: a hard limit already in force (a container's,
// or `ulimit -v` in the shell that runs the tests) cannot be raised again by an
// unprivileged process, so it is kept, and a test whose cap would have to lie
// above it skips itself instead of measuring something else.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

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

// What the process maps now, in bytes (0 when /proc cannot be read).
inline std::size_t mappedBytes()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    return read ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

inline rlimit currentAddressSpaceLimit()
{
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    getrlimit(RLIMIT_AS, &limit);
    return limit;
}

// Why a cap of what this process maps now plus `extraBytes` (with `slackBytes`
// for what a test's child maps beyond its parent) cannot be set here, or an
// empty text when it can: a hard limit already in force lies below it.
inline std::string addressSpaceCapRefusal(std::size_t extraBytes, std::size_t slackBytes = std::size_t(256) << 20)
{
    const rlim_t hard = currentAddressSpaceLimit().rlim_max;
    if (hard == RLIM_INFINITY || static_cast<unsigned long long>(hard) >= mappedBytes() + extraBytes + slackBytes)
        return {};
    return "the address-space hard limit in force (" + std::to_string(static_cast<unsigned long long>(hard) >> 20) +
           " MiB) lies below the cap this test sets";
}

// Skips a test whose cap (what is mapped plus extraBytes) would exceed a hard
// limit already in force, and everywhere under the address checker.
#define ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(extraBytes)                            \
    do {                                                                              \
        ZV_SKIP_WITHOUT_ADDRESS_SPACE_CAP();                                          \
        const std::string zvCapRefusal = zvtest::addressSpaceCapRefusal(extraBytes); \
        if (!zvCapRefusal.empty())                                                    \
            GTEST_SKIP() << zvCapRefusal;                                             \
    } while (0)

// Whether the process runs under an address-space limit it cannot lift (a
// hard limit in force), so that "no limit" cannot be seen from inside it.
inline bool addressSpaceLimitCannotBeLifted()
{
    return currentAddressSpaceLimit().rlim_max != RLIM_INFINITY;
}

// Lifts a soft address-space limit up to the hard one; true when the process
// then runs without a limit.
inline bool liftAddressSpaceLimit()
{
    rlimit limit = currentAddressSpaceLimit();
    if (limit.rlim_max != RLIM_INFINITY)
        return false;
    limit.rlim_cur = RLIM_INFINITY;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Limits the process's address space to what it maps now plus `extraBytes`,
// so that a large allocation made after this fails the way it does on a
// machine without the memory. Meant for the child process of a death test.
// Lowers the soft limit only; false when the cap would lie above a hard limit
// in force (see addressSpaceCapRefusal) or /proc cannot be read.
inline bool limitAddressSpace(std::size_t extraBytes)
{
    const std::size_t mapped = mappedBytes();
    if (mapped == 0) return false;
    rlimit limit = currentAddressSpaceLimit();
    const unsigned long long cap = static_cast<unsigned long long>(mapped) + extraBytes;
    if (limit.rlim_max != RLIM_INFINITY && cap > static_cast<unsigned long long>(limit.rlim_max))
        return false;
    limit.rlim_cur = static_cast<rlim_t>(cap);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace zvtest
