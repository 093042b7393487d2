#pragma once
// Polyphase components of float images.
//
// With factors sx and sy, phase (x, y) of an image holds every sx-th pixel of
// every sy-th row starting at column x and row y; together the sx * sy phases
// hold each pixel once. All phases share the size ceil(W / sx) x ceil(H / sy):
// where a phase's grid runs past the source, its pixels repeat the nearest
// source pixel, so every phase pixel is defined.
#include <memory>

#include "platform/zvp_round.h"
#include "zvutils/zvimg.h"

class CNLImageSet {
public:
    static constexpr int kMaxPhases = 48;

    CNLImageSet() = default;
    ~CNLImageSet() noexcept(false);
    CNLImageSet(const CNLImageSet&) = delete;
    CNLImageSet& operator=(const CNLImageSet&) = delete;

    // Cuts n sources (1..3, size of the first) into sx * sy phases each
    // (factors 1..4). Returns 0, or 4 for counts or factors outside those
    // ranges (nothing allocated). Throws 102 when a phase cannot be allocated.
    int split(int n, GIMG<float>* const* sources, int sx, int sy);
    // Allocates the phases for n images of width x height without filling them.
    int allocate(int n, int width, int height, int sx, int sy);
    // Writes the phases back into n destinations of the source size, every
    // pixel. Returns 0; 4 when n differs from the set's count, a destination
    // does not fit the phases or the public factors and count name phases the
    // set does not hold; 7 when sx is not 2, 3 or 4.
    int merge(int n, GIMG<float>* const* destinations);
    // Destination k (at most the phase size) becomes the mean of image k's
    // phases. Returns 0, or 4 when n differs from the set's count or the
    // public factors and count name phases the set does not hold.
    int average(int n, GIMG<float>* const* destinations);
    // Releases every phase.
    void release();

    // Phase (x, y) of image k sits at index (y * sx + x) * n + k. All three
    // are -1 when the public factor or count is below 1.
    void phaseIndex(int index, int* x, int* y, int* k) const;
    // Null for an index outside the phases held.
    GIMG<float>* phase(int index) const { return index >= 0 && index < kMaxPhases ? phases_[index].get() : nullptr; }
    // The product of the public fields, held to the int range. Formed in
    // double: exact wherever the product is an int, and of the right sign
    // beyond.
    int count() const
    {
        return zvp::truncSaturate<int>(static_cast<double>(factorX) * factorY * nSources);
    }

    int factorX = 0, factorY = 0, nSources = 0;

private:
    bool configure(int n, int width, int height, int sx, int sy);
    // Whether factorX, factorY and nSources (public, the caller may change
    // them) are in range and name only phases the set holds.
    bool holdsItsPhases() const;
    int phaseW_ = 0, phaseH_ = 0;
    std::unique_ptr<GIMG<float>> phases_[kMaxPhases];
};
