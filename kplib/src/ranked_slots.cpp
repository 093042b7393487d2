/*
 * Keeps, for every pixel, a short list of candidates sorted by cost, and merges that list into an
 * output image. Inserting ranks a candidate by its key and carries its values and optional second
 * cost along; bounding may then limit the stored values; fusing turns costs into weights and
 * averages the slots with what the output already holds. The work object carries all state between
 * these calls. The templates take sample type and plane count from it, and the named functions at
 * the end fix them for 8-bit and 16-bit samples with one or three planes.
 */
#include "kplib/src/ranked_slots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "kplib/src/gauss_weight.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

// These overloads let one template body walk both record kinds: a single plane ignores the plane
// index, a three-plane set uses it.
template <class T>
const T* rowOf(const Plane<T>& p, int, int y)
{
    return p.row(y);
}
template <class T>
T* rowOf(Plane<T>& p, int, int y)
{
    return p.row(y);
}
template <class T>
const T* rowOf(const PlaneSet3<T>& s, int k, int y)
{
    return s.row(k, y);
}
template <class T>
T* rowOf(PlaneSet3<T>& s, int k, int y)
{
    return s.row(k, y);
}

// Gives the start of the buffer, which is null for a record without pixels; requireCovers relies
// on that.
template <class T>
const T* dataOf(const Plane<T>& p)
{
    return p.data;
}
template <class T>
const T* dataOf(const PlaneSet3<T>& s)
{
    return s.plane[0];
}

// Throws unless the w x h region at (x, y) lies inside the record. An empty region passes with any
// record, even one without a buffer.
template <class Record>
void requireCovers(const Record& r, int w, int h, int x, int y, const char* what)
{
    if (w == 0 || h == 0)
        return;
    // The room left is found by subtraction, as x + w could overflow; testing x < 0 first keeps
    // the subtraction in range too. With width 100 and x = 4, w = 96 passes and w = 97 throws.
    if (!dataOf(r) || x < 0 || y < 0 || r.width - x < w || r.height - y < h)
        throw std::invalid_argument(std::string("ranked slots: ") + what + " does not cover the region");
}

// Clamps [first, last] into the work object's slots; false when empty.
template <class Work>
bool clampRange(const Work& work, int& first, int& last)
{
    // With 6 slots, a range of 4..9 becomes 4..5. A family given no slots arrives with last =
    // first - 1 and is reported as empty, so its inserts do nothing.
    first = std::max(first, 0);
    last = std::min(last, work.slotCount - 1);
    return first <= last && work.width > 0 && work.height > 0;
}

// dst = m ? src : dst, with m all ones or all zeros (vectorises as bit ops).
template <class T>
inline void blendRow(T* dst, const T* src, const T* m, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x)
        dst[x] = T((src[x] & m[x]) | (dst[x] & ~m[x]));
}

// The operand of ~ is promoted to int, so the result is narrowed back: 255 for bytes, -1 for
// shorts.
template <class T>
inline T allOnes(bool b)
{
    return b ? T(~T(0)) : T(0);
}

// Inserts the candidate into slots first..last over samples x0 .. x0 + n - 1
// of one row (n at most kInsertChunk). Slots go from the last up; as the
// range is sorted per pixel, a slot that the candidate beats nowhere in the
// chunk ends the cascade: it beats no earlier slot there either.
constexpr int kInsertChunk = 16;

