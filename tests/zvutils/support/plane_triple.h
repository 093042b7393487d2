#pragma once
// Three owned planes of one region size, as the colour conversions take them.
#include <memory>

#include "zvutils/zvimg.h"

template <class T>
struct PlaneTriple {
    std::unique_ptr<GIMG<T>> planes[3];
    GIMG<T>* raw[3];

    // Regions of w x h filled with `fill`. Plane c's buffer is c * extraWidth
    // pixels wider than its region, so with extraWidth > 0 every plane has its
    // own row step.
    PlaneTriple(int w, int h, T fill, int extraWidth = 0)
    {
        for (int c = 0; c < 3; ++c) {
            planes[c] = std::make_unique<GIMG<T>>(w + c * extraWidth, h);
            planes[c]->roiWidth = w;
            raw[c] = planes[c].get();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < planes[c]->width; ++x)
                    planes[c]->row(y)[x] = fill;
        }
    }

    GIMG<T>* const* get() { return raw; }
    T& at(int c, int x, int y) { return planes[c]->roiRow(y)[x]; }
};
