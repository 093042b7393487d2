#include "platform/zvp_sysinfo.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zvp {
namespace {

// Overrides: a flag plus a value, so they can be read without a lock.
std::atomic<bool> gMemoryOverridden{false};
std::atomic<std::uint64_t> gMemoryBytes{0};
std::atomic<bool> gCpuOverridden{false};
std::atomic<long> gCpuCount{0};

std::mutex gCgroupMutex;
std::optional<std::string> gCgroupRoot, gSelfCgroup;

// A limit file's value: a byte count, or "max" (none). Absent or unreadable: 0.
std::uint64_t readLimit(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max")
        return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return 0;
    return static_cast<std::uint64_t>(v);
}

std::uint64_t lowerLimit(std::uint64_t a, std::uint64_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return a < b ? a : b;
}

// The lowest limit in `file` from `dir` up to `root` (parents' limits bind a
// child as well). The folder of a namespaced container may not exist below
// the root; the root's own file still counts.
std::uint64_t limitAlongPath(const std::string& root, std::string dir, const std::string& file)
{
    std::uint64_t limit = 0;
    while (!dir.empty() && dir != "/") {
        limit = lowerLimit(limit, readLimit(root + dir + "/" + file));
        dir.erase(dir.find_last_of('/'));
    }
    return lowerLimit(limit, readLimit(root + "/" + file));
}

} // namespace

std::uint64_t containerMemoryLimitBytes()
{
    std::string root, self;
    {
        std::lock_guard<std::mutex> lock(gCgroupMutex);
        if (!gCgroupRoot && gMemoryOverridden.load())
            return 0;
        root = gCgroupRoot.value_or("/sys/fs/cgroup");
        self = gSelfCgroup.value_or("/proc/self/cgroup");
    }
    std::ifstream in(self);
    std::string line;
    std::uint64_t limit = 0;
    while (std::getline(in, line)) {
        // hierarchy-id:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // cgroup v2: unified hierarchy, mounted at the root itself or at root/unified.
            limit = lowerLimit(limit, limitAlongPath(root, path, "memory.max"));
            limit = lowerLimit(limit, limitAlongPath(root + "/unified", path, "memory.max"));
        } else {
            std::stringstream list(controllers);
            std::string c;
            while (std::getline(list, c, ','))
                if (c == "memory")
                    limit = lowerLimit(limit, limitAlongPath(root + "/memory", path, "memory.limit_in_bytes"));
        }
    }
    // cgroup v1 reports "no limit" as a huge page-aligned number.
    return limit >= (std::uint64_t(1) << 62) ? 0 : limit;
}

std::uint64_t usableMemoryBytes()
{
    return lowerLimit(physicalMemoryBytes(), containerMemoryLimitBytes());
}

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

void overrideCgroupFiles(std::optional<std::string> root, std::optional<std::string> selfCgroup)
{
    std::lock_guard<std::mutex> lock(gCgroupMutex);
    gCgroupRoot = std::move(root);
    gSelfCgroup = std::move(selfCgroup);
}

void overrideProcessorCount(std::optional<long> count)
{
    gCpuCount.store(count.value_or(0));
    gCpuOverridden.store(count.has_value());
}

} // namespace zvp
