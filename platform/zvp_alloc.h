#pragma once
// Memory for engine images and signals.
//
// The image allocator hands out rows that start on 32-byte boundaries. It
// writes the row step it will use (the row bytes rounded up to 32, or 0 for an
// empty request) into *step before it tries, so a caller that falls back to
// another allocator still sees the step it was offered.
#include <cstddef>

namespace zvp {

// Rows of `rowBytes` bytes, `rows` rows, each row 32-byte aligned.
// Returns null on failure (including a request whose size overflows).
void* imageMalloc(int rowBytes, int rows, int* step);
void imageFree(void* p);

// A 32-byte aligned block of `bytes` bytes, or null.
void* signalMalloc(std::size_t bytes);
void signalFree(void* p);

// The system allocator as the engine uses it (plain malloc/free); kept here so
// tests can make it fail too.
void* systemMalloc(std::size_t bytes);
void systemFree(void* p);

// Test hooks: while set, the named allocator fails every request (it still
// writes its step first, as it would on a real failure).
enum class AllocKind { Image, Signal, System };
void forceAllocFailure(AllocKind kind, bool fail);

// Clears every forced failure when it goes out of scope; for tests.
class ScopedAllocFailure {
public:
    explicit ScopedAllocFailure(AllocKind kind) : kind_(kind) { forceAllocFailure(kind_, true); }
    ~ScopedAllocFailure() { forceAllocFailure(kind_, false); }
    ScopedAllocFailure(const ScopedAllocFailure&) = delete;
    ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
private:
    AllocKind kind_;
};

} // namespace zvp