// With keys 10, 20, 30 and a candidate of 15, slot 2 first takes 15; then 20 moves down into slot
// 2 and 15 goes into slot 1; slot 0 stops the cascade. The list ends as 10, 15, 20 and the 30 is
// gone. The comparison is strict, so on equal cost the earlier candidate keeps its place.
template <class T, int N>
inline void insertChunk(const T* c, const T* cSecond, const T* const* cValue, T* const* key, T* const* second,
                        T* const (*value)[N], int first, int last, int x0, int n)
{
    T m[kInsertChunk] = {};  // past n it stays 0
    c += x0;
    for (int j = last; j >= first; --j) {
        T* kj = key[j] + x0;
#pragma omp simd
        for (int x = 0; x < n; ++x)
            m[x] = allOnes<T>(c[x] < kj[x]);
        // Any mask set: the chunk's mask read back as whole words.
        std::uint64_t words[sizeof(m) / 8];
        // The whole mask is read whatever n is, so the zeroed tail matters: a stray value there
        // would keep the cascade running.
        std::memcpy(words, m, sizeof(m));
        std::uint64_t any = 0;
        for (std::uint64_t word : words)
            any |= word;
        if (!any)
            return;
        // The move down must come before slot j is overwritten. It replaces the copy of the
        // candidate that the previous step left in slot j + 1. The last slot has nowhere to move
        // to, so its old entry drops out.
        if (j < last) {
            // Slot j moves one place down where the candidate goes before it.
            blendRow(key[j + 1] + x0, kj, m, n);
            if (cSecond)
                blendRow(second[j + 1] + x0, second[j] + x0, m, n);
            for (int p = 0; p < N; ++p)
                blendRow(value[j + 1][p] + x0, value[j][p] + x0, m, n);
        }
        blendRow(kj, c, m, n);
        // The second cost travels with its candidate but has no say in the order.
        if (cSecond)
            blendRow(second[j] + x0, cSecond + x0, m, n);
        for (int p = 0; p < N; ++p)
            blendRow(value[j][p] + x0, cValue[p] + x0, m, n);
    }
}

// Offers one candidate image to slots first..last, each pixel on its own. The slots in that range
// must already be sorted by key, as the early exit in insertChunk depends on it. All size checks
// come before the first write, so a throw leaves the slots as they were.
template <class Work>
void insertRanked(Work& work, const Plane<typename Work::Sample>& cost, const typename Work::Values& candidate,
                  const Plane<typename Work::Sample>& candidateSecond, int first, int last)
{
    using T = typename Work::Sample;
    constexpr int N = Work::kPlanes;
    if (!clampRange(work, first, last))
        return;
    const int w = work.width, h = work.height;
    requireCovers(cost, w, h, 0, 0, "the cost plane");
    requireCovers(candidate, w, h, 0, 0, "the candidate");
    const bool withSecond = work.withSecondCost;
    // The second-cost plane is checked and read only when the work object keeps second costs.
    if (withSecond)
        requireCovers(candidateSecond, w, h, 0, 0, "the second-cost plane");
    // Only entries first..last are filled, and insertChunk touches no others. The slot count of
    // the work object must not exceed kMaxRankedSlots, or these arrays overflow.
    T* key[kMaxRankedSlots];
    T* second[kMaxRankedSlots] = {};
    T* value[kMaxRankedSlots][N];
    const T* cValue[N];
    for (int y = 0; y < h; ++y) {
        const T* c = cost.row(y);
        const T* cSecond = withSecond ? candidateSecond.row(y) : nullptr;
        for (int p = 0; p < N; ++p)
            cValue[p] = rowOf(candidate, p, y);
        for (int j = first; j <= last; ++j) {
            key[j] = work.key[j].row(y);
            if (withSecond)
                second[j] = work.secondCost[j].row(y);
            for (int p = 0; p < N; ++p)
                value[j][p] = rowOf(work.value[j], p, y);
        }
        // Each chunk of the row goes down the slots on its own: after the
        // first few candidates most chunks stop at the last slot.
        int x0 = 0;
        // A row of 40 samples runs as chunks at 0 and 16, then a tail of 8 at 32.
        for (; x0 + kInsertChunk <= w; x0 += kInsertChunk)
            insertChunk<T, N>(c, cSecond, cValue, key, second, value, first, last, x0, kInsertChunk);
        if (x0 < w)
            insertChunk<T, N>(c, cSecond, cValue, key, second, value, first, last, x0, w - x0);
    }
}

