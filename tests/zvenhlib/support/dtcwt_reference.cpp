/*
 * Evaluates circular two-band filter stages as direct 10 by 10 tap sums in double, slow but easy
 * to check against the formula. Analysis halves a plane into four bands, synthesis adds four bands
 * back into a plane of twice the size, and the forward tree repeats analysis on the low-low band.
 * The remaining helpers carry planes to and from the transform's float bands, make inputs and
 * compare results.
 */
#include "tests/zvenhlib/support/dtcwt_reference.h"

#include <algorithm>
#include <cmath>

namespace dtref {
namespace {

const zvenh::dtcwt::FilterPair& pair(bool firstStage, int tree)
{
    return firstStage ? zvenh::dtcwt::firstStageFilters(tree) : zvenh::dtcwt::qshiftFilters(tree);
}

}  // namespace

void analyze(const Plane& in, bool firstStage, int rowTree, int colTree, Plane out[4])
{
    const auto& r = pair(firstStage, rowTree);
    const auto& c = pair(firstStage, colTree);
    for (int k = 0; k < 4; ++k) {
        // Bit 1 of k picks the filter along x and bit 0 the one along y: 0 is low-low, 1 is high
        // along y, 2 is high along x, 3 is high in both.
        const float* hr = k < 2 ? r.low : r.high;
        const float* hc = (k % 2 == 0) ? c.low : c.high;
        out[k] = Plane(in.w / 2, in.h / 2);
        for (int y = 0; y < in.h / 2; ++y)
            for (int x = 0; x < in.w / 2; ++x) {
                double s = 0;
                // For x = 0 the taps read columns 5 down to -4; wrap() turns -4 into 4 in a plane
                // 8 wide.
                for (int m = 0; m < 10; ++m)
                    for (int n = 0; n < 10; ++n)
                        s += double(hc[m]) * hr[n] * in.wrap(2 * x + 5 - n, 2 * y + 5 - m);
                out[k].at(x, y) = s;
            }
    }
}

Plane synthesize(const Plane in[4], bool firstStage, int rowTree, int colTree)
{
    const auto& r = pair(firstStage, rowTree);
    const auto& c = pair(firstStage, colTree);
    Plane out(2 * in[0].w, 2 * in[0].h);
    for (int i = 0; i < 4; ++i) {
        const float* hr = i < 2 ? r.low : r.high;
        const float* hc = (i % 2 == 0) ? c.low : c.high;
        for (int Y = 0; Y < out.h; ++Y)
            for (int X = 0; X < out.w; ++X) {
                double s = 0;
                for (int k = 0; k < 10; ++k) {
                    // Odd distances fall on the zeros that upsampling inserts, leaving five taps
                    // per axis. The division by 2 below is therefore exact even below zero: X = 0,
                    // k = 8 gives -2, which wraps to w - 2.
                    if ((X - k) % 2 != 0)
                        continue;
                    for (int m = 0; m < 10; ++m) {
                        if ((Y - m) % 2 != 0)
                            continue;
                        // synthesis taps are the analysis taps reversed
                        s += double(hr[9 - k]) * hc[9 - m] * in[i].wrap((X + 4 - k) / 2, (Y + 4 - m) / 2);
                    }
                }
                // Accumulates over the four bands, relying on Plane starting at zero.
                out.at(X, Y) += s;
            }
    }
    return out;
}

std::vector<std::vector<Plane>> treeForward(const Plane& in, int levels, int i, int j)
{
    std::vector<std::vector<Plane>> bands(levels, std::vector<Plane>(4));
    Plane current = in;
    for (int l = 0; l < levels; ++l) {
        // Level 0 alone uses the first-stage filters. Sizes halve per level, 16 wide becoming 8,
        // 4, 2, so the input should divide by 2 to the power of levels.
        analyze(current, l == 0, i, j, bands[l].data());
        current = bands[l][0];
    }
    return bands;
}

Plane fromBand(const CDTCWTBand& band)
{
    Plane p(band.innerWidth(), band.innerHeight());
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            p.at(x, y) = *band.at(x, y);
    return p;
}

void toBand(const Plane& p, CDTCWTBand& band)
{
    // The plane sets the loop bounds, so it must fit in the band's inner area.
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            *band.at(x, y) = static_cast<float>(p.at(x, y));
}

Plane randomPlane(int w, int h, unsigned seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    Plane p(w, h);
    for (double& v : p.v)
        v = static_cast<float>(dist(rng));
    return p;
}

double maxAbsDiff(const Plane& a, const Plane& b)
{
    double m = 0;
    // Takes its length from a; b must hold at least as many values.
    for (size_t i = 0; i < a.v.size(); ++i)
        m = std::max(m, std::fabs(a.v[i] - b.v[i]));
    return m;
}

}  // namespace dtref
