// Matting quality guard: two fixture photographs computed through the keep/cut
// request must stay close to the closed-form reference figures of the
// fixtures' README. The bound is generous: it catches a broken solve, a lost
// constraint or a mis-ordered colour plane, not small drifts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/zvmasklib/support/matting_data.h"
#include "zvmasklib/keepcutrequest.h"

namespace {

void checkPhoto(const std::string& name, int trimapSet)
{
    mattingdata::Photo photo;
    if (!mattingdata::loadPhoto(name, trimapSet, photo))
        GTEST_SKIP() << "fixture " << name << " not readable under " << mattingdata::root()
                     << " (missing or not a readable PNG)";
    const auto refs = mattingdata::referenceFigures();
    const auto ref = refs.find(name + "/" + std::to_string(trimapSet));
    ASSERT_NE(ref, refs.end()) << "no reference figure for " << name;

    std::vector<std::uint8_t> alpha = photo.trimap;
    KeepCutParams p{photo.bgra.data(), 4 * photo.width, alpha.data(), photo.width, photo.width, photo.height, 0,
                    0, photo.width, photo.height, 0, nullptr, nullptr};
    ASSERT_EQ(keepCutToAlpha(&p, 1), 0);

    const mattingdata::Score s = mattingdata::score(alpha, photo);
    EXPECT_EQ(s.unknown, ref->second.unknown);
    EXPECT_LT(s.sad, ref->second.sad * 1.5 + 0.5) << name << " set " << trimapSet;
    EXPECT_LT(s.mse, ref->second.mse * 1.5 + 0.002) << name << " set " << trimapSet;
}

} // namespace

TEST(MattingQuality, StaysNearTheReferenceOnTwoPhotographs)
{
    if (mattingdata::photoNames().empty())
        GTEST_SKIP() << "no fixture photographs under " << mattingdata::root();
    checkPhoto("GT05", 1);
    checkPhoto("GT14", 2);
}
