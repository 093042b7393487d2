#pragma once
// Exceptions of the frame library.
//
// Every failed allocation of a plane record (and of the frame classes built
// on them) throws MemoryException by value; callers catch by type. The
// exceptions carry no data, so throwing one cannot itself fail.

namespace kp {

// Base of the frame library's exceptions.
class BException {
public:
    virtual void report() const = 0;
    virtual ~BException() = default;

protected:
    BException() = default;
    BException(const BException&) = default;
    BException& operator=(const BException&) = default;
};

// Out of memory (or a buffer size the allocator refuses).
class MemoryException : public BException {
public:
    void report() const override {}
};

}  // namespace kp
