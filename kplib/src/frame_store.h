#pragma once
// FrameStore: the frames of a video window kept as planar 8-bit YUV, one
// slot per frame, and the cut of a frame or one of its fields out of a plane.
//
// Each slot holds a Y, a U and a V plane of the store's frame size, filled
// from an interleaved 8-bit RGB image by the analogue YUV of host_frames.h
// (Y = 0.299 R + 0.587 G + 0.114 B, U = 0.492 (B - Y) + 128,
// V = 0.877 (R - Y) + 128, rounded to nearest with halves to even and
// saturated). A slot stays empty until its first store and then keeps its
// planes: later stores into it write over them.
//
// Field modes: 0 progressive; 1 interlaced, field 0 = even rows (0, 2, ...);
// 2 interlaced, field 0 = odd rows (1, 3, ...). The other field of an
// interlaced store is the other row parity.
//
// The store owns its planes and releases them on destroy() and in its
// destructor, so a store that is never destroyed leaks nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "kplib/src/planes.h"

namespace kp {

struct FrameStore {
    using Plane8u = Plane<std::uint8_t>;

    int mode = 0;
    int count = 0;
    int width = 0;
    int height = 0;
    int halfWidth = 0;
    int halfHeight = 0;
    // The Y (planes0), U (planes1) and V (planes2) plane of each slot; a null
    // entry is an empty slot. All three are empty or all three are filled.
    std::vector<std::unique_ptr<Plane8u>> planes0, planes1, planes2;

    // Sets the frame size, slot count and field mode, with every slot empty;
    // a store in use is released first. Returns 0. Negative sizes or counts
    // throw std::invalid_argument, a count whose slot arrays exceed the
    // memory this process may use MemoryException; both leave the store as
    // it was.
    int init(int width, int height, int count, int mode);

    // Releases every slot and the slot arrays; the store is empty afterwards
    // (count 0). Calling it again does nothing.
    void destroy();

    // Converts `image` (interleaved R, G, B, read with its own row step) into
    // slot `index`, creating the slot's planes on its first store. Returns 1,
    // or 0 with nothing changed when the index lies outside 0..count-1 or the
    // image's size differs from the store's. A failed plane allocation throws
    // MemoryException and leaves the slot as it was.
    int storeRGB(int index, const ImageC3<std::uint8_t>& image);

    // Fills `destination` from the top-left width x height of `source`:
    // mode 0 the whole frame (field ignored), width x height; modes 1 and 2
    // the rows of the field's parity, width x halfHeight (row i from source
    // row 2i or 2i + 1). The destination is reallocated only when its size
    // differs, and keeps its contents if that allocation fails. Returns 1, or
    // 0 with nothing changed for an unknown mode or field, or a source
    // narrower or lower than the store's frame.
    int extractField(const Plane8u& source, int field, Plane8u& destination) const;

    // The plane of `channel` (0 Y, 1 U, 2 V) in slot `index`; null for an
    // empty slot or an index or channel out of range.
    const Plane8u* plane(int channel, int index) const;
};

}  // namespace kp
