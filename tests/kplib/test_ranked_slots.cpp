// Ranked candidate slots: the work objects, sorted insertion against a
// per-pixel list, bounding, and the weighted fusion against a scalar sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "kplib/src/luma_envelope.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/sr_work.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

// Checks how per-pixel candidates are ranked, bounded and fused, with small planes and expected
// values worked out by plain scalar code in the tests. A work object holds a stack of slots, each
// with a cost key, a value and optionally a second cost; insertion fills them cheapest first,
// bounding clamps their values by luma, and fusion averages them into an output plane at the work
// object's offset. The empty key, 255 for bytes and 32767 for shorts, ties the steps together:
// insertion does not store it and fusion skips slots that carry it. The last test covers the
// envelope that picks brighter and darker neighbours.
TEST(SRWork, FreshObjectHoldsEmptySlotsOnly)
{
    // Arguments are width, height, the region's x and y offset in the output, the slot count, then
    // whether to allocate second costs and a diagnostic plane.
    kp::SRWork work(5, 4, 22, 22, 3, true, false);
    // Walks past the three requested slots up to the fixed maximum, so slots 3 and up are shown to
    // hold null data rather than stray pointers.
    for (int s = 0; s < kp::kMaxRankedSlots; ++s) {
        const bool used = s < 3;
        EXPECT_EQ(work.key[s].data != nullptr, used) << s;
        EXPECT_EQ(work.value[s].plane[0] != nullptr, used) << s;
        EXPECT_EQ(work.secondCost[s].data != nullptr, used) << s;
    }
    EXPECT_EQ(work.diagnostic.data, nullptr);
    for (int s = 0; s < 3; ++s)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(work.key[s].at(x, y), 255);
                EXPECT_EQ(work.secondCost[s].at(x, y), 255);
                EXPECT_EQ(work.value[s].row(2, y)[x], 0) << "values are cleared, not left as memory held";
            }
    // The largest slot count, so key[11] is the last slot. The two flags are swapped against the
    // object above, so second costs must be null and the diagnostic must exist and start at 0.
    kp::SRWorkT<short> single(3, 2, 26, 26, 12, false, true);
    EXPECT_EQ(single.key[11].at(2, 1), 32767);
    EXPECT_EQ(single.secondCost[0].data, nullptr);
    EXPECT_EQ(single.diagnostic.at(0, 0), 0);
    // A zero width is legal: nothing is allocated, yet the height of 7 is still recorded, so
    // callers may read the sizes but must not touch the data.
    kp::SRWork empty(0, 7, 0, 0, 2, true, true);
    EXPECT_EQ(empty.key[0].data, nullptr);
    EXPECT_EQ(empty.key[0].height, 7);
}

// Zero and thirteen lie just outside the legal counts. A negative width is also a bad argument,
// while a width that is positive but too large is reported by a different exception type, so
// callers can tell the two apart.
TEST(SRWork, RefusesSlotCountsOutsideOneToTwelve)
{
    EXPECT_THROW(kp::SRWork(4, 4, 0, 0, 13, true, false), std::invalid_argument);
    EXPECT_THROW(kp::SRWork16(4, 4, 0, 0, 0, true, false), std::invalid_argument);
    EXPECT_THROW(kp::SRWorkT<u8>(-1, 4, 0, 0, 2, true, false), std::invalid_argument);
    // A row of 1 << 30 shorts takes 2147483648 bytes, one more than an int can hold.
    EXPECT_THROW(kp::SRWorkT<short>(1 << 30, 2, 0, 0, 2, false, false), kp::MemoryException);
}

