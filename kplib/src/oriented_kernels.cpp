/*
 * Supplies the even and odd convolution kernels for 4 orientations (7x7) or 8 orientations (9x9)
 * and applies one such pair to a float image. A few designed half kernels are completed by point
 * symmetry, then transposed and mirrored into the remaining orientations, and the even ones are
 * finally adjusted to fixed sums and centres. This happens once, on the first valid table request,
 * and later requests share the same read-only result. Callers fetch a table first, then ask for
 * the two responses pair by pair, passing a source that stays readable for the kernel's anchor
 * width around the filtered area.
 */
#include "kplib/src/oriented_kernels.h"

#include <cstddef>
#include <vector>

namespace kp {
namespace {

// The designed kernels: rows 0 .. anchor of the independent pairs; the rows
// below the centre follow from the symmetry, the remaining pairs from the
// transpose and mirror relations of the orientations.
constexpr float k7Even0[] = {
    -0.00366f, -0.00206f, 0.01089f,  0.01750f, 0.01089f,  -0.00206f, -0.00366f,  //
    -0.01118f, 0.00051f,  0.00461f,  0.03965f, 0.00461f,  0.00051f,  -0.01118f,  //
    -0.00079f, -0.01586f, -0.02494f, 0.12221f, -0.02494f, -0.01586f, -0.00079f,  //
    0.00981f,  -0.03691f, -0.04273f, 0.19083f, -0.04273f, -0.03691f, 0.00981f};
// Each row is antisymmetric about a zero centre column, so a flat image area gives no odd response
// apart from rounding.
constexpr float k7Odd0[] = {
    -0.00203f, -0.01190f, -0.01200f, 0.0f, 0.01200f, 0.01190f,  0.00203f,  //
    -0.00956f, -0.00995f, -0.02522f, 0.0f, 0.02522f, 0.00995f,  0.00956f,  //
    -0.02059f, 0.02136f,  -0.08579f, 0.0f, 0.08579f, -0.02136f, 0.02059f,  //
    -0.02206f, 0.04252f,  -0.13881f, 0.0f, 0.13881f, -0.04252f, 0.02206f};
constexpr float k7Even1[] = {
    0.00908f, 0.01062f,  0.00646f, 0.00181f,  -0.00201f, -0.01982f, -0.00229f,  //
    0.01065f, 0.01928f,  0.01561f, -0.03067f, -0.00840f, 0.01665f,  -0.01979f,  //
    0.00652f, 0.01551f,  0.08353f, 0.03226f,  -0.09636f, -0.00849f, -0.00195f,  //
    0.00190f, -0.03073f, 0.03241f, 0.19206f,  0.03241f,  -0.03073f, 0.00190f};
constexpr float k7Odd1[] = {
    0.00002f,  0.00653f,  0.01419f,  0.01326f, 0.01812f, 0.00653f,  -0.01219f,  //
    -0.00651f, -0.00003f, 0.02411f,  0.01718f, -0.02954f, 0.01238f, 0.00657f,   //
    -0.01415f, -0.02411f, 0.00003f,  0.12956f, 0.04539f, -0.02959f, 0.01813f,   //
    -0.01328f, -0.01721f, -0.12958f, 0.0f,     0.12958f, 0.01721f,  0.01328f};

// Five rows of nine taps, the centre row last. Three designed pairs are enough for eight
// orientations, since pairs 3 to 7 are derived from them.
constexpr float k9Even0[] = {
    -0.00164f, -0.00345f, -0.00530f, 0.00501f,  0.02109f, 0.00501f,  -0.00530f, -0.00345f, -0.00164f,  //
    -0.00126f, -0.00327f, -0.00797f, 0.00002f,  0.03505f, 0.00002f,  -0.00797f, -0.00327f, -0.00126f,  //
    -0.00239f, -0.00154f, -0.00927f, -0.01140f, 0.05775f, -0.01140f, -0.00927f, -0.00154f, -0.00239f,  //
    -0.00529f, 0.00164f,  -0.00929f, -0.02566f, 0.08281f, -0.02566f, -0.00929f, 0.00164f,  -0.00529f,  //
    -0.00699f, 0.00342f,  -0.00910f, -0.03248f, 0.09429f, -0.03248f, -0.00910f, 0.00342f,  -0.00699f};
constexpr float k9Odd0[] = {
    -0.00006f, -0.00139f, -0.00622f, -0.01584f, 0.0f, 0.01584f, 0.00622f,  0.00139f,  0.00006f,   //
    0.00163f,  -0.00218f, -0.00185f, -0.02585f, 0.0f, 0.02585f, 0.00185f,  0.00218f,  -0.00163f,  //
    0.00536f,  -0.00694f, 0.00902f,  -0.04103f, 0.0f, 0.04103f, -0.00902f, 0.00694f,  -0.00536f,  //
    0.00975f,  -0.01427f, 0.02322f,  -0.05736f, 0.0f, 0.05736f, -0.02322f, 0.01427f,  -0.00975f,  //
    0.01174f,  -0.01799f, 0.03015f,  -0.06479f, 0.0f, 0.06479f, -0.03015f, 0.01799f,  -0.01174f};
constexpr float k9Even1[] = {
    -0.00240f, 0.00281f,  0.01573f,  0.01325f,  -0.00510f, -0.00425f, -0.00413f, 0.00119f,  -0.00289f,  //
    -0.00439f, -0.00429f, 0.01229f,  0.03055f,  -0.00870f, -0.00591f, -0.00274f, -0.00372f, 0.00335f,   //
    -0.00448f, -0.00668f, -0.00887f, 0.05098f,  0.00588f,  -0.02674f, 0.01186f,  -0.01387f, 0.00708f,   //
    -0.00646f, 0.00317f,  -0.03294f, 0.03534f,  0.05903f,  -0.05138f, 0.01030f,  -0.00572f, -0.00239f,  //
    -0.00915f, 0.00857f,  -0.02144f, -0.02303f, 0.09564f,  -0.02303f, -0.02144f, 0.00857f,  -0.00915f};
constexpr float k9Odd1[] = {
    -0.00596f, -0.01048f, -0.00641f, 0.01338f,  0.01132f, 0.00246f,  -0.00023f, -0.00067f, 0.00207f,   //
    -0.00360f, -0.00982f, -0.02014f, 0.01161f,  0.02393f, -0.00351f, 0.00611f,  -0.00593f, 0.00418f,   //
    -0.00190f, -0.00154f, -0.02875f, -0.01446f, 0.05181f, -0.00837f, 0.00310f,  0.00212f,  -0.00499f,  //
    -0.00139f, 0.00251f,  -0.00854f, -0.06209f, 0.05713f, 0.02376f,  -0.02142f, 0.01633f,  -0.01091f,  //
    0.00414f,  -0.00971f, 0.02453f,  -0.07098f, 0.0f,     0.07098f,  -0.02453f, 0.00971f,  -0.00414f};
// The diagonal pair: the taps are almost symmetric under transposition, so transposing would yield
// no new orientation. Only its mirror image is used, as pair 6.
constexpr float k9Even2[] = {
    0.01077f,  0.00933f,  -0.00099f, -0.00571f, -0.00314f, -0.00666f, 0.00268f,  0.00279f,  -0.00668f,  //
    0.00933f,  0.01904f,  0.01216f,  -0.01297f, -0.00367f, 0.00400f,  -0.01399f, 0.00289f,  0.00279f,   //
    -0.00099f, 0.01215f,  0.03926f,  0.01258f,  -0.03809f, 0.00237f,  0.01003f,  -0.01399f, 0.00269f,   //
    -0.00572f, -0.01297f, 0.01258f,  0.07504f,  0.01079f,  -0.05413f, 0.00237f,  0.00400f,  -0.00666f,  //
    -0.00315f, -0.00366f, -0.03810f, 0.01080f,  0.09654f,  0.01080f,  -0.03810f, -0.00366f, -0.00315f};
constexpr float k9Odd2[] = {
    0.0f,      0.00879f,  0.01192f,  0.00410f,  0.00269f,  -0.00106f, -0.00566f, 0.00617f,  0.00003f,   //
    -0.00879f, 0.0f,      0.01983f,  0.01426f,  -0.00660f, 0.00936f,  0.00159f,  -0.00953f, 0.00617f,   //
    -0.01192f, -0.01983f, 0.0f,      0.04615f,  0.01142f,  -0.02318f, 0.01426f,  0.00160f,  -0.00567f,  //
    -0.00410f, -0.01425f, -0.04615f, 0.00001f,  0.07797f,  0.00868f,  -0.02319f, 0.00937f,  -0.00107f,  //
    -0.00269f, 0.00660f,  -0.01143f, -0.07798f, 0.0f,      0.07798f,  0.01143f,  -0.00660f, 0.00269f};

// Full kernel from its rows 0 .. n/2; sign -1 for an odd kernel.
void completeKernel(const float* top, int n, float sign, float* out)
{
    // The centre row is copied as it stands, so its own left-right symmetry must already be in the
    // data. Rows below are read back from out, which is why the copy comes first: with n = 7, row
    // 4 column 0 becomes sign times row 2 column 6.
    const int a = n / 2;
    for (int r = 0; r <= a; ++r)
        for (int c = 0; c < n; ++c)
            out[r * n + c] = top[r * n + c];
    for (int r = a + 1; r < n; ++r)
        for (int c = 0; c < n; ++c)
            out[r * n + c] = sign * out[(n - 1 - r) * n + (n - 1 - c)];
}

// Swaps rows and columns, turning a kernel for vertical structures into one for horizontal ones.
// in and out must not overlap, because taps are read after others have been written. The sign -1
// used for odd kernels only flips the response's polarity, which does not matter where the
// absolute value is taken.
void transposeKernel(const float* in, int n, float sign, float* out)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            out[r * n + c] = sign * in[c * n + r];
}

// Reverses each row, which keeps the point symmetry of an even kernel and the antisymmetry of an
// odd one. As with the transpose, in and out must be separate.
void mirrorKernel(const float* in, int n, float* out)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            out[r * n + c] = in[r * n + (n - 1 - c)];
}

