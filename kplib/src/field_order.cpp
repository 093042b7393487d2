#include "kplib/src/field_order.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "kplib/src/small_filters.h"
#include "platform/zvp_round.h"

namespace kp {

namespace {

inline int meanOf(int a, int b) { return zvp::scaledResult32<std::uint8_t>(a + b, 1); }

// Sums of squared differences against one field: the field row k of `field`
// is frame row 2k + fieldOffset; the interpolation averages the other field's
// rows just above and below it in plane a. Field rows 4 .. n - 5, columns
// 8 .. width - 9. Integer sums are exact, so the order of summation is free.
void fieldSums(const unsigned char* a, const unsigned char* b, int rowStride, int width, int n, int fieldOffset,
               double* out)
{
    std::int64_t ea = 0, eb = 0, ab = 0;
#pragma omp parallel for schedule(static) reduction(+ : ea, eb, ab)
    for (int k = 4; k < n - 4; ++k) {
        const int row = 2 * k + fieldOffset;
        const unsigned char* fa = a + static_cast<std::ptrdiff_t>(row) * rowStride;
        const unsigned char* fb = b + static_cast<std::ptrdiff_t>(row) * rowStride;
        const unsigned char* above = fa - rowStride;
        const unsigned char* below = fa + rowStride;
        std::int64_t sa = 0, sb = 0, sab = 0;
        for (int x = 8; x < width - 8; ++x) {
            const int i = meanOf(above[x], below[x]);
            const int da = fa[x] - i, db = fb[x] - i, dab = fb[x] - fa[x];
            sa += da * da;
            sb += db * db;
            sab += dab * dab;
        }
        ea += sa;
        eb += sb;
        ab += sab;
    }
    out[0] = std::sqrt(static_cast<double>(ea));
    out[1] = std::sqrt(static_cast<double>(eb));
    out[2] = std::sqrt(static_cast<double>(ab));
}

}  // namespace

int measureFieldPair(const unsigned char* a, const unsigned char* b, int rowStride, int width, int height,
                     double* out)
{
    const int n = height / 2;
    // Even field row k is frame row 2k + 2, between odd rows 2k + 1 and 2k + 3;
    // odd field row k is frame row 2k + 1, between even rows 2k and 2k + 2.
    fieldSums(a, b, rowStride, width, n, 2, out);
    fieldSums(a, b, rowStride, width, n, 1, out + 3);
    return 1;
}

int detectFieldOrder(const unsigned char* const* frames, int count, int stride, int width, int height,
                     double threshold)
{
    if (width < 500 || height < 400) return kFieldOrderProgressive;
    // The fields are smoothed with a row stride of 2 width samples, an int:
    // wider frames (whose grey planes no allocator has) fail like them.
    if (count < 4 || width > INT_MAX / 2) return -1;

    const std::size_t planeSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> grey[4];
    std::vector<unsigned char> scratch;
    try {
        for (auto& g : grey) g.resize(planeSize);
        scratch.resize(planeSize);
    } catch (const std::bad_alloc&) {
        return -1;
    }

    const int fieldRows = height / 2 - 2;  // the smoothed rows 2 .. height / 2 - 5 plus the filter's reach
    for (int f = 0; f < 4; ++f) {
        unsigned char* g = grey[f].data();
#pragma omp parallel for schedule(static)
        for (int y = 0; y < height; ++y) {
            const unsigned char* s = frames[f] + static_cast<std::ptrdiff_t>(y) * stride;
            unsigned char* d = g + static_cast<std::ptrdiff_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const unsigned char* px = s + 4 * std::ptrdiff_t{x};
                d[x] = zvp::scaledResult32<std::uint8_t>(1225 * px[0] + 2404 * px[1] + 467 * px[2], 12);
            }
        }
        // Smooth each field on its own rows; only the inner area survives, the
        // border rows and columns become 0.
        std::fill(scratch.begin(), scratch.end(), 0);
        for (int parity = 0; parity < 2; ++parity)
            fixedGaussInset<unsigned char>(g + parity * width, 2 * width, scratch.data() + parity * width, 2 * width,
                                           width, fieldRows, 5);
        std::copy(scratch.begin(), scratch.end(), g);
    }

    double m[3][6];
    for (int p = 0; p < 3; ++p) measureFieldPair(grey[p].data(), grey[p + 1].data(), width, width, height, m[p]);
    double sa = 0.0, sb = 0.0, sd = 0.0;
    for (int p = 0; p < 3; ++p) {
        sa += m[p][1] - m[p][0];
        sb += m[p][4] - m[p][3];
        sd += m[p][2] + m[p][5];
    }
    const double d = 1e-15 + sd;
    const double score = (std::fabs(sa) - std::fabs(sb)) * 2.0 / d;
    if (score > threshold) return kFieldOrderOddFirst;
    if (score < -threshold) return kFieldOrderEvenFirst;
    return kFieldOrderProgressive;
}

}  // namespace kp
