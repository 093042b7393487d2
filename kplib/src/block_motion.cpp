/*
 * Finds whole-pixel motion by comparing one fixed block of a centre frame with displaced blocks in
 * other frames. The exported functions only fix the sample type and record layout; three templates
 * do the work, one for each way of tying a displacement to frames. Each template first proves that
 * every block a candidate can reach lies inside its plane, then hands searchPattern a cost
 * function built from sadAt, blockSad and rowSad. Nothing below that check tests bounds again, so
 * the check must come first and use the same multiples of the displacement as the cost.
 */
#include "kplib/src/block_motion.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <emmintrin.h>
#include <type_traits>

#include "kplib/src/row_access.h"

namespace kp {

namespace {

// Sum of |a - b| over n samples of one row. 16-bit: |a - b| <= 65535, so
// pieces of 16384 samples sum within an int32.
std::int64_t rowSad(const short* a, const short* b, int n)
{
    std::int64_t total = 0;
    for (int x0 = 0; x0 < n; x0 += 16384) {
        // The last piece is shorter; for n = 20000 the pieces are 16384 and 3616 samples.
        const int m = std::min(16384, n - x0);
        // A 32-bit sum lets the inner loop use narrow lanes: 16384 * 65535 = 1073725440 stays
        // below 2^31 - 1, while two such pieces could not be added in it without coming within a
        // hair of the limit.
        std::int32_t sum = 0;
#pragma omp simd reduction(+ : sum)
        for (int x = 0; x < m; ++x) {
            const std::int32_t d = std::int32_t(a[x0 + x]) - std::int32_t(b[x0 + x]);
            sum += d < 0 ? -d : d;
        }
        // Pieces are joined in 64 bits, so the row length does not limit the total.
        total += sum;
    }
    return total;
}

// 8-bit: psadbw sums the absolute differences of 16 samples into two 64-bit
// lanes; the tail is summed one sample at a time.
std::int64_t rowSad(const std::uint8_t* a, const std::uint8_t* b, int n)
{
    __m128i acc = _mm_setzero_si128();
    int x = 0;
    // Only whole groups of 16 are loaded, so nothing past sample n - 1 is read: n = 35 takes
    // groups at 0 and 16 and leaves samples 32 to 34 to the tail loop.
    for (; x + 16 <= n; x += 16) {
        // Unaligned loads are needed because a displaced block can start at any sample.
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    // Adds the low lane to the high one, which unpackhi copies down to where it can be extracted.
    std::int64_t total = _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
    for (; x < n; ++x)
        total += a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
    return total;
}

}  // namespace

// The type of T picks the rowSad overload for each row. A w or h of 0 or below gives 0, as no loop
// body runs.
template <class T>
double blockSad(const T* a, int aStep, const T* b, int bStep, int w, int h)
{
    // The total is an integer so that the parallel reduction gives the same value in whatever
    // order the rows are joined; the tie rule in searchPattern depends on equal blocks giving
    // equal costs.
    std::int64_t total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total) if (isLargeWork(w, h))
    for (int y = 0; y < h; ++y)
        total += rowSad(rowAt(a, aStep, y), rowAt(b, bStep, y), w);
    return static_cast<double>(total);
}

// The template body is visible only in this source file, so other files can link only against the
// sample types instantiated here.
template double blockSad<std::uint8_t>(const std::uint8_t*, int, const std::uint8_t*, int, int, int);
template double blockSad<short>(const short*, int, const short*, int, int, int);

namespace {

// The luma plane of a frame record.
template <class T>
struct Luma {
    // A borrowed view that owns nothing. It gives both record layouts the same shape, so each
    // search is written once.
    const T* data;
    int step;
    int width;
    int height;
};
template <class T>
Luma<T> lumaOf(const Plane<T>& p)
{
    return {p.data, p.step, p.width, p.height};
}
template <class T>
Luma<T> lumaOf(const PlaneSet3<T>& s)
{
    return {s.plane[0], s.step, s.width, s.height};
}

// The farthest a candidate reaches on an axis: the refinement steps one
// beyond the coarse grid, and still runs when the grid is empty.
int reach(int range) { return std::max(range, 1); }

// Does the block at (x, y) of size b, displaced by up to +-m * reach on each
// axis, stay inside p?
template <class T>
bool displacedBlockInside(const Luma<T>& p, int x, int y, const Size& b, int m, int rx, int ry)
{
    // Widened to 64 bits before multiplying: m = 4 with a range of 2^30 would already overflow an
    // int. A range of 0 still counts as 1, so m = 4 then needs a margin of 4 samples.
    const std::int64_t mx = std::int64_t{m} * reach(rx), my = std::int64_t{m} * reach(ry);
    // Tests one rectangle that covers every displaced position. With x = 20, width 16, m = 2 and
    // rx = 3 the margin is 6, so columns 14 to 41 must exist. With m = 0 it tests the undisplaced
    // block, and a null plane fails.
    return p.data && blockInside(x - mx, y - my, b.width + 2 * mx, b.height + 2 * my, p.width, p.height);
}

// Here (ox, oy) is the absolute position in the other plane, not a displacement; the caller has
// already added the displacement.
template <class T>
double sadAt(const Luma<T>& centre, int x, int y, const Luma<T>& other, int ox, int oy, const Size& b)
{
    return blockSad(rowAt(centre.data, centre.step, y) + x, centre.step, rowAt(other.data, other.step, oy) + ox,
                    other.step, b.width, b.height);
}

// The candidate pattern of the header over cost(dx, dy).
// A range of 0 or below leaves the coarse grid empty: it is held at 0, so
// INT_MIN cannot overflow 1 - range. The callers bound the upper end.
template <class CostFn>
void searchPattern(int rangeX, int rangeY, CostFn cost, int* outDx, int* outDy)
{
    rangeX = std::max(rangeX, 0);
    rangeY = std::max(rangeY, 0);
    // Zero is costed before the grid, so with the strict comparison below a later candidate must
    // beat it, not merely equal it.
    double best = cost(0, 0);
    int bx = 0, by = 0;
    auto consider = [&](int dx, int dy) {
        const double c = cost(dx, dy);
        if (best > c) {
            best = c;
            bx = dx;
            by = dy;
        }
    };
    // Range 3 visits -2, 0, 2 on an axis, range 2 visits -1, 1, and range 1 only 0. The visiting
    // order matters, since the first of several equal costs is kept.
    for (int dy = 1 - rangeY; dy <= rangeY - 1; dy += 2)
        for (int dx = 1 - rangeX; dx <= rangeX - 1; dx += 2)
            consider(dx, dy);
    // The coarse winner is copied because consider moves bx and by; without the copies, a
    // successful diagonal would shift the centre of those after it. Coarse values end at range -
    // 1, so one more step stays within the range. Both coordinates change together: with both
    // ranges 3, (1, 0) is never tried.
    const int x0 = bx, y0 = by;
    consider(x0 - 1, y0 - 1);
    consider(x0 + 1, y0 - 1);
    consider(x0 - 1, y0 + 1);
    consider(x0 + 1, y0 + 1);
    *outDx = bx;
    *outDy = by;
}

// Returns the failure code as well, so a caller can clear its outputs and leave in one statement.
int refuse(int* dx, int* dy)
{
    *dx = 0;
    *dy = 0;
    return 0;
}

// frames must hold 2c + 1 records with the centre at index c, as indices 0 to 2c are read.
template <class Record>
int windowSearch(const Record* frames, int c, int x, int y, const Size* block, int rx, int ry, int* outDx,
                 int* outDy)
{
    using T = std::remove_const_t<std::remove_pointer_t<decltype(lumaOf(frames[0]).data)>>;
    // Has to precede the first read of frames[c] and of the block.
    if (!frames || !block || c < 0 || block->width <= 0 || block->height <= 0)
        return refuse(outDx, outDy);
    const Luma<T> centre = lumaOf(frames[c]);
    if (!displacedBlockInside(centre, x, y, *block, 0, rx, ry))
        return refuse(outDx, outDy);
    // Frame c - k or c + k is displaced by k times the candidate, so its margin grows with k.
    // Passing this also keeps the products k * dx and k * dy in the cost within an int.
    for (int k = 1; k <= c; ++k)
        if (!displacedBlockInside(lumaOf(frames[c - k]), x, y, *block, k, rx, ry) ||
            !displacedBlockInside(lumaOf(frames[c + k]), x, y, *block, k, rx, ry))
            return refuse(outDx, outDy);
    // Without a neighbour frame every candidate costs 0 and the first one,
    // (0, 0), stays whatever the ranges: they are held at 1, where no frame
    // bounds them (a range near INT_MAX overflowed its grid loop and ran
    // 2^60 candidates).
    if (c == 0) {
        // At range 1 the pattern costs at most six candidates: zero, a one-point grid and four
        // diagonals.
        rx = std::min(rx, 1);
        ry = std::min(ry, 1);
    }
    searchPattern(
        rx, ry,
        [&](int dx, int dy) {
            double sum = 0.0;
            // For c = 2 and the candidate (3, -1), frames 0, 1, 3 and 4 are read at offsets (-6,
            // 2), (-3, 1), (3, -1) and (6, -2).
            for (int k = 1; k <= c; ++k) {
                sum += sadAt(centre, x, y, lumaOf(frames[c - k]), x - k * dx, y - k * dy, *block);
                sum += sadAt(centre, x, y, lumaOf(frames[c + k]), x + k * dx, y + k * dy, *block);
            }
            return sum;
        },
        outDx, outDy);
    return 1;
}

template <class Record>
int frameShiftSearch(const Record* frames, int c, int x, int y, const Size* block, int rx, int ry, int* dxOfFrame,
                     int* dyOfFrame)
{
    using T = std::remove_const_t<std::remove_pointer_t<decltype(lumaOf(frames[0]).data)>>;
    // These cases return before either output array is touched; a negative c would give no usable
    // array length.
    if (!frames || !block || c < 0)
        return 0;
    bool ok = block->width > 0 && block->height > 0 && displacedBlockInside(lumaOf(frames[c]), x, y, *block, 0, rx, ry);
    // The margin is one reach for every frame, however far from the centre, because each frame
    // gets its own displacement, applied once. The loop stops at the first frame that fails.
    for (int f = 0; ok && f <= 2 * c; ++f)
        ok = f == c || displacedBlockInside(lumaOf(frames[f]), x, y, *block, 1, rx, ry);
    if (!ok) {
        // One unsuitable frame clears the entries of all frames, so a caller never sees a partly
        // filled result.
        std::fill(dxOfFrame, dxOfFrame + 2 * c + 1, 0);
        std::fill(dyOfFrame, dyOfFrame + 2 * c + 1, 0);
        return 0;
    }
    const Luma<T> centre = lumaOf(frames[c]);
    for (int f = 0; f <= 2 * c; ++f) {
        if (f == c)
            continue;
        const Luma<T> other = lumaOf(frames[f]);
        searchPattern(
            rx, ry, [&](int dx, int dy) { return sadAt(centre, x, y, other, x + dx, y + dy, *block); },
            &dxOfFrame[f], &dyOfFrame[f]);
    }
    // The loop skips the centre, so its entries are set here.
    dxOfFrame[c] = 0;
    dyOfFrame[c] = 0;
    return 1;
}

template <class Record>
int fieldSearch(const Record* evenCentre, const Record* oddCentre, const Record* const prev[4],
                const Record* const next[4], int x, int y, const Size* block, int rx, int ry, int* outDx, int* outDy)
{
    using T = std::remove_const_t<std::remove_pointer_t<decltype(lumaOf(*evenCentre).data)>>;
    if (!evenCentre || !oddCentre || !block || block->width <= 0 || block->height <= 0)
        return refuse(outDx, outDy);
    const Luma<T> even = lumaOf(*evenCentre), odd = lumaOf(*oddCentre);
    if (!displacedBlockInside(even, x, y, *block, 0, rx, ry) || !displacedBlockInside(odd, x, y, *block, 0, rx, ry))
        return refuse(outDx, outDy);
    // Index n holds the field at distance n + 1, hence the multiplier. The null tests come first
    // because lumaOf dereferences the record. The farthest field sets the strictest margin: rx = 3
    // needs 12 samples on either side.
    for (int n = 0; n < 4; ++n)
        if (!prev[n] || !next[n] || !displacedBlockInside(lumaOf(*prev[n]), x, y, *block, n + 1, rx, ry) ||
            !displacedBlockInside(lumaOf(*next[n]), x, y, *block, n + 1, rx, ry))
            return refuse(outDx, outDy);
    searchPattern(
        rx, ry,
        [&](int dx, int dy) {
            double sum = 0.0;
            for (int n = 1; n <= 4; ++n) {
                // Distances 1 and 3 are matched against odd, 2 and 4 against even; all eight SADs
                // then weigh equally in the cost of one candidate.
                const Luma<T>& centre = (n % 2) ? odd : even;
                sum += sadAt(centre, x, y, lumaOf(*prev[n - 1]), x - n * dx, y - n * dy, *block);
                sum += sadAt(centre, x, y, lumaOf(*next[n - 1]), x + n * dx, y + n * dy, *block);
            }
            return sum;
        },
        outDx, outDy);
    return 1;
}

}  // namespace

// The record type passed here selects the lumaOf overload and the sample type; the search itself
// is the same for all four window variants.
int searchWindowMotion_8u_P3(const PlaneSet3<std::uint8_t>* frames, int c, int x, int y, const Size* block,
                             int rangeX, int rangeY, int* outDx, int* outDy)
{
    return windowSearch(frames, c, x, y, block, rangeX, rangeY, outDx, outDy);
}
int searchWindowMotion_8u_C1(const Plane<std::uint8_t>* frames, int c, int x, int y, const Size* block, int rangeX,
                             int rangeY, int* outDx, int* outDy)
{
    return windowSearch(frames, c, x, y, block, rangeX, rangeY, outDx, outDy);
}
int searchWindowMotion_16s_C1(const Plane<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                              int rangeY, int* outDx, int* outDy)
{
    return windowSearch(frames, c, x, y, block, rangeX, rangeY, outDx, outDy);
}
int searchWindowMotion_16s_P3(const PlaneSet3<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                              int rangeY, int* outDx, int* outDy)
{
    return windowSearch(frames, c, x, y, block, rangeX, rangeY, outDx, outDy);
}

// Unlike the window search, the outputs are arrays indexed by frame, not a single displacement.
int searchFrameShifts_8u_P3(const PlaneSet3<std::uint8_t>* frames, int c, int x, int y, const Size* block,
                            int rangeX, int rangeY, int* dxOfFrame, int* dyOfFrame)
{
    return frameShiftSearch(frames, c, x, y, block, rangeX, rangeY, dxOfFrame, dyOfFrame);
}
int searchFrameShifts_16s_P3(const PlaneSet3<short>* frames, int c, int x, int y, const Size* block, int rangeX,
                             int rangeY, int* dxOfFrame, int* dyOfFrame)
{
    return frameShiftSearch(frames, c, x, y, block, rangeX, rangeY, dxOfFrame, dyOfFrame);
}

int searchFieldMotion_8u_P3(const PlaneSet3<std::uint8_t>* evenCentre, const PlaneSet3<std::uint8_t>* oddCentre,
                            const PlaneSet3<std::uint8_t>* prev1, const PlaneSet3<std::uint8_t>* prev2,
                            const PlaneSet3<std::uint8_t>* prev3, const PlaneSet3<std::uint8_t>* prev4,
                            const PlaneSet3<std::uint8_t>* next1, const PlaneSet3<std::uint8_t>* next2,
                            const PlaneSet3<std::uint8_t>* next3, const PlaneSet3<std::uint8_t>* next4, int x, int y,
                            const Size* block, int rangeX, int rangeY, int* outDx, int* outDy)
{
    // The order is significant: fieldSearch takes the distance of a field from its position in
    // these arrays.
    const PlaneSet3<std::uint8_t>* const prev[4] = {prev1, prev2, prev3, prev4};
    const PlaneSet3<std::uint8_t>* const next[4] = {next1, next2, next3, next4};
    return fieldSearch(evenCentre, oddCentre, prev, next, x, y, block, rangeX, rangeY, outDx, outDy);
}
int searchFieldMotion_8u_C1(const Plane<std::uint8_t>* evenCentre, const Plane<std::uint8_t>* oddCentre,
                            const Plane<std::uint8_t>* prev1, const Plane<std::uint8_t>* prev2,
                            const Plane<std::uint8_t>* prev3, const Plane<std::uint8_t>* prev4,
                            const Plane<std::uint8_t>* next1, const Plane<std::uint8_t>* next2,
                            const Plane<std::uint8_t>* next3, const Plane<std::uint8_t>* next4, int x, int y,
                            const Size* block, int rangeX, int rangeY, int* outDx, int* outDy)
{
    const Plane<std::uint8_t>* const prev[4] = {prev1, prev2, prev3, prev4};
    const Plane<std::uint8_t>* const next[4] = {next1, next2, next3, next4};
    return fieldSearch(evenCentre, oddCentre, prev, next, x, y, block, rangeX, rangeY, outDx, outDy);
}
int searchFieldMotion_16s_C1(const Plane<short>* evenCentre, const Plane<short>* oddCentre, const Plane<short>* prev1,
                             const Plane<short>* prev2, const Plane<short>* prev3, const Plane<short>* prev4,
                             const Plane<short>* next1, const Plane<short>* next2, const Plane<short>* next3,
                             const Plane<short>* next4, int x, int y, const Size* block, int rangeX, int rangeY,
                             int* outDx, int* outDy)
{
    const Plane<short>* const prev[4] = {prev1, prev2, prev3, prev4};
    const Plane<short>* const next[4] = {next1, next2, next3, next4};
    return fieldSearch(evenCentre, oddCentre, prev, next, x, y, block, rangeX, rangeY, outDx, outDy);
}

}  // namespace kp
