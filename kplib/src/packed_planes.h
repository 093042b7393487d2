#pragma once
// Packed three-sample frames (rows of 3 * width samples, no padding) to and
// from plane sets of the frame's size, with a per-pixel conversion:
//   split: fn(s0, s1, s2, out[3]) fills the set's three samples of a pixel;
//   merge: fn(p0, p1, p2, out[3]) fills the frame's three samples.
// Rows run in parallel; fn must not throw.
#include <cstddef>

#include "kplib/src/planes.h"
#include "kplib/src/row_access.h"

namespace kp {

template <class In, class Out, class Fn>
void splitPacked(const In* frame, PlaneSet3<Out>& set, Fn fn)
{
    const int W = set.width;
#pragma omp parallel for schedule(static) if (isLargeWork(set.width, set.height))
    for (int y = 0; y < set.height; ++y) {
        const In* src = frame + static_cast<std::ptrdiff_t>(y) * 3 * W;
        Out* p0 = set.row(0, y);
        Out* p1 = set.row(1, y);
        Out* p2 = set.row(2, y);
        for (int x = 0; x < W; ++x) {
            Out o[3];
            fn(src[3 * x], src[3 * x + 1], src[3 * x + 2], o);
            p0[x] = o[0];
            p1[x] = o[1];
            p2[x] = o[2];
        }
    }
}

template <class In, class Out, class Fn>
void mergePacked(const PlaneSet3<In>& set, Out* frame, Fn fn)
{
    const int W = set.width;
#pragma omp parallel for schedule(static) if (isLargeWork(set.width, set.height))
    for (int y = 0; y < set.height; ++y) {
        Out* dst = frame + static_cast<std::ptrdiff_t>(y) * 3 * W;
        const In* p0 = set.row(0, y);
        const In* p1 = set.row(1, y);
        const In* p2 = set.row(2, y);
        for (int x = 0; x < W; ++x)
            fn(p0[x], p1[x], p2[x], dst + 3 * x);
    }
}

// Plain copies of the samples (the set keeps the frame's sample values).
template <class In, class Out>
void splitPacked(const In* frame, PlaneSet3<Out>& set)
{
    splitPacked(frame, set, [](In a, In b, In c, Out o[3]) {
        o[0] = static_cast<Out>(a);
        o[1] = static_cast<Out>(b);
        o[2] = static_cast<Out>(c);
    });
}

}  // namespace kp
