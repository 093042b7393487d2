#include "platform/zvp_sysinfo.h"

#include <unistd.h>

#include <atomic>

namespace zvp {
namespace {

// Overrides: a flag plus a value, so they can be read without a lock.
std::atomic<bool> gMemoryOverridden{false};
std::atomic<std::uint64_t> gMemoryBytes{0};
std::atomic<bool> gCpuOverridden{false};
std::atomic<long> gCpuCount{0};

} // namespace

std::uint64_t physicalMemoryBytes()
{
    if (gMemoryOverridden.load())
        return gMemoryBytes.load();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

long processorCountReported()
{
    if (gCpuOverridden.load())
        return gCpuCount.load();
    return sysconf(_SC_NPROCESSORS_ONLN);
}

void overridePhysicalMemory(std::optional<std::uint64_t> bytes)
{
    gMemoryBytes.store(bytes.value_or(0));
    gMemoryOverridden.store(bytes.has_value());
}

void overrideProcessorCount(std::optional<long> count)
{
    gCpuCount.store(count.value_or(0));
    gCpuOverridden.store(count.has_value());
}

} // namespace zvp