// Limits the stored values to lie between two images. Plane 0 alone decides, and all planes of the
// pixel are then replaced together, so its chroma stays matched to its luma. Keys and second costs
// are left alone, so the ranking does not change.
template <class Work, class Bound>
void boundRanked(Work& work, const Bound& lower, const Bound& upper, int first, int last)
{
    using T = typename Work::Sample;
    constexpr int N = Work::kPlanes;
    if (!clampRange(work, first, last))
        return;
    const int w = work.width, h = work.height;
    requireCovers(lower, w, h, 0, 0, "the lower image");
    requireCovers(upper, w, h, 0, 0, "the upper image");
    Plane<T> maskRow(w, 1);
    T* m = maskRow.data;
    for (int i = first; i <= last; ++i)
        for (int y = 0; y < h; ++y) {
            T* luma = rowOf(work.value[i], 0, y);
            const T* up = rowOf(upper, 0, y);
#pragma omp simd
            // The mask needs a row of its own: blending plane 0 changes the very samples the test
            // reads, and the other planes still need the result.
            for (int x = 0; x < w; ++x)
                m[x] = allOnes<T>(luma[x] > up[x]);
            for (int p = 0; p < N; ++p)
                blendRow(rowOf(work.value[i], p, y), rowOf(upper, p, y), m, w);
            const T* lo = rowOf(lower, 0, y);
#pragma omp simd
            // This test sees luma already limited from above, so the lower image wins where the
            // two cross: with upper 50 and lower 60, a luma of 70 becomes 50 and then 60.
            for (int x = 0; x < w; ++x)
                m[x] = allOnes<T>(luma[x] < lo[x]);
            for (int p = 0; p < N; ++p)
                blendRow(rowOf(work.value[i], p, y), rowOf(lower, p, y), m, w);
        }
}

// Cost-to-weight rules of the two sample depths.
struct Weights8 {
    // Not owned: it points at the table inside the work object, which must outlive the rule.
    const int* table;
    // Scaled so that a centre factor of 1 weighs as much as a candidate of cost 0.
    float centre(float centreFactor) const { return 255.0f * centreFactor; }
    // Weights of one row: cost less reference (saturating at 0), looked up.
    void row(const std::uint8_t* cost, const std::uint8_t* ref, const std::uint8_t* key, float* weight, int n) const
    {
        for (int x = 0; x < n; ++x) {
            // Cost 20 against reference 8 looks up entry 12; cost 5 against 8 looks up entry 0.
            const int d = ref ? std::max(int(cost[x]) - int(ref[x]), 0) : cost[x];
            // Emptiness is read from the key, since the cost may be a second cost or may have been
            // lowered by the reference to an entry with weight.
            weight[x] = key[x] == 255 ? 0.0f : static_cast<float>(table[d]);
        }
    }
    std::uint8_t diagnostic(float weightSum, float c, int slots) const
    {
        // The mean runs over every slot of the work object, used or not: one weight of 255 among
        // three slots gives 85.
        return zvp::roundSaturate<std::uint8_t>((weightSum - c) / static_cast<float>(slots));
    }
};

template <int N>
struct Weights16 {
    // Weights here run from 0 to 1 and are computed per sample, so the centre factor needs no
    // scaling.
    float sigma;
    float centre(float centreFactor) const { return centreFactor; }
    void row(const short* cost, const short* ref, const short* key, float* weight, int n) const
    {
        for (int x = 0; x < n; ++x) {
            // The difference of two shorts can leave the short range, so it is saturated rather
            // than wrapped.
            int d = ref ? zvp::saturate<short>(int(cost[x]) - int(ref[x])) : cost[x];
            // A single plane counts a cost below 1 as 1. At sigma 10 its best weight is therefore
            // about 0.985 instead of 1, and at sigma 0 no slot weighs at all. With three planes,
            // cost 0 keeps full weight.
            if (N == 1)
                d = std::max(d, 1);
            else if (ref)
                d = std::max(d, 0);
            weight[x] = key[x] == 32767 ? 0.0f : rankWeight16(static_cast<float>(d), sigma);
        }
    }
    short diagnostic(float weightSum, float c, int slots) const
    {
        const float v = (weightSum - c) * 32767.0f / static_cast<float>(slots);
        return zvp::roundSaturate<short>(std::max(v, 0.0f));
    }
};

