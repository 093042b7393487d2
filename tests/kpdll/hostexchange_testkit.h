#pragma once
// Helpers for the tests of the host image exchange exports.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace hostexchangetest {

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

}  // namespace hostexchangetest
