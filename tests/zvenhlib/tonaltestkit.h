// Small helpers shared by the tonal adjustment tests.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/BilateralFilter.h"
#include "zvutils/zvimg.h"

namespace tonaltest {

using Plane = std::unique_ptr<GIMG<float>>;

// Smooth gradients with an edge and some texture, values in 0.05..0.95.
inline Plane photoLike(int w, int h, unsigned seed)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(y)[x] = 0.3f + 0.25f * static_cast<float>(x) / w + (x > w / 2 ? 0.3f : 0.0f) +
                           0.1f * static_cast<float>(y % 7) / 7 + noise(rng);
    return p;
}

inline Plane copyOf(const GIMG<float>& g)
{
    auto p = std::make_unique<GIMG<float>>(g.width, g.height);
    for (int y = 0; y < g.height; ++y)
        std::copy(g.row(y), g.row(y) + g.width, p->row(y));
    return p;
}

inline std::vector<float> pixels(const GIMG<float>& g)
{
    std::vector<float> v;
    for (int y = 0; y < g.height; ++y)
        v.insert(v.end(), g.row(y), g.row(y) + g.width);
    return v;
}

// The base layer as the bilateral grid itself gives it: one pass below a
// range step of 0.05, two passes (the second at a quarter step, guided by the
// first) from there up.
inline Plane gridBase(const GIMG<float>& input, float rangeStep, int spatialStep)
{
    Plane base = copyOf(input);
    CBilateralGrid grid;
    if (rangeStep < 0.05f) {
        grid.setup(input.width, input.height, spatialStep, 0, 0.0f, 1.0f, rangeStep);
        grid.filter(base.get(), base.get(), 0.0f);
        return base;
    }
    Plane first = copyOf(input);
    grid.setup(input.width, input.height, spatialStep, 0, 0.0f, 1.0f, rangeStep);
    grid.filter(first.get(), base.get(), 0.0f);
    grid.setup(input.width, input.height, spatialStep, 0, 0.0f, 1.0f, 0.25f * rangeStep);
    grid.filter(base.get(), first.get(), 0.0f);
    return base;
}

}  // namespace tonaltest
