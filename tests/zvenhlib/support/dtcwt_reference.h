#pragma once
// Plain double-precision reference of the dual-tree transform's real trees
// (circular two-band filter banks written straight from their sums) and
// helpers shared by the wavelet tests.
#include <random>
#include <vector>

#include "zvenhlib/cdtcwt2d.h"

namespace dtref {

struct Plane {
    int w = 0, h = 0;
    std::vector<double> v;
    Plane() = default;
    Plane(int w_, int h_) : w(w_), h(h_), v(static_cast<size_t>(w_) * h_, 0.0) {}
    double& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
    double at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
    double wrap(int x, int y) const { return at(((x % w) + w) % w, ((y % h) + h) % h); }
};

// One circular analysis stage: out[k] of (w/2) x (h/2).
void analyze(const Plane& in, bool firstStage, int rowTree, int colTree, Plane out[4]);
// One circular synthesis stage from four (w/2) x (h/2) bands.
Plane synthesize(const Plane in[4], bool firstStage, int rowTree, int colTree);
// Tree (i, j) of a `levels`-level transform: bands[l][k].
std::vector<std::vector<Plane>> treeForward(const Plane& in, int levels, int i, int j);

// Plane <-> band inner area.
Plane fromBand(const CDTCWTBand& band);
void toBand(const Plane& p, CDTCWTBand& band);

Plane randomPlane(int w, int h, unsigned seed, double lo = 0.0, double hi = 1.0);
double maxAbsDiff(const Plane& a, const Plane& b);

}  // namespace dtref
