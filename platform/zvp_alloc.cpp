/*
 * Hands out memory through three allocators, each with its own switch that makes it fail on
 * demand. The image and signal allocators share one helper that returns 32-byte aligned blocks,
 * while the system one is plain malloc. The switches are process-wide, so setting one affects
 * every thread until it is cleared.
 */
#include "platform/zvp_alloc.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace zvp {
namespace {

constexpr std::size_t kAlign = 32;

// Relaxed loads are enough for these flags, as no other data is published through them.
std::atomic<bool> gFailImage{false};
std::atomic<bool> gFailSignal{false};
std::atomic<bool> gFailSystem{false};

void* alignedBlock(std::size_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    if (bytes == 0)
        bytes = kAlign;
    // Keeps the rounding below from wrapping around to a small size.
    if (bytes > std::numeric_limits<std::size_t>::max() - kAlign)
        return nullptr;
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    return std::aligned_alloc(kAlign, bytes);
}

} // namespace

void* imageMalloc(int rowBytes, int rows, int* step)
{
    if (rowBytes <= 0 || rows <= 0) {
        *step = 0;
        return nullptr;
    }
    // Computed in 64 bits because adding 31 to a row near INT_MAX would overflow an int. A row of
    // 100 bytes gets a step of 128.
    const std::int64_t rounded = (static_cast<std::int64_t>(rowBytes) + 31) / 32 * 32;
    if (rounded > std::numeric_limits<int>::max()) {
        *step = 0;
        return nullptr;
    }
    *step = static_cast<int>(rounded);
    if (gFailImage.load(std::memory_order_relaxed))
        return nullptr;
    const unsigned __int128 total = static_cast<unsigned __int128>(rounded) * static_cast<unsigned>(rows);
    if (total > std::numeric_limits<std::size_t>::max() / 2)
        return nullptr;
    return alignedBlock(static_cast<std::size_t>(total));
}

// Blocks from aligned_alloc are released with plain free, and a null pointer is accepted.
void imageFree(void* p) { std::free(p); }

void* signalMalloc(std::size_t bytes)
{
    if (gFailSignal.load(std::memory_order_relaxed))
        return nullptr;
    // A request for 0 bytes still gets a real 32-byte block, so null means failure here.
    return alignedBlock(bytes);
}

void signalFree(void* p) { std::free(p); }

void* systemMalloc(std::size_t bytes)
{
    if (gFailSystem.load(std::memory_order_relaxed))
        return nullptr;
    return std::malloc(bytes);
}

void systemFree(void* p) { std::free(p); }

void forceAllocFailure(AllocKind kind, bool fail)
{
    switch (kind) {
    case AllocKind::Image: gFailImage.store(fail); break;
    case AllocKind::Signal: gFailSignal.store(fail); break;
    case AllocKind::System: gFailSystem.store(fail); break;
    }
}

} // namespace zvp
