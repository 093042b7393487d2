#pragma once
// Running median of a line of signed 16-bit samples.
#include <cstdint>

namespace zvp {

// dst[i] = median of src[i - radius .. i + radius] for i in 0 .. length - 1,
// positions beyond either end taking the value of the end sample. A radius
// of 0 or less copies. src and dst must not overlap. Needs
// medianLineScratch(radius, length) samples of scratch from the caller.
void medianLine16s(const std::int16_t* src, std::int16_t* dst, int length, int radius, std::int16_t* scratch);

// The radius the median works with: 0 for radius <= 0, and at most the
// length. Once the window reaches past both ends from every position, a
// larger one only adds copies of the two end samples in equal numbers, which
// leaves every median where it was -- so the window and its scratch stay
// bounded by the line, whatever radius is asked for.
inline int medianLineRadius(int radius, int length)
{
    return radius <= 0 || length <= 0 ? 0 : (radius < length ? radius : length);
}

// Formed in 64 bits: a line longer than INT_MAX / 2 with a radius as long
// needs a window of more samples than an int counts.
inline std::int64_t medianLineScratch(int radius, int length)
{
    return 2 * static_cast<std::int64_t>(medianLineRadius(radius, length)) + 1;
}

}  // namespace zvp