// The orientations are designed one by one, so the derived pairs differ from
// their sources in sum and centre: set the design centre and spread the rest
// of the sum difference evenly over the other taps (a uniform offset keeps the
// point symmetry, and stays far below the relations' tolerance).
void matchSumAndCentre(float* even, int n, double sum, float centre)
{
    const int mid = (n / 2) * n + n / 2;
    even[mid] = centre;
    double now = 0;
    for (int i = 0; i < n * n; ++i)
        now += even[i];
    // The new centre is already part of now, so only the other n * n - 1 taps share the
    // difference. For 7x7 pair 2, the transposed taps with centre 0.19109 add up to about 0.24023;
    // the target 0.238585 leaves -0.001645, or about -0.000034 for each of 48 taps.
    const float offset = static_cast<float>((sum - now) / (n * n - 1));
    for (int i = 0; i < n * n; ++i)
        if (i != mid)
            even[i] += offset;
}

// Entry k belongs to pair k. The sums add up to the filters' total DC gain, 1.029361 for the four
// 7x7 kernels and 0.957517 for the eight 9x9 ones, so changing one changes overall brightness. For
// the designed pairs the centres equal those in the tables above.
constexpr double k7Sums[] = {0.239895, 0.275614, 0.238585, 0.275267};
constexpr float k7Centres[] = {0.19083f, 0.19206f, 0.19109f, 0.19214f};
constexpr double k9Sums[] = {0.073191, 0.115060, 0.174837, 0.115247, 0.073849, 0.115247, 0.174839, 0.115247};
constexpr float k9Centres[] = {0.09429f, 0.09564f, 0.09654f, 0.09574f, 0.09450f, 0.09574f, 0.09655f, 0.09574f};