// Replaces each pixel of the region at the work object's origin by (c v0 + sum w v) / (c + sum w),
// where v0 is what the output holds on entry. The output must therefore contain the starting
// estimate beforehand. With c = 255, v0 = 90 and one slot of weight 51 and value 120, the result
// is 29070 / 306 = 95.
template <class Work, class Output, class Rule>
void fuseRanked(Work& work, Output& output, const Plane<typename Work::Sample>* reference, int first, int last,
                float centreFactor, const Rule& rule)
{
    using T = typename Work::Sample;
    constexpr int N = Work::kPlanes;
    const int w = work.width, h = work.height;
    if (w <= 0 || h <= 0)
        return;
    // An empty range does not end the call, because the diagnostic plane still has to be written.
    const bool anySlot = clampRange(work, first, last);
    requireCovers(output, w, h, work.originX, work.originY, "the output");
    if (reference)
        requireCovers(*reference, w, h, 0, 0, "the reference");
    // A negative factor counts as 0, which leaves the result to the slots alone.
    const float c = rule.centre(std::max(centreFactor, 0.0f));
    // Rows: N accumulators, the weight sum, one slot's weights.
    Plane<float> rows(w, N + 2);
    float* acc[N];
    for (int p = 0; p < N; ++p)
        acc[p] = rows.row(p);
    float* weightSum = rows.row(N);
    float* weight = rows.row(N + 1);
    for (int y = 0; y < h; ++y) {
        T* out[N];
        for (int p = 0; p < N; ++p) {
            out[p] = rowOf(output, p, work.originY + y) + work.originX;
#pragma omp simd
            for (int x = 0; x < w; ++x)
                acc[p][x] = static_cast<float>(out[p][x]) * c;
        }
        std::fill_n(weightSum, w, c);
        for (int i = first; anySlot && i <= last; ++i) {
            // Slots are ranked by key but weighed by the second cost where one is kept; the key is
            // still passed on to recognise empty slots.
            const Plane<T>& costPlane = work.withSecondCost ? work.secondCost[i] : work.key[i];
            rule.row(costPlane.row(y), reference ? reference->row(y) : nullptr, work.key[i].row(y), weight, w);
#pragma omp simd
            for (int x = 0; x < w; ++x)
                weightSum[x] += weight[x];
            for (int p = 0; p < N; ++p) {
                const T* v = rowOf(work.value[i], p, y);
#pragma omp simd
                for (int x = 0; x < w; ++x)
                    acc[p][x] += weight[x] * static_cast<float>(v[x]);
            }
        }
        // The map needs the plain weight sum, before any division.
        if (work.withDiagnostic) {
            T* diag = work.diagnostic.row(y);
            for (int x = 0; x < w; ++x)
                diag[x] = rule.diagnostic(weightSum[x], c, work.slotCount);
        }
        for (int x = 0; x < w; ++x) {
            // Written as a negated test so that a sum that is not a number also skips the
            // division.
            if (!(weightSum[x] > 0.0f))
                continue;  // nothing weighs: the pixel keeps its value
            const float r = 1.0f / weightSum[x];
            for (int p = 0; p < N; ++p)
                out[p][x] = zvp::roundSaturate<T>(acc[p][x] * r);
        }
    }
}

// exp(-x^2) at the nodes 0, 0.15, ..., 5 (times sigma) and a far node.
constexpr int kNodes = 13;
// The final 0 is never read: rankWeight16 uses kFarNode in its place, without multiplying it by
// sigma.
const float kNodeX[kNodes] = {0, 0.15f, 0.25f, 0.5f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3, 5, 0};
const float kNodeY[kNodes] = {1,        0.97775f,   0.93941f,   0.7788f,   0.36788f,  0.20961f, 0.1054f,
                              0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-11f};
constexpr float kFarNode = 131072.0f;

}  // namespace

void rankWeightTable(float sigma, int table[256])
{
    for (int i = 0; i < 256; ++i)
        table[i] = gaussCostWeight255(i, sigma);
    // Entry 255 weighs nothing however wide sigma is, overriding the value the loop has just
    // stored.
    table[255] = 0;
}

// Approximates exp(-(d / sigma)^2) by straight lines between the nodes. For d = 75 and sigma 100
// the neighbours are 50 and 100, giving 0.7788 - 25 * 0.41092 / 50 = 0.57334.
float rankWeight16(float d, float sigma)
{
    // A sigma that is zero, negative or not a number lets only costs of 0 or less weigh.
    if (!(sigma > 0.0f))
        return d <= 0.0f ? 1.0f : 0.0f;
    if (d <= 0.0f)
        return kNodeY[0];
    // The nodes rise, so the first x1 above d closes the right segment and x0 needs no test.
    for (int k = 0; k + 1 < kNodes; ++k) {
        const float x0 = kNodeX[k] * sigma;
        const float x1 = k + 1 == kNodes - 1 ? kFarNode : kNodeX[k + 1] * sigma;
        if (d < x1)
            return kNodeY[k] + (d - x0) * (kNodeY[k + 1] - kNodeY[k]) / (x1 - x0);
    }
    // Reached when d lies at or past the far node; costs held in shorts end at 32767, well before
    // it.
    return kNodeY[kNodes - 1];
}

