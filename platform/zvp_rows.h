#pragma once
// Row iteration shared by the primitive implementations (internal to platform/).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/zvp_arith.h"
#include "platform/zvp_round.h"

namespace zvp {

// Below this many pixels a parallel region costs more than it saves.
inline constexpr std::int64_t kParallelPixels = 64 * 1024;

inline bool isLargeWork(Size size)
{
    return static_cast<std::int64_t>(size.width) * size.height >= kParallelPixels;
}

// Row y of a strided buffer. y is taken in 64 bits, so a row formed from a
// position and a kernel's reach (y + i - anchor) is passed without first
// being squeezed into an int.
template <class T>
inline T* rowAt(T* base, int step, std::ptrdiff_t y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + y * step);
}

// Calls rowFn(y) for every row, in parallel for large images. rowFn must not throw.
template <class RowFn>
inline void forEachRow(Size size, RowFn&& rowFn)
{
    if (size.width <= 0 || size.height <= 0)
        return;
#pragma omp parallel for schedule(static) if (isLargeWork(size))
    for (int y = 0; y < size.height; ++y)
        rowFn(y);
}

} // namespace zvp