// Owns the tap storage that both tables point into. The vectors must not be resized after
// construction, and a copied object's tables would still point into the source object's storage.
struct BuiltTables {
    std::vector<float> t7, t9;
    OrientedKernelTable table7{}, table9{};

    BuiltTables() : t7(2 * 4 * 49), t9(2 * 8 * 81)
    {
        // Pairs lie one after another, even kernel before odd: pair k starts at 98 * k and its odd
        // half 49 floats later.
        auto e7 = [&](int k) { return t7.data() + 2 * k * 49; };
        auto o7 = [&](int k) { return e7(k) + 49; };
        completeKernel(k7Even0, 7, 1.0f, e7(0));
        completeKernel(k7Odd0, 7, -1.0f, o7(0));
        completeKernel(k7Even1, 7, 1.0f, e7(1));
        completeKernel(k7Odd1, 7, -1.0f, o7(1));
        transposeKernel(e7(0), 7, 1.0f, e7(2));
        transposeKernel(o7(0), 7, -1.0f, o7(2));
        mirrorKernel(e7(1), 7, e7(3));
        mirrorKernel(o7(1), 7, o7(3));
        for (int k = 0; k < 4; ++k)
            matchSumAndCentre(e7(k), 7, k7Sums[k], k7Centres[k]);
        table7 = OrientedKernelTable{t7.data(), 7, 3, 4};

        auto e9 = [&](int k) { return t9.data() + 2 * k * 81; };
        auto o9 = [&](int k) { return e9(k) + 81; };
        const float* evens[] = {k9Even0, k9Even1, k9Even2};
        const float* odds[] = {k9Odd0, k9Odd1, k9Odd2};
        for (int k = 0; k < 3; ++k) {
            completeKernel(evens[k], 9, 1.0f, e9(k));
            completeKernel(odds[k], 9, -1.0f, o9(k));
        }
        transposeKernel(e9(1), 9, 1.0f, e9(3));
        transposeKernel(o9(1), 9, -1.0f, o9(3));
        transposeKernel(e9(0), 9, 1.0f, e9(4));
        transposeKernel(o9(0), 9, -1.0f, o9(4));
        // Pairs 5, 6 and 7 mirror pairs 3, 2 and 1, so the transposed pair 3 has to exist before
        // this loop.
        for (int k = 5; k < 8; ++k) {
            mirrorKernel(e9(8 - k), 9, e9(k));
            mirrorKernel(o9(8 - k), 9, o9(k));
        }
        for (int k = 0; k < 8; ++k)
            matchSumAndCentre(e9(k), 9, k9Sums[k], k9Centres[k]);
        table9 = OrientedKernelTable{t9.data(), 9, 4, 8};
    }
};

