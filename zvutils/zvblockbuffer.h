#pragma once
// Guarded byte buffers for the block frames' strips.
//
// A strip is the frame's largest allocation (one block row across the whole
// image per output), so the caller may supply it through its own allocator.
// One byte past the usable bytes holds the guard 0x6D from allocation to
// release; a changed guard means something wrote past the strip.
#include <cstddef>

// Caller's allocator: a block of `bytes` bytes, or null.
using BlockAllocCallback = void* (*)(std::size_t bytes, void* user);
// Caller's release of a block its allocator returned.
using BlockFreeCallback = void (*)(void* block, void* user);

struct GuardedBuffer {
    unsigned char* data = nullptr;
    int size = 0;                 // usable bytes; data[size] is the guard
    bool callbackOwned = false;   // data came from allocate
    BlockAllocCallback allocate = nullptr;
    BlockFreeCallback release = nullptr;
    void* user = nullptr;
};

inline constexpr unsigned char kStripGuard = 0x6D;

// size usable bytes plus the guard. Asks the caller's allocator when both
// callbacks are given and falls back to the frame's own allocation when it
// declines; throws 100 when that fails too (or size is negative or too large).
GuardedBuffer* allocateGuarded(int size, BlockAllocCallback allocate, BlockFreeCallback release, void* user);

// Frees the bytes (through the caller's release when they came from its
// allocator) and the record, and nulls `buffer`. Returns 104 when the guard
// had been overwritten, else 0 -- the memory is released either way, and the
// caller decides when to throw.
int releaseGuarded(GuardedBuffer*& buffer) noexcept;
