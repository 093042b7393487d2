#pragma once
// Running median of a line of signed 16-bit samples.
#include <cstdint>

namespace zvp {

// dst[i] = median of src[i - radius .. i + radius] for i in 0 .. length - 1,
// positions beyond either end taking the value of the end sample. radius 0
// copies. src and dst must not overlap. Needs 2 * radius + 1 samples of
// scratch, which the caller provides (at least medianLineScratch(radius)).
void medianLine16s(const std::int16_t* src, std::int16_t* dst, int length, int radius, std::int16_t* scratch);

inline int medianLineScratch(int radius) { return 2 * radius + 1; }

}  // namespace zvp
