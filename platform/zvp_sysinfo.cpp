#include "platform/zvp_sysinfo.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/zvp_thread_room.h"

namespace zvp {
namespace {

// Overrides: a flag plus a value, so they can be read without a lock.
std::atomic<bool> gMemoryOverridden{false};
std::atomic<std::uint64_t> gMemoryBytes{0};
std::atomic<bool> gCpuOverridden{false};
std::atomic<long> gCpuCount{0};

std::atomic<bool> gRoomOverridden{false};
std::atomic<std::uint64_t> gRoomBytes{0};

std::mutex gCgroupMutex;
std::optional<std::string> gMountinfo, gSelfCgroup;

// cgroup v1 reports "no limit" as a huge page-aligned number.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t(1) << 62;

// A limit file's text: a byte count, or "max" (none). Anything else: 0.
std::uint64_t parseLimit(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    if (!(in >> word) || word == "max")
        return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 10);
    if (errno != 0 || end == word.c_str() || *end != '\0' || word[0] == '-')
        return 0;
    return v >= kNoLimitFrom ? 0 : static_cast<std::uint64_t>(v);
}

std::uint64_t lowerLimit(std::uint64_t a, std::uint64_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return a < b ? a : b;
}

// The kernel writes space, tab, newline and backslash in mount paths as
// three-digit octal escapes (\040 ...).
std::string unescapeMountPath(const std::string& field)
{
    auto octal = [&](std::size_t i) { return i < field.size() && field[i] >= '0' && field[i] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

struct CgroupMount {
    bool unified = false;           // cgroup2
    std::vector<std::string> controllers;   // cgroup v1: from the super options
    std::string root;               // the hierarchy's folder mounted here
    std::string mountPoint;
};

// The cgroup mounts of a mountinfo text:
// "id parent major:minor root mount-point options [tags...] - type source super-options".
std::vector<CgroupMount> cgroupMounts(const std::string& mountinfo)
{
    std::vector<CgroupMount> mounts;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (dash + 1 >= fields.size())
            continue;
        const std::string& type = fields[dash + 1];
        CgroupMount m;
        m.root = unescapeMountPath(fields[3]);
        m.mountPoint = unescapeMountPath(fields[4]);
        if (type == "cgroup2") {
            m.unified = true;
        } else if (type == "cgroup" && dash + 3 < fields.size()) {
            m.controllers = split(fields[dash + 3], ',');
        } else {
            continue;
        }
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// The folder of cgroup `path` (as /proc/self/cgroup names it, from the
// hierarchy's top) under a mount of that hierarchy. A mount of a sub-folder
// shows only what lies below it; when the path is not below the mounted
// folder (a cgroup namespace, or a container that mounts its own group as
// the top) the mount point itself is the process's group.
std::string folderUnderMount(const CgroupMount& m, const std::string& path)
{
    std::string root = m.root;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        return path == "/" ? m.mountPoint : m.mountPoint + path;
    if (path == root)
        return m.mountPoint;
    if (path.compare(0, root.size() + 1, root + "/") == 0)
        return m.mountPoint + path.substr(root.size());
    return m.mountPoint;
}

// The lowest limit in `file` from `dir` up to the mount point (parents'
// limits bind a child as well; the mount point's own file counts).
std::uint64_t limitUpToMount(const std::string& mountPoint, std::string dir, const std::string& file,
                             const std::function<std::string(const std::string&)>& readFile)
{
    std::uint64_t limit = 0;
    while (dir.size() > mountPoint.size()) {
        limit = lowerLimit(limit, parseLimit(readFile(dir + "/" + file)));
        dir.erase(dir.find_last_of('/'));
    }
    return lowerLimit(limit, parseLimit(readFile(mountPoint + "/" + file)));
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in.is_open())
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::uint64_t cgroupMemoryLimit(const std::string& mountinfo, const std::string& selfCgroup,
                                const std::function<std::string(const std::string&)>& readFile)
{
    const std::vector<CgroupMount> mounts = cgroupMounts(mountinfo);
    std::istringstream lines(selfCgroup);
    std::string line;
    std::uint64_t limit = 0;
    while (std::getline(lines, line)) {
        // hierarchy-id:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::vector<std::string> controllers = split(line.substr(first + 1, second - first - 1), ',');
        const std::string path = line.substr(second + 1);
        if (path.empty() || path[0] != '/')
            continue;
        const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
        const bool memory = std::find(controllers.begin(), controllers.end(), "memory") != controllers.end();
        if (!unified && !memory)
            continue;
        for (const CgroupMount& m : mounts) {
            const bool match = unified ? m.unified
                                       : std::find(m.controllers.begin(), m.controllers.end(), "memory") !=
                                             m.controllers.end();
            if (match)
                limit = lowerLimit(limit, limitUpToMount(m.mountPoint, folderUnderMount(m, path),
                                                         unified ? "memory.max" : "memory.limit_in_bytes", readFile));
        }
    }
    return limit;
}

std::uint64_t containerMemoryLimitBytes()
{
    std::string mountinfo, self;
    {
        std::lock_guard<std::mutex> lock(gCgroupMutex);
        if (!gMountinfo && gMemoryOverridden.load())
            return 0;
        mountinfo = gMountinfo.value_or("/proc/self/mountinfo");
        self = gSelfCgroup.value_or("/proc/self/cgroup");
    }
    return cgroupMemoryLimit(readWholeFile(mountinfo), readWholeFile(self), readWholeFile);
}

std::uint64_t addressSpaceRoom(std::uint64_t softLimit, std::uint64_t mappedBytes)
{
    if (softLimit == static_cast<std::uint64_t>(RLIM_INFINITY))
        return 0;
    // A limit already used up still is a limit: nothing more can be mapped.
    return softLimit > mappedBytes ? softLimit - mappedBytes : 1;
}

std::optional<std::uint64_t> addressSpaceLimitBytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t addressSpaceRoomBytes()
{
    if (gRoomOverridden.load())
        return gRoomBytes.load();
    if (gMemoryOverridden.load())
        return 0;
    const std::optional<std::uint64_t> limit = addressSpaceLimitBytes();
    if (!limit)
        return 0;
    // statm's first field: pages mapped, the figure the limit is checked against.
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (!(statm >> pages) || pageSize <= 0)
        return 0;
    return addressSpaceRoom(*limit, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize));
}

std::uint64_t machineMemoryBytes()
{
    return lowerLimit(physicalMemoryBytes(), containerMemoryLimitBytes());
}

std::uint64_t usableMemoryBytes()
{
    settleThreadReservations();
    return lowerLimit(machineMemoryBytes(), addressSpaceRoomBytes());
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

void overrideCgroupFiles(std::optional<std::string> mountinfo, std::optional<std::string> selfCgroup)
{
    std::lock_guard<std::mutex> lock(gCgroupMutex);
    gMountinfo = std::move(mountinfo);
    gSelfCgroup = std::move(selfCgroup);
}

void overrideAddressSpaceRoom(std::optional<std::uint64_t> bytes)
{
    gRoomBytes.store(bytes.value_or(0));
    gRoomOverridden.store(bytes.has_value());
}

void overrideProcessorCount(std::optional<long> count)
{
    gCpuCount.store(count.value_or(0));
    gCpuOverridden.store(count.has_value());
}

} // namespace zvp