// Offers every candidate to slots first..last and compares with a per-pixel
// list kept by std::upper_bound (behind equal costs, cut to the range).
template <class Work, class Insert>
void expectInsertMatchesSortedList(Insert insert, int costMax, std::uint32_t seed)
{
    using T = typename Work::Sample;
    // Only slots 1 to 3 of five are offered, so slots 0 and 4 act as guards on either side. Nine
    // candidates compete for three places, which forces entries to be pushed out.
    const int w = 7, h = 5, slots = 5, first = 1, last = 3, count = 9;
    Work work(w, h, 0, 0, slots, true, false);
    std::mt19937 rng(seed);
    // Values become 100 plus -100 to 100, so 0 to 200. Even with the plane number added they reach
    // 202 and still fit a byte.
    std::uniform_int_distribution<int> costDist(0, costMax), valueDist(-100, 100);
    struct Entry {
        int cost, second, value;
    };
    std::vector<std::vector<Entry>> lists(w * h);
    for (int n = 0; n < count; ++n) {
        Plane<T> cost(w, h), second(w, h);
        typename Work::Values value(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int c = costDist(rng);
                cost.at(x, y) = T(c);
                // The second cost differs from the key and depends on the round n, so a slot whose
                // second cost was not moved along with its key would show up. The largest byte
                // case is 127 + 8 = 135.
                second.at(x, y) = T(c / 2 + n);
                const int v = 100 + valueDist(rng);
                auto& list = lists[y * w + x];
                const Entry e{c, c / 2 + n, v};
                // The upper bound lands after entries of equal cost, so among ties the candidate
                // offered first keeps the better slot.
                auto at = std::upper_bound(list.begin(), list.end(), e,
                                           [](const Entry& a, const Entry& b) { return a.cost < b.cost; });
                // A cost equal to the empty marker counts as no candidate. The runs with costs up
                // to 255 and 32767 can draw exactly that value.
                if (c < int(Work::kEmpty))
                    list.insert(at, e);
                // Trimming in every round, not once at the end, mirrors the slots, which have no
                // room to remember a candidate once it has been pushed out.
                if (int(list.size()) > last - first + 1)
                    list.pop_back();
                // Three-plane values get the plane number added, so swapped planes would not
                // compare equal.
                if constexpr (Work::kPlanes == 1)
                    value.at(x, y) = T(v);
                else
                    for (int p = 0; p < 3; ++p)
                        value.row(p, y)[x] = T(v + p);
            }
        insert(work, cost, value, second, first, last);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& list = lists[y * w + x];
            for (int s = first; s <= last; ++s) {
                const size_t k = size_t(s - first);
                // When fewer than three candidates were stored, the remaining slots must still
                // carry the empty key. Their second cost and value are then not compared, because
                // an empty slot makes no promise about them.
                const int wantCost = k < list.size() ? list[k].cost : int(Work::kEmpty);
                ASSERT_EQ(int(work.key[s].at(x, y)), wantCost) << "slot " << s << " at " << x << "," << y;
                if (k < list.size()) {
                    EXPECT_EQ(int(work.secondCost[s].at(x, y)), list[k].second);
                    if constexpr (Work::kPlanes == 1)
                        EXPECT_EQ(int(work.value[s].at(x, y)), list[k].value);
                    else
                        EXPECT_EQ(int(work.value[s].row(2, y)[x]), list[k].value + 2);
                }
            }
            // The guard slots are checked at every pixel, since a shift running one slot too far
            // would overwrite slot 4 or pull in slot 0.
            EXPECT_EQ(int(work.key[0].at(x, y)), int(Work::kEmpty)) << "slots outside the range untouched";
            EXPECT_EQ(int(work.key[4].at(x, y)), int(Work::kEmpty));
        }
}

TEST(RankedInsert, KeepsTheCheapestCandidatesInOrder)
{
    // One run per sample type and plane count. The full cost ranges include the empty marker,
    // while the narrow ones make equal costs frequent among nine draws.
    expectInsertMatchesSortedList<kp::SRWork>(kp::insertRanked_8u_P3, 255, 1);
    expectInsertMatchesSortedList<kp::SRWorkT<u8>>(kp::insertRanked_8u_C1, 20, 2);  // many ties
    expectInsertMatchesSortedList<kp::SRWorkT<short>>(kp::insertRanked_16s_C1, 32767, 3);
    expectInsertMatchesSortedList<kp::SRWork16>(kp::insertRanked_16s_P3, 40, 4);
}

