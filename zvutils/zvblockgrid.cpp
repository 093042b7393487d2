#include "zvutils/zvblockgrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/zvp_round.h"
#include "zvutils/zvhostcodes.h"

// The mixed single/double precision below is deliberate: it decides the
// block counts at the boundaries, and callers size their work from them.
namespace {

// n < (int)limit, with the limit truncated toward zero as the int cast would,
// but defined for limits past the int range (a wanted block near INT_MAX).
bool belowTruncated(int n, double limit) { return n < std::trunc(limit); }

// roundUpEven of a sum formed in 64 bits (an overlap of any int), held to the
// int range: sizes past it are no tiles a plane can hold.
int evenCovering(std::int64_t v)
{
    return zvp::saturate<int>(v % 2 == 0 ? v : (v / 2) * 2 + 2);
}

}  // namespace

int blockGrid(int n, int b, int* size, int* step, float overlap)
{
    // A wish below one pixel counts as one, the smallest block (16) the rule
    // gives: a block of 0 or less has no size to divide the extent by.
    if (b < 1)
        b = 1;
    if (belowTruncated(n, static_cast<float>(b) * 1.5f)) {
        *size = *step = roundUp16(n);
        return 1;
    }
    // An overlap of a whole block or more (or not a number) would leave no
    // room to advance: it counts as the largest overlap below a whole block.
    // A negative one would leave gaps between blocks: it counts as none.
    constexpr float kLeastShare = 1.0f / 16777216.0f;  // 1 minus the float just below 1
    const float share = 1.0f - overlap;
    const float q = share >= kLeastShare ? (share <= 1.0f ? share : 1.0f) : kLeastShare;
    if (belowTruncated(n, static_cast<double>(2.0f * static_cast<float>(b) * q) * 1.5)) {
        *size = roundUp16(zvp::truncSaturate<int>(n * 0.5 / static_cast<double>(q)));
        *step = roundUp16(n / 2);
        return 2;
    }
    // Here b >= 1 and n >= (int)(1.5 b) >= 1: s is a multiple of 16 well
    // inside the int range and m = n - s lies in -15 .. INT_MAX - 16.
    const int s = roundUp16(b);
    const int m = n - s;
    const double blocks = static_cast<double>(static_cast<float>(m) / (static_cast<float>(s) * q)) + 0.85;
    // Past m + 1 divisions every count gives the same one-pixel step; a
    // count beyond the int range is held there.
    int count = blocks < static_cast<double>(INT_MAX - 1) ? static_cast<int>(blocks) + 1 : m + 2;
    if (count < 2)
        count = 2;
    const int k = m / (count - 1);
    int st = k + 1;
    // (count - 1) * (k + 1) exceeds m by up to count - 1: formed in 64 bits,
    // as it leaves the int range for extents near INT_MAX.
    const std::int64_t r = m - std::int64_t{count - 1} * (k + 1);
    if (r > 0)
        st = static_cast<int>(k + 2 + r / count);
    if (st >= s)
        st = static_cast<int>(static_cast<float>(s) * q);
    *size = s;
    *step = st;
    return count;
}

int blockGridEven(int n, int b, int overlap, int* size, int* step)
{
    if (belowTruncated(n, static_cast<float>(b) * 1.25f)) {
        *size = *step = n;
        return 1;
    }
    if (belowTruncated(n, 2.0f * static_cast<float>(b) * 1.25f)) {
        const int h = n / 2;
        *size = evenCovering(std::int64_t{overlap} + h);
        *step = roundUpEven(h);
        return 2;
    }
    // An overlap as wide as the block would give no count at all; one block
    // per division is the least that keeps the divisions below defined.
    int count = 1;
    if (std::int64_t{b} - overlap > 0)
        count = static_cast<int>(n / static_cast<double>(std::int64_t{b} - overlap) + 0.5);
    if (count < 1)
        count = 1;
    const int q = n / count;
    std::int64_t e = (std::int64_t{n} + overlap - std::int64_t{q} * count) / count;
    if (e < 0)
        e = 0;
    *step = zvp::saturate<int>(q + e);
    *size = evenCovering(std::int64_t{overlap} + *step);
    return count;
}

int nextBlockStart(int start, int block, int step, int extent)
{
    const bool fits = std::int64_t{start} + block + step <= extent;
    return std::max(0, fits ? start + step : extent - block);
}
