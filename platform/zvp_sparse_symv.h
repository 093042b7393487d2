#pragma once
// Products with a symmetric sparse matrix given by its upper triangle in
// one-based compressed sparse rows. The matrix is expanded once into full
// rows, so each product row is an independent, fixed-order sum: products run
// in parallel and give the same bits whatever the number of threads.
#include <cstdint>
#include <vector>

namespace zvp {

class SymmetricSparseMatrix {
public:
    // Returns false for a malformed pattern (row starts not ascending from 1,
    // a column below the diagonal or beyond n). Throws std::bad_alloc when the
    // expansion does not fit in memory.
    bool assign(int n, const double* a, const int* ia, const int* ja);

    // y = A x (x and y of n values, not overlapping).
    void multiply(const double* x, double* y) const;

    // Diagonal entries (0 where the pattern has none).
    const std::vector<double>& diagonal() const { return diagonal_; }
    int size() const { return n_; }

private:
    int n_ = 0;
    std::vector<std::int64_t> rowStart_;   // zero-based, n + 1
    std::vector<int> cols_;                // zero-based, ascending per row
    std::vector<double> values_;
    std::vector<double> diagonal_;
};

} // namespace zvp
