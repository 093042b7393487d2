#pragma once
// Machine queries the engine sizes its work by. Tests can override both.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zvp {

// Physical memory in bytes, or 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

// Memory limit of the control group (container) this process runs in, in
// bytes: the lowest limit along its cgroup v2 path (memory.max) or its cgroup
// v1 memory controller (memory.limit_in_bytes); 0 when there is none. The
// hierarchies are found where /proc/self/mountinfo says they are mounted, so a
// controller mounted together with others ("cpu,memory") counts as well.
std::uint64_t containerMemoryLimitBytes();

// The rule above on given texts: `mountinfo` as in /proc/self/mountinfo,
// `selfCgroup` as in /proc/self/cgroup; readFile(path) returns a file's text,
// empty when it cannot be read. 0 when no limit is found.
std::uint64_t cgroupMemoryLimit(const std::string& mountinfo, const std::string& selfCgroup,
                                const std::function<std::string(const std::string&)>& readFile);

// Memory this process may use: the physical memory, or the container's limit
// when that is lower (0 when neither is known).
std::uint64_t usableMemoryBytes();

// Processor count as the system reports it; negative when the query fails.
long processorCountReported();

// Test overrides; std::nullopt restores the system query.
void overridePhysicalMemory(std::optional<std::uint64_t> bytes);
void overrideProcessorCount(std::optional<long> count);
// Reads the mount table from `mountinfo` (in place of /proc/self/mountinfo)
// and the membership from `selfCgroup` (in place of /proc/self/cgroup). While
// the physical memory is overridden and no mount table is set, no limit is
// read, so a test's figures do not depend on the container it runs in.
void overrideCgroupFiles(std::optional<std::string> mountinfo, std::optional<std::string> selfCgroup);

} // namespace zvp