const BuiltTables& builtTables()
{
    // A function-local static is initialised once even when several threads arrive together. If an
    // allocation throws, the next call tries again.
    static const BuiltTables tables;
    return tables;
}

}  // namespace

// The result points to shared storage that lives until program exit and must not be freed. Null
// marks an unsupported count, which the filters rely on to refuse an image before touching it.
const OrientedKernelTable* orientedKernelTable(int orientations)
{
    if (orientations == 4)
        return &builtTables().table7;
    if (orientations == 8)
        return &builtTables().table9;
    return nullptr;
}

// Steps are in bytes, not floats. src points at the first filtered pixel, and anchor pixels beyond
// the w by h area are read on every side, up to 4 for 9x9, which the callers' inset of 8 covers.
// The outputs must not overlap src, since their rows are cleared and summed while neighbouring
// source rows are still needed.
void orientedResponses(const OrientedKernelTable& table, int pair, const float* src, int srcStep, float* even,
                       int evenStep, float* odd, int oddStep, int w, int h)
{
    const int n = table.size, a = table.anchor;
    const float* ke = table.even(pair);
    const float* ko = table.odd(pair);
    auto rowOf = [](const float* p, int step, std::ptrdiff_t y) {
        return reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + y * step);
    };
    for (int y = 0; y < h; ++y) {
        float* e = reinterpret_cast<float*>(reinterpret_cast<char*>(even) + std::ptrdiff_t{y} * evenStep);
        float* o = reinterpret_cast<float*>(reinterpret_cast<char*>(odd) + std::ptrdiff_t{y} * oddStep);
        for (int x = 0; x < w; ++x)
            e[x] = o[x] = 0.0f;
        // Tap by tap over whole rows, so the inner loop vectorises.
        for (int r = 0; r < n; ++r) {
            // Rows above the area give negative offsets, hence the signed wide type. For 9x9 with
            // y = 0 and r = 0 this is row -4, starting 4 columns left, so tap c = 4 lines up with
            // pixel x. The kernel is applied unflipped.
            const float* s = rowOf(src, srcStep, std::ptrdiff_t{y} + r - a) - a;
            for (int c = 0; c < n; ++c) {
                const float ve = ke[r * n + c], vo = ko[r * n + c];
                const float* sc = s + c;
                for (int x = 0; x < w; ++x) {
                    e[x] += ve * sc[x];
                    o[x] += vo * sc[x];
                }
            }
        }
    }
}

}  // namespace kp
