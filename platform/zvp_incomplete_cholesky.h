#pragma once
// Block incomplete Cholesky preconditioner, IC(0): A ~ U^T U with U upper
// triangular on the pattern of A's upper triangle (no fill).
//
// The matrix arrives like every sparse system of the engine: its upper
// triangle in one-based compressed sparse rows, each row starting with its
// diagonal, columns ascending. The rows are cut into consecutive blocks and
// entries that couple two blocks are dropped, so each block is factorised and
// applied on its own and blocks run in parallel. Block boundaries depend only
// on n and the requested block size, never on the thread count, so results
// are the same bits whatever the number of threads.
//
// Matrices that are positive definite but not diagonally dominant can make
// plain IC(0) meet a non-positive pivot. A block that does is factorised
// again from A + s diag(A) with a growing shift s (1e-3, then x4 each time);
// the shift used is reported.
#include <cstdint>
#include <vector>

namespace zvp {

class IncompleteCholesky {
public:
    // Factorises; blockRows is the target rows per block (the last block may
    // be shorter; 0 or n and above: one block). Returns false for a malformed
    // pattern, a diagonal that is not positive, or a block that still breaks
    // down at the largest shift. Throws std::bad_alloc when the factor does
    // not fit in memory.
    bool factorise(int n, const double* a, const int* ia, const int* ja, int blockRows = 0);

    // z = (U^T U)^-1 r (r and z of n values; they may be the same array).
    void apply(const double* r, double* z) const;

    int size() const { return n_; }
    int blocks() const { return (int)blockStart_.size() - 1; }
    // Largest diagonal shift any block needed (0 when none did).
    double shift() const { return shift_; }

private:
    bool factoriseBlock(int b, const double* a, const int* ia, const int* ja);

    int n_ = 0;
    double shift_ = 0.0;
    std::vector<int> blockStart_;          // n + 1 style block bounds, zero-based rows
    std::vector<std::int64_t> rowStart_;   // zero-based, n + 1; off-diagonal entries only
    std::vector<int> cols_;                // zero-based, ascending per row, inside the row's block
    std::vector<double> values_;           // U's off-diagonal entries
    std::vector<double> inverseDiagonal_;  // 1 / U's diagonal
    std::vector<double> blockShift_;
};

} // namespace zvp
