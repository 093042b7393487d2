// zvKeepCutToAlpha through the engine library as the editor loads it: the
// exported name and block layout, a refused block, and a compute whose
// result keeps every mark and fills every COMPUTE pixel.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kpdll/src/keepcut_export.h"

namespace {

using KeepCutFn = ZvKeepCutToAlphaFn;

KeepCutFn resolveKeepCut()
{
    void* lib = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    return reinterpret_cast<KeepCutFn>(dlsym(lib, "zvKeepCutToAlpha"));
}

} // namespace

TEST(KeepCutExport, ComputesThroughTheLibraryAndRefusesABadBlock)
{
    const KeepCutFn fn = resolveKeepCut();
    ASSERT_NE(fn, nullptr) << dlerror();

    // Two colours split by a vertical soft edge; COMPUTE band of 10 columns.
    const int w = 90, h = 70;
    std::vector<unsigned char> image(4 * w * h), trimap(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const double a = std::clamp((x - 44.5) / 4.0 + 0.5, 0.0, 1.0);
            image[4 * i] = (unsigned char)std::lround(200 * a + 30 * (1 - a));
            image[4 * i + 1] = (unsigned char)std::lround(40 * a + 160 * (1 - a));
            image[4 * i + 2] = (unsigned char)std::lround(90 * a + 10 * (1 - a));
            trimap[i] = x < 40 ? 0 : (x >= 50 ? 255 : 127);
        }
    const std::vector<unsigned char> painted = trimap;

    KeepCutParams bad{image.data(), 4 * w, trimap.data(), w - 1, w, h, 0, 0, w, h, 0, nullptr, nullptr};
    EXPECT_EQ(fn(&bad, 1, 0.0f), -2);
    EXPECT_EQ(trimap, painted);

    KeepCutParams p{image.data(), 4 * w, trimap.data(), w, w, h, 0, 0, w, h, 0, nullptr, nullptr};
    ASSERT_EQ(fn(&p, 1, 0.0f), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            if (painted[i] != 127) {
                ASSERT_EQ(trimap[i], painted[i]);
                continue;
            }
            ASSERT_GE(trimap[i], 1);
            ASSERT_LE(trimap[i], 254);
            // Alpha rises with the colour across the edge.
            if (x < 42) {
                EXPECT_LT(trimap[i], 30) << x << "," << y;
            }
            if (x > 47) {
                EXPECT_GT(trimap[i], 225) << x << "," << y;
            }
        }
}
