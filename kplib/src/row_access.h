#pragma once
// Row addressing and the parallel-loop threshold shared by the frame
// library's pixel loops.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kp {

// Below this many pixels a parallel region costs more than it saves.
inline constexpr std::int64_t kParallelPixels = 64 * 1024;

inline bool isLargeWork(int width, int height)
{
    return std::int64_t{width} * height >= kParallelPixels;
}

// Row y of a raster whose rows lie `step` bytes apart.
template <class T>
inline T* rowAt(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The samples a filter pass of half-width `half` leaves to its borders on a
// line of n samples: [0, head) and [tail, n); the pass itself covers
// [head, tail). On a line no longer than the kernel the two bands meet and
// cover it all, so border copies never reach past the line.
struct BorderBands {
    int head, tail;
};
inline BorderBands borderBands(int n, int half)
{
    const int head = clampInt(half, 0, n > 0 ? n : 0);
    return {head, n - half > head ? n - half : head};
}

}  // namespace kp