TEST(RankedInsert, EqualCostsQueueBehindEarlierOnes)
{
    // Costs 5, 3, 7, 3 into two empty slots: the two 3s, the first one first.
    kp::SRWorkT<u8> work(1, 1, 0, 0, 2, false, false);
    Plane<u8> cost(1, 1), value(1, 1), unused(1, 1);
    // After 5 the slots hold 5 and empty; the first 3 moves it down to give 3, 5; the 7 is
    // dropped; the second 3 goes behind its equal and pushes out the 5. Values are 10 plus the
    // round, so 11 and 13 remain.
    const int costs[4] = {5, 3, 7, 3};
    for (int n = 0; n < 4; ++n) {
        cost.at(0, 0) = u8(costs[n]);
        value.at(0, 0) = u8(10 + n);
        kp::insertRanked_8u_C1(work, cost, value, unused, 0, 1);
    }
    EXPECT_EQ(work.key[0].at(0, 0), 3);
    EXPECT_EQ(work.value[0].at(0, 0), 11);
    EXPECT_EQ(work.key[1].at(0, 0), 3);
    EXPECT_EQ(work.value[1].at(0, 0), 13);
    // A range of one slot keeps the cheapest, the earlier on ties; a range
    // past the object's slots is clamped.
    kp::SRWorkT<u8> one(1, 1, 0, 0, 1, false, false);
    for (int n = 0; n < 4; ++n) {
        cost.at(0, 0) = u8(costs[n]);
        value.at(0, 0) = u8(10 + n);
        // The last slot asked for is 5 but only slot 0 exists. The 3 from round 1 replaces the 5,
        // and the 3 from round 3 is not strictly cheaper, so value 11 stays.
        kp::insertRanked_8u_C1(one, cost, value, unused, 0, 5);
    }
    EXPECT_EQ(one.value[0].at(0, 0), 11);
    // An input smaller than the region is refused before anything changes.
    Plane<u8> small(1, 0);
    // The cost plane has no rows while the region needs one. The value plane still holds 13 from
    // the last round, so a candidate stored in spite of the exception would be visible in the
    // check that follows.
    EXPECT_THROW(kp::insertRanked_8u_C1(one, small, value, unused, 0, 0), std::invalid_argument);
    EXPECT_EQ(one.value[0].at(0, 0), 11);
}

TEST(RankedBound, ClampsSlotValuesByLuma)
{
    // Slot 0 has lumas well away from the bound of 50 and slot 1 has lumas one level away, so an
    // off-by-one in the comparison would be caught.
    kp::SRWork work(3, 1, 0, 0, 2, false, false);
    PlaneSet3<u8> lower(3, 1), upper(3, 1);
    const u8 lumas[2][3] = {{10, 50, 90}, {49, 50, 51}};
    for (int s = 0; s < 2; ++s)
        for (int x = 0; x < 3; ++x) {
            work.value[s].row(0, 0)[x] = lumas[s][x];
            work.value[s].row(1, 0)[x] = work.value[s].row(2, 0)[x] = u8(200 + s);
        }
    const u8 lo[3] = {50, 100, 150}, up[3] = {50, 110, 160};
    kp::setPlaneSet3_8u(lo, lower);
    kp::setPlaneSet3_8u(up, upper);
    // The slot range -3 to 99 is cut to the two slots that exist.
    kp::boundRanked_8u_P3(work, lower, upper, -3, 99);
    // lower = upper in luma: every value whose luma differs takes the bound's planes.
    for (int s = 0; s < 2; ++s)
        for (int x = 0; x < 3; ++x) {
            const int l = lumas[s][x];
            EXPECT_EQ(work.value[s].row(0, 0)[x], 50);
            // Luma alone decides and the chroma follows as a set: luma 90 takes the upper chroma
            // 110, luma 10 the lower 100, and luma 50 keeps its own 200 even though that lies
            // above the upper chroma.
            const int wantCb = l > 50 ? 110 : (l < 50 ? 100 : 200 + s);
            EXPECT_EQ(work.value[s].row(1, 0)[x], wantCb) << s << "," << x;
        }
}

