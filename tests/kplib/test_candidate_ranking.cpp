// Per-pixel candidate ranking: sorted insertion, ties behind, last dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kplib/src/candidate_ranking.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;

// Drives the two candidate insertion functions over small planes and checks the surviving entries
// pixel by pixel. Lists holds the ranked state: entry i is the error plane errs[i] together with
// the three planes of sets[i]. Each offer updates that state in place, so the order of offers
// decides the outcome, and expectEntry reads it back. The last test replaces uniform errors with
// random ones and compares against a sort of everything offered.
constexpr int kW = 9, kH = 4;

template <class T>
struct Lists {
    std::vector<Plane<T>> errs;
    std::vector<PlaneSet3<T>> sets;
    explicit Lists(int n, int empty)
    {
        for (int i = 0; i < n; ++i) {
            errs.emplace_back(kW, kH);
            sets.emplace_back(kW, kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    errs[i].at(x, y) = T(empty);
                    for (int k = 0; k < 3; ++k) sets[i].row(k, y)[x] = T(0);
                }
        }
    }
};

// Offers candidate `id` with error `e` everywhere; its planes hold id, id + 1, id + 2.
template <class T>
void offer(Lists<T>& l, int e, int id)
{
    Plane<T> err(kW, kH);
    PlaneSet3<T> cand(kW, kH);
    Plane<std::uint8_t> mask(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            err.at(x, y) = T(e);
            for (int k = 0; k < 3; ++k) cand.row(k, y)[x] = T(id + k);
        }
    // The branch not taken is discarded at instantiation, so each T compiles only the entry point
    // matching its planes.
    if constexpr (std::is_same_v<T, std::uint8_t>)
        kp::insertBestCandidate_8u_P3(err, l.errs.data(), cand, l.sets.data(), int(l.errs.size()), mask);
    else
        kp::insertBestCandidate_16s_P3(err, l.errs.data(), cand, l.sets.data(), int(l.errs.size()), mask);
}

template <class T>
void expectEntry(const Lists<T>& l, int i, int e, int id)
{
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(l.errs[i].at(x, y), T(e)) << "entry " << i;
            // All three planes are checked because an entry's samples must move together with its
            // error.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(l.sets[i].row(k, y)[x], T(id + k)) << "entry " << i << " plane " << k;
        }
}

template <class T>
void checkTwoSlots(int empty)
{
    // Costs 5, 3, 7, 3 into two empty entries: both 3s remain, the first ahead.
    Lists<T> l(2, empty);
    // Errors held after each offer: {5, empty}, {3, 5}, {3, 5} as 7 ranks past the end, then {3,
    // 3} as the second 3 pushes out the 5.
    offer(l, 5, 10);
    offer(l, 3, 20);
    offer(l, 7, 30);
    offer(l, 3, 40);
    expectEntry(l, 0, 3, 20);
    expectEntry(l, 1, 3, 40);
}

TEST(InsertBestCandidate, KeepsTheCheapestInOrderWithTiesBehind)
{
    // The empty value is the largest of its type, so every cost offered here ranks ahead of it.
    checkTwoSlots<std::uint8_t>(255);
    checkTwoSlots<short>(32767);
}

TEST(InsertBestCandidate, OneEntryKeepsTheFirstOfTheSmallest)
{
    Lists<std::uint8_t> l(1, 255);
    offer(l, 9, 1);
    offer(l, 4, 2);
    offer(l, 4, 3);
    offer(l, 6, 4);
    expectEntry(l, 0, 4, 2);
}

TEST(InsertBestCandidate, MatchesAPerPixelSortOfRandomCandidates)
{
    // Per pixel, the kept entries equal the n smallest errors of all offered,
    // stable in offer order (16-bit: negative errors rank too).
    const int n = 3, offers = 12;
    Lists<short> l(n, 32767);
    std::vector<std::vector<std::pair<int, int>>> seen(kW * kH);
    Plane<short> err(kW, kH);
    PlaneSet3<short> cand(kW, kH);
    Plane<std::uint8_t> mask(kW, kH);
    for (int o = 0; o < offers; ++o) {
        kptest::fillRandom(err, 100 + o, -20, 20);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Plane 2 of offer 5 holds 17, so a sample identifies its offer.
                for (int k = 0; k < 3; ++k) cand.row(k, y)[x] = short(o * 3 + k);
                seen[y * kW + x].push_back({err.at(x, y), o});
            }
        kp::insertBestCandidate_16s_P3(err, l.errs.data(), cand, l.sets.data(), n, mask);
    }
    for (int p = 0; p < kW * kH; ++p) {
        auto v = seen[p];
        // Compares errors alone; stability keeps equal ones in offer order. With 12 offers for 3
        // entries, no empty entry remains.
        std::stable_sort(v.begin(), v.end(), [](auto a, auto b) { return a.first < b.first; });
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(l.errs[i].at(p % kW, p / kW), v[i].first);
            ASSERT_EQ(l.sets[i].row(2, p / kW)[p % kW], v[i].second * 3 + 2);
        }
    }
}

}  // namespace
