/*
 * Allocates and frees byte blocks that carry one guard byte past their usable end. The record
 * keeps the size and the callbacks, so release can find the guard and return the block to wherever
 * it came from.
 */
#include "zvutils/zvblockbuffer.h"

#include <climits>
#include <new>

#include "zvutils/zvimg.h"

GuardedBuffer* allocateGuarded(int size, BlockAllocCallback allocate, BlockFreeCallback release, void* user)
{
    if (size < 0 || size == INT_MAX)
        throw zvcode::kBlockBufferAlloc;
    auto* b = new GuardedBuffer;
    b->size = size;
    b->allocate = allocate;
    b->release = release;
    b->user = user;
    const std::size_t bytes = static_cast<std::size_t>(size) + 1;
    if (allocate && release) {
        b->data = static_cast<unsigned char*>(allocate(bytes, user));
        b->callbackOwned = b->data != nullptr;
    }
    if (!b->data) {
        b->data = new (std::nothrow) unsigned char[bytes];
        if (!b->data) {
            // The record is freed before the throw, since no caller holds it yet.
            delete b;
            throw zvcode::kBlockBufferAlloc;
        }
    }
    b->data[size] = kStripGuard;
    return b;
}

int releaseGuarded(GuardedBuffer*& buffer) noexcept
{
    if (!buffer)
        return 0;
    GuardedBuffer* b = buffer;
    buffer = nullptr;
    int code = 0;
    if (b->data) {
        // The guard must be read before the block is freed.
        if (b->data[b->size] != kStripGuard)
            code = zvcode::kBlockBufferGuard;
        if (b->callbackOwned)
            b->release(b->data, b->user);
        else
            delete[] b->data;
    }
    delete b;
    return code;
}