void insertRanked_8u_P3(SRWork& work, const Plane<std::uint8_t>& cost, const PlaneSet3<std::uint8_t>& candidate,
                        const Plane<std::uint8_t>& candidateSecondCost, int first, int last)
{
    insertRanked(work, cost, candidate, candidateSecondCost, first, last);
}
void insertRanked_16s_P3(SRWork16& work, const Plane<short>& cost, const PlaneSet3<short>& candidate,
                         const Plane<short>& candidateSecondCost, int first, int last)
{
    insertRanked(work, cost, candidate, candidateSecondCost, first, last);
}
void insertRanked_8u_C1(SRWorkT<std::uint8_t>& work, const Plane<std::uint8_t>& cost,
                        const Plane<std::uint8_t>& candidate, const Plane<std::uint8_t>& candidateSecondCost,
                        int first, int last)
{
    insertRanked(work, cost, candidate, candidateSecondCost, first, last);
}
void insertRanked_16s_C1(SRWorkT<short>& work, const Plane<short>& cost, const Plane<short>& candidate,
                         const Plane<short>& candidateSecondCost, int first, int last)
{
    insertRanked(work, cost, candidate, candidateSecondCost, first, last);
}

void boundRanked_8u_P3(SRWork& work, const PlaneSet3<std::uint8_t>& lower, const PlaneSet3<std::uint8_t>& upper,
                       int first, int last)
{
    boundRanked(work, lower, upper, first, last);
}
void boundRanked_16s_P3(SRWork16& work, const PlaneSet3<short>& lower, const PlaneSet3<short>& upper, int first,
                        int last)
{
    boundRanked(work, lower, upper, first, last);
}
void boundRanked_8u_C1(SRWorkT<std::uint8_t>& work, const Plane<std::uint8_t>& lower,
                       const Plane<std::uint8_t>& upper, int first, int last)
{
    boundRanked(work, lower, upper, first, last);
}
void boundRanked_16s_C1(SRWorkT<short>& work, const Plane<short>& lower, const Plane<short>& upper, int first,
                        int last)
{
    boundRanked(work, lower, upper, first, last);
}

void fuseRanked_8u_P3(SRWork& work, PlaneSet3<std::uint8_t>& output, const Plane<std::uint8_t>* reference, int first,
                      int last, float sigma, float centreFactor)
{
    // The table is rebuilt inside the work object on every call and must be ready before the rule
    // reads it. Two fusions must not share one work object at the same time.
    rankWeightTable(sigma, work.weightLut);
    fuseRanked(work, output, reference, first, last, centreFactor, Weights8{work.weightLut});
}
void fuseRanked_8u_C1(SRWorkT<std::uint8_t>& work, Plane<std::uint8_t>& output, const Plane<std::uint8_t>* reference,
                      int first, int last, float sigma, float centreFactor)
{
    rankWeightTable(sigma, work.weightLut);
    fuseRanked(work, output, reference, first, last, centreFactor, Weights8{work.weightLut});
}
void fuseRanked_16s_P3(SRWork16& work, PlaneSet3<short>& output, const Plane<short>* reference, int first, int last,
                       float sigma, float centreFactor)
{
    // The plane count passed to the rule selects how costs near 0 are treated, so it must match
    // the work object's.
    fuseRanked(work, output, reference, first, last, centreFactor, Weights16<3>{sigma});
}
void fuseRanked_16s_C1(SRWorkT<short>& work, Plane<short>& output, const Plane<short>* reference, int first, int last,
                       float sigma, float centreFactor)
{
    fuseRanked(work, output, reference, first, last, centreFactor, Weights16<1>{sigma});
}

}  // namespace kp
