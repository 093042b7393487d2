// zvMaskAlpha gives the caller its trimap back when the computation fails
// after it has already written into the mask. The entry is built into this
// test (not loaded from the engine library) so that the allocation hooks of
// the static engine libraries reach it.
#include "kpdll/src/maskalpha_export.cpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/zvp_alloc.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;

struct FailingRun {
    Plane* mask;
    std::vector<unsigned char> trimap;
    bool armed = false;
};

void setAllocFailure(bool fail)
{
    for (auto kind : {zvp::AllocKind::Image, zvp::AllocKind::Signal, zvp::AllocKind::System})
        zvp::forceAllocFailure(kind, fail);
}

// At the first progress report after the solve has written alpha into the
// mask, every allocator starts failing.
int failOnceTheMaskChanged(int, int, void* user)
{
    auto* run = static_cast<FailingRun*>(user);
    if (!run->armed && run->mask->bytes != run->trimap) {
        run->armed = true;
        setAllocFailure(true);
    }
    return 1;
}

TEST(MaskAlphaRestore, FailureAfterTheSolveGivesTheTrimapBack)
{
    const int w = 48, h = 40;
    Plane r(w, h), g(w, h), b(w, h), mask(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int t = x < 20 ? 0 : (x >= 28 ? 8 : x - 20);
            r.at(x, y) = static_cast<unsigned char>(200 - 20 * t + (x * 7 + y * 3) % 5);
            g.at(x, y) = static_cast<unsigned char>(40 + (x + y) % 3);
            b.at(x, y) = static_cast<unsigned char>(30 + 20 * t);
            mask.at(x, y) = x < 18 ? 255 : (x >= 30 ? 0 : 127);
        }
    unsigned char* planes[3] = {r.data(), g.data(), b.data()};
    MaskAlphaParams params{};
    params.planes = planes;
    params.planeStride = r.step;
    params.mask = mask.data();
    params.maskStride = mask.step;
    params.width = w;
    params.height = h;
    FailingRun run{&mask, mask.bytes};
    params.progress = failOnceTheMaskChanged;
    params.user = &run;

    const int result = zvMaskAlpha(&params, 0, 255, 0, 255, 0, 12.0f * h);
    setAllocFailure(false);

    ASSERT_TRUE(run.armed) << "the mask never changed before a progress report";
    EXPECT_EQ(result, 102 - 1000) << "a work image that cannot be allocated";
    EXPECT_EQ(mask.bytes, run.trimap) << "the trimap was not given back";

    // Nothing is left behind: the same call without the failure computes.
    params.progress = nullptr;
    params.user = nullptr;
    EXPECT_EQ(zvMaskAlpha(&params, 0, 255, 0, 255, 0, 12.0f * h), 1);
    EXPECT_NE(mask.bytes, run.trimap);
}

}  // namespace