TEST(RankedFuse, WeightTables)
{
    int t[256];
    kp::rankWeightTable(1.0f, t);
    // Entries are 255 * exp(-(i / sigma)^2) cut down to an integer, not rounded: for i = 1 that is
    // 93.8, stored as 93, and for i = 2 it is 4.67, stored as 4.
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(t[1], 93);
    EXPECT_EQ(t[2], 4);
    EXPECT_EQ(t[3], 0);
    kp::rankWeightTable(10.0f, t);
    // The tail shows the cut as well: with sigma 10 entry 23 is 1.28 and gives 1, while entry 24
    // is 0.80 and gives 0.
    const int at[][2] = {{0, 255}, {1, 252}, {10, 93}, {20, 4}, {23, 1}, {24, 0}, {255, 0}};
    for (const auto& a : at)
        EXPECT_EQ(t[a[0]], a[1]) << a[0];
    kp::rankWeightTable(1000.0f, t);
    // The plain formula would give about 238 here, so the last entry has to be forced to 0.
    EXPECT_EQ(t[255], 0) << "an empty slot weighs nothing for any sigma";
    // Even in sigma; no sigma at all is the limit where only a cost of 0 weighs.
    kp::rankWeightTable(-10.0f, t);
    for (const auto& a : at)
        EXPECT_EQ(t[a[0]], a[1]) << "sigma -10 at " << a[0];
    // Both values would make i / sigma unusable, so they are expected to give a table with a
    // single non-zero entry instead of an undefined conversion.
    for (float sigma : {0.0f, std::nanf("")}) {
        kp::rankWeightTable(sigma, t);
        EXPECT_EQ(t[0], 255) << sigma;
        for (int i = 1; i < 256; ++i) ASSERT_EQ(t[i], 0) << sigma << " at " << i;
    }
    // 16-bit: the nodes, and a point between two of them.
    EXPECT_FLOAT_EQ(kp::rankWeight16(0.0f, 4.0f), 1.0f);
    EXPECT_FLOAT_EQ(kp::rankWeight16(4.0f, 4.0f), 0.36788f);
    // 3 / 4 = 0.75 sigma lies halfway between the nodes at 0.5 and 1, so the weight is the plain
    // mean 0.57334 rather than the true exponential 0.5698.
    EXPECT_FLOAT_EQ(kp::rankWeight16(3.0f, 4.0f), 0.5f * (0.7788f + 0.36788f));
    EXPECT_LT(kp::rankWeight16(30000.0f, 4.0f), 1.5e-11f);
}

