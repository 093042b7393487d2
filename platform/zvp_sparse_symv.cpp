#include "platform/zvp_sparse_symv.h"

namespace zvp {

bool SymmetricSparseMatrix::assign(int n, const double* a, const int* ia, const int* ja)
{
    n_ = 0;
    if (n <= 0 || !a || !ia || !ja || ia[0] != 1)
        return false;
    for (int i = 0; i < n; ++i) {
        if (ia[i + 1] < ia[i])
            return false;
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k)
            if (ja[k] < i + 1 || ja[k] > n)
                return false;
    }

    // Row i of the full matrix: the lower part (entries (j, i) of earlier
    // upper rows j, in ascending j), then row i of the upper triangle.
    std::vector<std::int64_t> count(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            ++count[static_cast<std::size_t>(i)];
            if (ja[k] - 1 != i)
                ++count[static_cast<std::size_t>(ja[k] - 1)];
        }
    rowStart_.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        rowStart_[i + 1] = rowStart_[i] + count[i];
    const std::size_t total = static_cast<std::size_t>(rowStart_[n]);
    cols_.resize(total);
    values_.resize(total);
    diagonal_.assign(static_cast<std::size_t>(n), 0.0);

    // Lower parts first: scanning upper rows j in order appends (j, col) to row
    // col in ascending j.
    std::vector<std::int64_t> fill(rowStart_.begin(), rowStart_.end() - 1);
    for (int j = 0; j < n; ++j)
        for (int k = ia[j] - 1; k < ia[j + 1] - 1; ++k) {
            const int col = ja[k] - 1;
            if (col == j)
                continue;
            const std::int64_t at = fill[col]++;
            cols_[at] = j;
            values_[at] = a[k];
        }
    for (int i = 0; i < n; ++i)
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const std::int64_t at = fill[i]++;
            cols_[at] = ja[k] - 1;
            values_[at] = a[k];
            if (ja[k] - 1 == i)
                diagonal_[i] += a[k];
        }
    n_ = n;
    return true;
}

void SymmetricSparseMatrix::multiply(const double* x, double* y) const
{
    const int n = n_;
    const std::int64_t* start = rowStart_.data();
    const int* cols = cols_.data();
    const double* v = values_.data();
#pragma omp parallel for schedule(static) if (n > 16384)
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::int64_t k = start[i]; k < start[i + 1]; ++k)
            s += v[k] * x[cols[k]];
        y[i] = s;
    }
}

} // namespace zvp
