/*
 * Allocates and frees the matrix storage; rows and cols are set only once the allocation has
 * succeeded.
 */
#include "kplib/src/fmatrix.h"

#include <new>

#include "kplib/src/frame_errors.h"

namespace kp {

fmatrix::fmatrix(int r, int c)
{
    const std::int64_t count = std::int64_t{r} * c;
    if (r < 0 || c < 0)
        throw MemoryException();
    // An empty matrix still gets one float, so data is non-null.
    data = new (std::nothrow) float[count > 0 ? count : 1];
    if (!data)
        throw MemoryException();
    rows = r;
    cols = c;
}

fmatrix::~fmatrix() { delete[] data; }

}  // namespace kp