// The fusion of the 8-bit sets against a scalar loop in the same float order.
TEST(RankedFuse, MatchesScalarWeightedMean)
{
    // The output is four columns and three rows larger than the region, which starts at (2, 1), so
    // there is a margin on each side to detect stray writes.
    const int w = 6, h = 4, slots = 4, ox = 2, oy = 1;
    const float sigma = 6.0f, centreFactor = 1.0f / 255;
    kp::SRWork work(w, h, ox, oy, slots, true, true);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 30);
    for (int s = 0; s < slots; ++s)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Slot 3 is empty everywhere and slot 2 only in column 0. Their values are random
                // all the same, so counting an empty slot would disturb the mean.
                const bool empty = s == 3 || (s == 2 && x == 0);
                work.key[s].at(x, y) = empty ? 255 : u8(small(rng));
                work.secondCost[s].at(x, y) = empty ? 255 : u8(small(rng));
                for (int p = 0; p < 3; ++p)
                    work.value[s].row(p, y)[x] = u8(byte(rng));
            }
    PlaneSet3<u8> out(w + 4, h + 3);
    kptest::fillRandom(out, 9, 0, 256);
    // Fusion reads and writes the same plane, so the expected mean needs a copy of the old centre
    // values.
    PlaneSet3<u8> before(w + 4, h + 3);
    kp::copyPlaneSet3_8u(out, before);
    Plane<u8> reference(w, h);
    kptest::fillRandom(reference, 10, 0, 12);
    kp::fuseRanked_8u_P3(work, out, &reference, 0, 9999, sigma, centreFactor);

    // The table is rebuilt here from the formula, which keeps the check independent of
    // rankWeightTable.
    int table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = int(255.0 * std::exp(-(i / double(sigma)) * (i / double(sigma))));
    table[255] = 0;
    // The centre factor is given as a fraction of the full weight 255, so 1 / 255 makes the old
    // output pixel weigh about 1.
    const float c = 255.0f * centreFactor;
    for (int y = 0; y < h + 3; ++y)
        for (int x = 0; x < w + 4; ++x) {
            const int i = x - ox, j = y - oy;
            if (i < 0 || j < 0 || i >= w || j >= h) {
                ASSERT_EQ(out.row(0, y)[x], before.row(0, y)[x]) << "outside the region";
                continue;
            }
            float acc[3], sum = c;
            for (int p = 0; p < 3; ++p)
                acc[p] = float(before.row(p, y)[x]) * c;
            for (int s = 0; s < slots; ++s) {
                // Emptiness is read from the key, while the weight below comes from the second
                // cost. The two are drawn independently here, so mixing them up would fail.
                if (work.key[s].at(i, j) == 255)
                    continue;
                // The reference is subtracted from the cost and the result stops at 0: a cost of 3
                // against a reference of 7 gives 0 and so the full weight 255.
                const int d = std::max(int(work.secondCost[s].at(i, j)) - int(reference.at(i, j)), 0);
                const float wgt = float(table[d]);
                sum += wgt;
                for (int p = 0; p < 3; ++p)
                    acc[p] += wgt * float(work.value[s].row(p, j)[i]);
            }
            // Multiplying by the reciprocal instead of dividing matters, because the comparison is
            // exact and the two can round differently.
            for (int p = 0; p < 3; ++p)
                ASSERT_EQ(out.row(p, y)[x], u8(std::nearbyint(acc[p] * (1.0f / sum)))) << x << "," << y;
            // The diagnostic is the mean slot weight without the centre. It divides by the slot
            // count, empty slots included, so they pull it down.
            EXPECT_EQ(work.diagnostic.at(i, j), u8(std::nearbyint((sum - c) / slots)));
        }
}

TEST(RankedFuse, EmptySlotsDiagnosticsAndZeroCentreWeight)
{
    kp::SRWorkT<u8> work(2, 1, 0, 0, 4, false, true);
    Plane<u8> out(2, 1);
    out.at(0, 0) = 77;
    out.at(1, 0) = 201;
    // All slots empty, no reference: the output keeps its values.
    kp::fuseRanked_8u_C1(work, out, nullptr, 0, 9999, 5.0f, 1.0f / 255);
    EXPECT_EQ(out.at(0, 0), 77);
    EXPECT_EQ(out.at(1, 0), 201);
    EXPECT_EQ(work.diagnostic.at(0, 0), 0);
    // Empty slots stay out even when a reference would lower their cost to a
    // heavy weight (large sigma), and with a centre weight of 0 a pixel whose
    // slots weigh nothing keeps its value instead of dividing 0 by 0.
    Plane<u8> reference(2, 1);
    // 255 - 63 = 192, which with sigma 200 would weigh about 101. The slot values are 0, so an
    // empty slot let in this way would drag the output to 0.
    kp::setPlane_8u(63, reference);
    kp::fuseRanked_8u_C1(work, out, &reference, 0, 9999, 200.0f, 0.0f);
    EXPECT_EQ(out.at(0, 0), 77);
    // Every slot at cost 0 weighs 255: diagnostic 255; two of four: 127.5 -> 128.
    for (int s = 0; s < 4; ++s) {
        // This object has no second costs, so the keys themselves supply the weights.
        work.key[s].at(0, 0) = 0;
        work.key[s].at(1, 0) = s < 2 ? 0 : 255;
        work.value[s].at(0, 0) = work.value[s].at(1, 0) = 100;
    }
    kp::fuseRanked_8u_C1(work, out, nullptr, 0, 9999, 5.0f, 1.0f / 255);
    EXPECT_EQ(work.diagnostic.at(0, 0), 255);
    EXPECT_EQ(work.diagnostic.at(1, 0), 128);
    EXPECT_EQ(out.at(0, 0), 100);  // (77 + 4 * 255 * 100) / 1021 = 99.9

    // 16-bit single plane: differences below 1 count as 1.
    kp::SRWorkT<short> w16(1, 1, 0, 0, 2, false, true);
    Plane<short> o16(1, 1);
    o16.at(0, 0) = 1000;
    w16.key[0].at(0, 0) = 0;
    w16.value[0].at(0, 0) = 2000;
    // Key 0 is raised to 1, which is 0.25 sigma and weighs 0.93941; the other slot is empty. The
    // result is 2878.82 / 1.93941, about 1484, and the diagnostic is 0.93941 * 32767 / 2, about
    // 15391.
    kp::fuseRanked_16s_C1(w16, o16, nullptr, 0, 1, 4.0f, 1.0f);
    const float wgt = kp::rankWeight16(1.0f, 4.0f);
    EXPECT_EQ(o16.at(0, 0), short(std::nearbyint((1000.0f + wgt * 2000.0f) * (1.0f / (1.0f + wgt)))));
    EXPECT_EQ(w16.diagnostic.at(0, 0), short(std::nearbyint(wgt * 32767.0f / 2)));
}

