#pragma once
// Plane records of the frame library.
//
// Plane<T>       one plane: data, step (bytes between rows), width, height.
// PlaneSet3<T>   three planes of one size (Y, Cb, Cr or R, G, B) in one
//                buffer of 3 * height rows: plane[k] starts k * height rows
//                after plane[0]; one shared step.
// PlaneSet4<T>   the same with four planes (scratch of colour conversions).
// ImageC3<T>     interleaved three-sample pixels: sample c of pixel (x, y)
//                lies at byte y * step + (3x + c) * sizeof(T).
//
// Buffers come from the engine's image allocator: 32-byte aligned rows, step
// = row bytes rounded up to a multiple of 32. A record is empty (all fields
// zero), sized without pixels (width or height 0: null data, step 0, size
// kept), or owns a buffer. Records own their buffers: they move, never copy.
//
// alloc(width, height) first releases what the record holds. On failure it
// throws MemoryException and leaves the record empty, so no size is ever
// paired with a stale pointer.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "kplib/src/frame_errors.h"
#include "kplib/src/value_types.h"

namespace kp {

// `rows` rows of `rowBytes` bytes each from the image allocator; *step gets
// the row step. rowBytes and rows are 64-bit so that callers can pass their
// products unchecked: anything not positive or beyond the int range throws
// MemoryException, as does an exhausted allocator.
void* allocRows(std::int64_t rowBytes, std::int64_t rows, int* step);
void freeRows(void* p);

// A record side of `side` samples plus `margins` (0 or more) around them. A
// side past the int range is a record no allocator gives: MemoryException,
// as alloc throws for it.
inline int sideWithMargins(int side, std::int64_t margins)
{
    const std::int64_t total = side + margins;
    if (total > INT_MAX)
        throw MemoryException();
    return static_cast<int>(total);
}

// Whether the block [x, x + width) x [y, y + height) lies inside a record
// of recordWidth x recordHeight. Taken in 64 bits: a block grown by its
// margins, or one near the ends of the int range, cannot wrap into the
// record.
inline bool blockInside(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, int recordWidth,
                        int recordHeight)
{
    return x >= 0 && y >= 0 && x + width <= recordWidth && y + height <= recordHeight;
}

namespace detail {
inline bool hasNoArea(int width, int height) { return width == 0 || height == 0; }

template <class T>
inline T* offsetBytes(T* p, std::ptrdiff_t bytes)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}
}  // namespace detail

namespace detail {
// The record behind Plane and ImageC3: `height` rows of `width * Channels`
// interleaved samples.
template <class T, int Channels>
struct RowBuffer {
    T* data = nullptr;
    int step = 0;
    int width = 0;
    int height = 0;

    RowBuffer() = default;
    RowBuffer(int w, int h) { alloc(w, h); }
    ~RowBuffer() { release(); }
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;
    RowBuffer(RowBuffer&& other) noexcept { take(other); }
    RowBuffer& operator=(RowBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    void alloc(int w, int h)
    {
        release();
        if (!hasNoArea(w, h))
            data = static_cast<T*>(allocRows(std::int64_t{w} * Channels * sizeof(T), h, &step));
        width = w;
        height = h;
    }
    // Frees the buffer and clears every field.
    void release()
    {
        freeRows(data);
        data = nullptr;
        step = width = height = 0;
    }

    Size size() const { return Size{width, height}; }
    T* row(int y) { return offsetBytes(data, std::ptrdiff_t{y} * step); }
    const T* row(int y) const { return offsetBytes(data, std::ptrdiff_t{y} * step); }

private:
    void take(RowBuffer& o)
    {
        data = o.data;
        step = o.step;
        width = o.width;
        height = o.height;
        o.data = nullptr;
        o.step = o.width = o.height = 0;
    }
};
}  // namespace detail

template <class T>
struct Plane : detail::RowBuffer<T, 1> {
    using detail::RowBuffer<T, 1>::RowBuffer;
    T& at(int x, int y) { return this->row(y)[x]; }
    const T& at(int x, int y) const { return this->row(y)[x]; }
};

// N planes of one size in one buffer (PlaneSet3, PlaneSet4).
template <class T, int N>
struct PlaneSetN {
    T* plane[N] = {};
    int step = 0;
    int width = 0;
    int height = 0;

    PlaneSetN() = default;
    PlaneSetN(int w, int h) { alloc(w, h); }
    ~PlaneSetN() { release(); }
    PlaneSetN(const PlaneSetN&) = delete;
    PlaneSetN& operator=(const PlaneSetN&) = delete;
    PlaneSetN(PlaneSetN&& other) noexcept { take(other); }
    PlaneSetN& operator=(PlaneSetN&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    void alloc(int w, int h)
    {
        release();
        if (!detail::hasNoArea(w, h)) {
            T* base = static_cast<T*>(allocRows(std::int64_t{w} * sizeof(T), std::int64_t{N} * h, &step));
            for (int k = 0; k < N; ++k)
                plane[k] = detail::offsetBytes(base, std::ptrdiff_t{k} * h * step);
        }
        width = w;
        height = h;
    }
    void release()
    {
        freeRows(plane[0]);
        for (T*& p : plane)
            p = nullptr;
        step = width = height = 0;
    }

    Size size() const { return Size{width, height}; }
    T* row(int k, int y) { return detail::offsetBytes(plane[k], std::ptrdiff_t{y} * step); }
    const T* row(int k, int y) const { return detail::offsetBytes(plane[k], std::ptrdiff_t{y} * step); }

private:
    void take(PlaneSetN& o)
    {
        for (int k = 0; k < N; ++k) {
            plane[k] = o.plane[k];
            o.plane[k] = nullptr;
        }
        step = o.step;
        width = o.width;
        height = o.height;
        o.step = o.width = o.height = 0;
    }
};

template <class T>
using PlaneSet3 = PlaneSetN<T, 3>;
template <class T>
using PlaneSet4 = PlaneSetN<T, 4>;

template <class T>
struct ImageC3 : detail::RowBuffer<T, 3> {
    using detail::RowBuffer<T, 3>::RowBuffer;
};

}  // namespace kp
