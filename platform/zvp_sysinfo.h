#pragma once
// Machine queries the engine sizes its work by. Tests can override both.
#include <cstdint>
#include <optional>

namespace zvp {

// Physical memory in bytes, or 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

// Processor count as the system reports it; negative when the query fails.
long processorCountReported();

// Test overrides; std::nullopt restores the system query.
void overridePhysicalMemory(std::optional<std::uint64_t> bytes);
void overrideProcessorCount(std::optional<long> count);

} // namespace zvp