// Bounding of the 16-bit forms against a per-pixel walk over signed values:
// above the upper luma takes the upper image, then (the updated luma) below
// the lower one takes the lower image; slots outside the clamped range stay.
template <class Work, class Bound>
void expectSixteenBitBound(void (*bound)(Work&, const Bound&, const Bound&, int, int), std::uint32_t seed)
{
    constexpr int N = Work::kPlanes;
    const int w = 6, h = 5, slots = 3;
    Work work(w, h, 0, 0, slots, false, false);
    Bound lower(w, h), upper(w, h);
    kptest::fillRandom(lower, seed, -30000, 30000);
    kptest::fillRandom(upper, seed + 1, -30000, 30000);
    // Gives one- and three-plane records the same access by plane, x and y, so the walk below is
    // written once.
    auto v = [](auto& rec, int p, int x, int y) -> short& {
        if constexpr (N == 1)
            return rec.at(x, y);
        else
            return rec.row(p, y)[x];
    };
    for (int s = 0; s < slots; ++s)
        kptest::fillRandom(work.value[s], seed + 2 + s, -32768, 32768);
    // One flat copy per slot and plane, found at s * N + p, with pixels at y * w + x.
    std::vector<std::vector<short>> before;
    for (int s = 0; s < slots; ++s)
        for (int p = 0; p < N; ++p) {
            before.emplace_back();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    before.back().push_back(v(work.value[s], p, x, y));
        }
    // The range -2 to 1 is cut to slots 0 and 1, which leaves slot 2 as the untouched guard.
    bound(work, lower, upper, -2, 1);
    int raised = 0, lowered = 0;
    for (int s = 0; s < slots; ++s)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto was = [&](int p) { return before[size_t(s * N + p)][size_t(y * w + x)]; };
                const Bound* from = nullptr;
                if (s <= 1) {
                    short luma = was(0);
                    // The bounds are drawn independently, so lower may exceed upper and the order
                    // matters: luma 20000 with upper 5000 first becomes 5000, and with lower 8000
                    // it then takes the lower image.
                    if (luma > v(upper, 0, x, y)) {
                        from = &upper;
                        luma = v(upper, 0, x, y);
                        ++lowered;
                    }
                    if (luma < v(lower, 0, x, y)) {
                        from = &lower;
                        ++raised;
                    }
                }
                for (int p = 0; p < N; ++p) {
                    const short want = from ? v(*const_cast<Bound*>(from), p, x, y) : was(p);
                    ASSERT_EQ(v(work.value[s], p, x, y), want) << "slot " << s << " plane " << p << " at " << x << ","
                                                               << y;
                }
            }
    // Guards against a run that proves nothing because one of the two branches was hardly reached.
    EXPECT_GT(raised, 3);
    EXPECT_GT(lowered, 3);
}

