#pragma once
// Working buffers of the SUSAN operators, shared by their source files.
#include <cstddef>
#include <new>
#include <vector>

#include "kplib/src/susan_response.h"

namespace kp::susan_work {

// Pixels of a W x H image, counted in size_t (past the int range too).
inline std::size_t pixelsOf(int W, int H) { return static_cast<std::size_t>(W) * static_cast<std::size_t>(H); }

// A buffer of count elements set to value. One the allocator cannot give, or
// one past what a vector can hold (counts come from image sizes in 64 bits),
// throws kSusanOutOfMemory.
template <class T>
std::vector<T> workBuffer(std::size_t count, T value = T{})
{
    if (count > std::vector<T>().max_size())
        throw kSusanOutOfMemory;
    try {
        return std::vector<T>(count, value);
    } catch (const std::bad_alloc&) {
        throw kSusanOutOfMemory;
    }
}

}  // namespace kp::susan_work
