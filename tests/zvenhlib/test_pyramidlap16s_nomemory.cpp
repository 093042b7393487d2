// The pyramid's reduce and expand steps without memory for their row
// buffers. Replacing the global operator new is why this is a program of its
// own: while `failNew` is set every new throws std::bad_alloc, which must
// reach the caller (not end the process from inside a parallel region) and
// leave the images as they were. The images themselves come from the image
// allocator, which the failure does not reach.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "zvenhlib/PyramidLap16s.h"

namespace {
std::atomic<bool> failNew{false};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that the deletes
// only ever receive pointers from these news.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t bytes)
{
    if (failNew.load())
        throw std::bad_alloc();
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

struct FailingNew {
    FailingNew() { failNew = true; }
    ~FailingNew() { failNew = false; }
};

std::vector<short> pixels(const GIMG<short>& g)
{
    std::vector<short> v;
    for (int y = 0; y < g.roiHeight; ++y)
        v.insert(v.end(), g.roiRow(y), g.roiRow(y) + g.roiWidth);
    return v;
}

TEST(PyramidLap16sNoMemory, RowBufferFailureReachesTheCallerWithImagesKept)
{
    // Large enough for the parallel path, and a small one for the serial path.
    for (int size : {512, 40}) {
        SCOPED_TRACE(size);
        GIMG<short> fine(size, size), coarse(size / 2, size / 2);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                fine.row(y)[x] = static_cast<short>((x * 37 + y * 11) % 2000);
        for (int y = 0; y < size / 2; ++y)
            for (int x = 0; x < size / 2; ++x)
                coarse.row(y)[x] = static_cast<short>(x - y);
        const std::vector<short> fineBefore = pixels(fine), coarseBefore = pixels(coarse);
        {
            FailingNew failing;
            EXPECT_THROW(CPyramidLap16s::expand2x(&coarse, &fine), std::bad_alloc);
            EXPECT_THROW(CPyramidLap16s::reduce2xLap(&fine, &coarse), std::bad_alloc);
        }
        EXPECT_EQ(pixels(fine), fineBefore);
        EXPECT_EQ(pixels(coarse), coarseBefore);
        // With memory the same calls run.
        CPyramidLap16s::expand2x(&coarse, &fine);
        EXPECT_NE(pixels(fine), fineBefore);
    }
}

}  // namespace