TEST(RankedBound, SixteenBitFormsCompareSignedLumas)
{
    // The helper uses seeds from its own up to seed + 4, so 40 and 50 keep the random planes of
    // the two runs apart.
    expectSixteenBitBound<kp::SRWorkT<short>, Plane<short>>(kp::boundRanked_16s_C1, 40);
    expectSixteenBitBound<kp::SRWork16, PlaneSet3<short>>(kp::boundRanked_16s_P3, 50);
}

// exp(-x^2) through the nodes 0 .. 5 sigma and a far node at 131072,
// interpolated linearly in double precision.
double pieceWiseWeight(double d, double sigma)
{
    // The final 0 is only a placeholder: the far node sits at the fixed distance 131072 and does
    // not scale with sigma, so the loop substitutes it.
    const double x[13] = {0, 0.15, 0.25, 0.5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5, 0};
    const double y[13] = {1,        0.97775,   0.93941,    0.7788,      0.36788,   0.20961, 0.1054,
                          0.046771, 0.018316, 0.0063297, 0.00012341, 1.3888e-11, 1e-11};
    if (d <= 0)
        return 1.0;
    for (int k = 0; k < 12; ++k) {
        const double x0 = x[k] * sigma, x1 = k == 11 ? 131072.0 : x[k + 1] * sigma;
        // The first segment whose end lies beyond d is used. With sigma 900 and d = 675 that is
        // 450 to 900, and halfway along it the weight is 0.57334.
        if (d < x1)
            return y[k] + (d - x0) * (y[k + 1] - y[k]) / (x1 - x0);
    }
    return y[12];
}

TEST(RankedFuse, SixteenBitSetsMatchPiecewiseLinearWeights)
{
    const int w = 7, h = 4, slots = 4, ox = 1, oy = 2;
    const float centreFactor = 0.25f;
    // Wide costs over the whole curve, and costs of a few levels where a
    // difference of 0 and one of 1 weigh visibly apart.
    struct Regime {
        float sigma;
        int maxCost;
        bool withReference;
    };
    // With sigma 900 costs reach 6000, past the 5 sigma node at 4500 and into the far segment.
    // With sigma 6 they stop at 12, which is 2 sigma.
    for (const Regime regime : {Regime{900.0f, 6000, true}, Regime{900.0f, 6000, false}, Regime{6.0f, 12, true},
                                Regime{6.0f, 12, false}}) {
        const bool withReference = regime.withReference;
        SCOPED_TRACE(::testing::Message() << "sigma " << regime.sigma << (withReference ? " with" : " without")
                                          << " reference");
        const float sigma = regime.sigma;
        kp::SRWork16 work(w, h, ox, oy, slots, true, true);
        std::mt19937 rng(withReference ? 61 : 62);
        std::uniform_int_distribution<int> value(-32768, 32767), cost(0, regime.maxCost);
        for (int s = 0; s < slots; ++s)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool empty = s == 3 || (s == 2 && x < 2);
                    work.key[s].at(x, y) = short(empty ? 32767 : cost(rng));
                    work.secondCost[s].at(x, y) = short(empty ? 32767 : cost(rng));
                    for (int p = 0; p < 3; ++p)
                        work.value[s].row(p, y)[x] = short(value(rng));
                }
        PlaneSet3<short> out(w + 3, h + 3), before(w + 3, h + 3);
        kptest::fillRandom(out, 63, -32768, 32768);
        kp::copyPlaneSet3_16s(out, before);
        // A reference above some costs: those differences count as 0 (weight 1).
        Plane<short> reference(w, h);
        // The reference also goes negative, which raises the difference above the cost itself:
        // cost 500 against -1000 gives 1500.
        kptest::fillRandom(reference, 64, -regime.maxCost / 6.0, regime.maxCost / 2.0);
        kp::fuseRanked_16s_P3(work, out, withReference ? &reference : nullptr, 0, 9999, sigma, centreFactor);
        for (int y = 0; y < h + 3; ++y)
            for (int x = 0; x < w + 3; ++x) {
                const int i = x - ox, j = y - oy;
                if (i < 0 || j < 0 || i >= w || j >= h) {
                    for (int p = 0; p < 3; ++p)
                        ASSERT_EQ(out.row(p, y)[x], before.row(p, y)[x]) << "outside the region";
                    continue;
                }
                // Weights here peak at 1 and not at 255, so the centre factor enters unscaled.
                double acc[3], sum = centreFactor;
                for (int p = 0; p < 3; ++p)
                    acc[p] = centreFactor * before.row(p, y)[x];
                for (int s = 0; s < slots; ++s) {
                    if (work.key[s].at(i, j) == 32767)
                        continue;
                    double d = work.secondCost[s].at(i, j);
                    if (withReference)
                        d = std::max(d - reference.at(i, j), 0.0);
                    const double wgt = pieceWiseWeight(d, sigma);
                    sum += wgt;
                    for (int p = 0; p < 3; ++p)
                        acc[p] += wgt * work.value[s].row(p, j)[i];
                }
                // Half a level covers rounding to an integer; the small rest allows for single
                // against double precision.
                for (int p = 0; p < 3; ++p)
                    ASSERT_NEAR(out.row(p, y)[x], acc[p] / sum, 0.52) << x << "," << y << " plane " << p;
                // Weight 1 in every slot would be 32767. Slot 3 is empty, so the diagnostic cannot
                // exceed three quarters of that.
                ASSERT_NEAR(work.diagnostic.at(i, j), (sum - centreFactor) * 32767.0 / slots, 0.6);
            }
    }
}

