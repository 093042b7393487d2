#pragma once
// CFrameP<T>: a frame of the graph whose content is image planes of T
// (unsigned char: 0..255; short: 0..32767). Plane 0 is Y, 1 Cb, 2 Cr; the
// fourth record is spare room. All valid planes share one size; the frame
// owns them. The class stays abstract: computeFrame comes from the derived
// frames (2x zoom, deinterlace) or from the graph builder's source frames.
//
// Results: 0, or kFrameBadPlane for fewer than three planes or one of planes
// 0, 1, 2 of no pixels (convertARGB), a plane index not below planeCount or
// an unknown median type. Work planes
// that cannot be had throw MemoryException; nothing is changed then.
#include <cstdint>
#include <type_traits>

#include "kplib/src/frame_graph.h"
#include "kplib/src/planes.h"

namespace kp {

template <class T>
class CFrameP : public Frame {
    static_assert(std::is_same_v<T, std::uint8_t> || std::is_same_v<T, short>, "8- or 16-bit planes");

public:
    // Host image sample: four bytes a pixel (8-bit) or four signed 16-bit
    // channels (16-bit); colour goes to samples 1, 2, 3, sample 0 is kept.
    using HostSample = T;

    // Writes planes 0, 1, 2 into the host image of width x height pixels,
    // rows `stride` bytes apart: converted from YCbCr to RGB when `convert`,
    // as they are otherwise. A host of another size gets the planes resampled
    // (supersampling when both factors are below 0.49, Lanczos otherwise).
    // A non-zero grain adds Gaussian noise of that deviation to the colour
    // samples, seeded from the position, so a frame's grain repeats. The
    // frame's planes are never changed (negative 16-bit samples read as 0).
    // A host width or height of 0 or less is nothing to write: 0, buffer
    // untouched. Planes 0, 1, 2 must have pixels (width and height of 1 or
    // more) for a host of some size, else kFrameBadPlane, buffer untouched.
    int convertARGB(HostSample* buffer, int stride, int width, int height, bool convert, int grain) const;

    // In-place median of one plane; the outer `m` rows and columns keep
    // their values. type 0 nothing, 1 cross 3x3 (m = 1), 2 cross 5x5
    // (m = 2), 3 square 7x7 (m = 3). Fieldwise filters the even and the odd
    // rows as separate images, so a field's median sees only its own rows.
    int medianPlane(int index, int type, bool fieldwise);

    // Adds uniform noise 0 .. amount to one plane, saturated; seeded from the
    // position.
    int addPlaneNoise(int index, int amount);

    Plane<T> planes[4];
    int planeCount = 0;
};

extern template class CFrameP<std::uint8_t>;
extern template class CFrameP<short>;

}  // namespace kp
