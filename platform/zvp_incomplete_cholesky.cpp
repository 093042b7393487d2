#include "platform/zvp_incomplete_cholesky.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvp {

namespace {

// A pivot below this fraction of its (shifted) diagonal counts as a breakdown:
// dividing by it would blow the preconditioner up.
constexpr double kPivotFloor = 1e-10;
constexpr double kFirstShift = 1e-3;
constexpr double kLastShift = 4.0;
// Below this many rows one thread applies every block.
constexpr int kParallelRows = 20000;

} // namespace

bool IncompleteCholesky::factorise(int n, const double* a, const int* ia, const int* ja, int blockRows)
{
    n_ = 0;
    shift_ = 0.0;
    if (n <= 0 || !a || !ia || !ja || ia[0] != 1)
        return false;
    for (int i = 0; i < n; ++i) {
        // Row starts ascend from ia[0] = 1 (every row holds its diagonal), so
        // each is 1 or more and the zero-based bounds below cannot overflow:
        // compared after the subtraction, a row start of INT_MIN wrapped to
        // a row INT_MAX entries long.
        if (ia[i + 1] <= ia[i])
            return false;
        const int begin = ia[i] - 1, end = ia[i + 1] - 1;
        if (ja[begin] != i + 1 || !(a[begin] > 0.0))
            return false;
        for (int k = begin + 1; k < end; ++k)
            if (ja[k] <= ja[k - 1] || ja[k] > n)
                return false;
    }
    if (blockRows <= 0 || blockRows > n)
        blockRows = n;
    // Rounded up without n + blockRows, which passes INT_MAX for n near it.
    const int blockCount = (n - 1) / blockRows + 1;
    blockStart_.resize((size_t)blockCount + 1);
    for (int b = 0; b <= blockCount; ++b)
        blockStart_[b] = std::min<std::int64_t>((std::int64_t)b * blockRows, n);

    // Pattern: the off-diagonal entries of each row that stay inside its block.
    rowStart_.assign((size_t)n + 1, 0);
    for (int b = 0; b < blockCount; ++b) {
        const int last = blockStart_[b + 1];
        for (int i = blockStart_[b]; i < last; ++i) {
            int count = 0;
            for (int k = ia[i]; k < ia[i + 1] - 1; ++k)
                count += ja[k] <= last;
            rowStart_[i + 1] = count;
        }
    }
    for (int i = 0; i < n; ++i)
        rowStart_[i + 1] += rowStart_[i];
    cols_.resize((size_t)rowStart_[n]);
    values_.resize((size_t)rowStart_[n]);
    inverseDiagonal_.resize((size_t)n);
    blockShift_.assign((size_t)blockCount, 0.0);

    bool ok = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : ok) if (blockCount > 1 && n >= kParallelRows)
    for (int b = 0; b < blockCount; ++b)
        ok = factoriseBlock(b, a, ia, ja) && ok;
    if (!ok)
        return false;
    shift_ = *std::max_element(blockShift_.begin(), blockShift_.end());
    n_ = n;
    return true;
}

bool IncompleteCholesky::factoriseBlock(int b, const double* a, const int* ia, const int* ja)
{
    const int first = blockStart_[b], last = blockStart_[b + 1];
    // Pivots live in inverseDiagonal_ while the block is factorised.
    double* pivot = inverseDiagonal_.data();
    for (double shift = 0.0; shift <= kLastShift; shift = shift == 0.0 ? kFirstShift : shift * 4.0) {
        for (int i = first; i < last; ++i) {
            pivot[i] = a[ia[i] - 1] * (1.0 + shift);
            std::int64_t at = rowStart_[i];
            for (int k = ia[i]; k < ia[i + 1] - 1; ++k)
                if (ja[k] <= last) {
                    cols_[at] = ja[k] - 1;
                    values_[at++] = a[k];
                }
        }
        bool broke = false;
        for (int k = first; k < last && !broke; ++k) {
            const double d = pivot[k];
            if (!(d > kPivotFloor * a[ia[k] - 1]) || !std::isfinite(d)) {
                broke = true;
                break;
            }
            const double inv = 1.0 / std::sqrt(d);
            pivot[k] = inv;
            const std::int64_t begin = rowStart_[k], end = rowStart_[k + 1];
            for (std::int64_t p = begin; p < end; ++p)
                values_[p] *= inv;
            // Right-looking update of the later rows, kept to their pattern:
            // row j loses u_kj u_kl at column l wherever it holds l.
            for (std::int64_t p = begin; p < end; ++p) {
                const int j = cols_[p];
                const double ukj = values_[p];
                pivot[j] -= ukj * ukj;
                std::int64_t q = rowStart_[j];
                const std::int64_t qEnd = rowStart_[j + 1];
                for (std::int64_t r = p + 1; r < end && q < qEnd; ++r) {
                    const int l = cols_[r];
                    while (q < qEnd && cols_[q] < l)
                        ++q;
                    if (q < qEnd && cols_[q] == l)
                        values_[q] -= ukj * values_[r];
                }
            }
        }
        if (!broke) {
            blockShift_[b] = shift;
            return true;
        }
    }
    return false;
}

void IncompleteCholesky::apply(const double* r, double* z) const
{
    const int n = n_;
    if (r != z)
        std::memcpy(z, r, (size_t)n * sizeof(double));
    const int blockCount = blocks();
    const std::int64_t* start = rowStart_.data();
    const int* cols = cols_.data();
    const double* u = values_.data();
    const double* inv = inverseDiagonal_.data();
#pragma omp parallel for schedule(dynamic, 1) if (blockCount > 1 && n >= kParallelRows)
    for (int b = 0; b < blockCount; ++b) {
        const int first = blockStart_[b], last = blockStart_[b + 1];
        // U^T y = r: each solved value is scattered to the rows after it.
        for (int i = first; i < last; ++i) {
            const double y = z[i] * inv[i];
            z[i] = y;
            for (std::int64_t k = start[i]; k < start[i + 1]; ++k)
                z[cols[k]] -= u[k] * y;
        }
        // U z = y: each row gathers the values after it.
        for (int i = last - 1; i >= first; --i) {
            double s = z[i];
            for (std::int64_t k = start[i]; k < start[i + 1]; ++k)
                s -= u[k] * z[cols[k]];
            z[i] = s * inv[i];
        }
    }
}

} // namespace zvp
