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

// The soft address-space limit (RLIMIT_AS) in bytes; nothing when there is
// none or it cannot be read. Always the system's figure: the test overrides
// below do not change it.
std::optional<std::uint64_t> addressSpaceLimitBytes();

// Room left for new mappings under the soft address-space limit (RLIMIT_AS):
// the limit less what the process maps now (VmSize), at least 1 while a limit
// is set; 0 when there is no such limit or it cannot be read.
std::uint64_t addressSpaceRoomBytes();

// The rule above on given figures: `softLimit` as getrlimit reports it
// (RLIM_INFINITY: none), `mappedBytes` what the process maps.
std::uint64_t addressSpaceRoom(std::uint64_t softLimit, std::uint64_t mappedBytes);

// Memory the machine lets this process use whatever it maps: the lower of
// the physical memory and the container's limit (0 when neither is known).
std::uint64_t machineMemoryBytes();

// Memory this process may use: the lowest of the physical memory, the
// container's limit and the room under the address-space limit (0 when none
// is known). Under an address-space limit the room is read once the OpenMP
// threads have mapped what they reserve (settleThreadReservations).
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
// Replaces addressSpaceRoomBytes() (0: no limit). As for the container's
// limit, while the physical memory is overridden and this is not, no
// address-space limit is read.
void overrideAddressSpaceRoom(std::optional<std::uint64_t> bytes);

} // namespace zvp
