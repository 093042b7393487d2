#include "kplib/src/planes.h"

#include <limits>

#include "platform/zvp_alloc.h"

namespace kp {

void* allocRows(std::int64_t rowBytes, std::int64_t rows, int* step)
{
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    *step = 0;
    if (rowBytes <= 0 || rows <= 0 || rowBytes > kIntMax || rows > kIntMax)
        throw MemoryException();
    // The step times the row count must stay addressable by int byte offsets
    // of (row * step), as every caller computes them.
    const std::int64_t rounded = (rowBytes + 31) / 32 * 32;
    if (rounded > kIntMax / rows)
        throw MemoryException();
    int s = 0;
    void* p = zvp::imageMalloc(static_cast<int>(rowBytes), static_cast<int>(rows), &s);
    if (!p)
        throw MemoryException();
    *step = s;
    return p;
}

void freeRows(void* p) { zvp::imageFree(p); }

}  // namespace kp