TEST(LumaEnvelope, BrighterAndDarkerOfTheRightNeighbour)
{
    // Pixels (luma, chroma): the envelope of each with its right neighbour.
    PlaneSet3<u8> src(4, 1);
    // Pixel 0 sees 10 and 30, pixel 1 sees the tie 30 and 30, and pixel 2 sees 30 and 5. The
    // distinct chroma values reveal which pixel was taken when the lumas are equal.
    const u8 luma[4] = {10, 30, 30, 5}, chroma[4] = {1, 2, 3, 4};
    for (int x = 0; x < 4; ++x) {
        src.row(0, 0)[x] = luma[x];
        src.row(1, 0)[x] = src.row(2, 0)[x] = chroma[x];
    }
    PlaneSet3<u8> lower(3, 1), upper(3, 1);
    Plane<u8> mask(3, 1);
    kp::lumaEnvelopeH_8u_P3(src, 0, 0, 0, lower, upper, mask);
    const int wantUpper[3] = {1, 1, 2}, wantLower[3] = {0, 1, 3};  // index of the pixel chosen; ties keep the anchor
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(upper.row(0, 0)[x], luma[wantUpper[x]]) << x;
        EXPECT_EQ(upper.row(1, 0)[x], chroma[wantUpper[x]]) << x;
        EXPECT_EQ(lower.row(0, 0)[x], luma[wantLower[x]]) << x;
        EXPECT_EQ(lower.row(2, 0)[x], chroma[wantLower[x]]) << x;
    }
    // The margin widens the envelope on both sides: 30 + 250 stops at 255 and 10 - 250 stops at 0.
    kp::lumaEnvelopeH_8u_P3(src, 0, 0, 250, lower, upper, mask);
    EXPECT_EQ(upper.row(0, 0)[0], 255) << "the margin saturates";
    EXPECT_EQ(lower.row(0, 0)[0], 0);
    // Starting at column 1, the third anchor is column 3 and its right neighbour would be column
    // 4, outside the four columns of the source.
    EXPECT_THROW(kp::lumaEnvelopeH_8u_P3(src, 1, 0, 0, lower, upper, mask), std::invalid_argument);
}

}  // namespace
