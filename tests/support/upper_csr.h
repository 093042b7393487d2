#pragma once
// Test fixture: a symmetric matrix stored as its upper triangle in one-based
// CSR (diagonal first in every row), the form the sparse solvers take.
#include <vector>

namespace testcsr {

struct Csr {
    int n = 0;
    std::vector<int> ia, ja;
    std::vector<double> a;

    std::vector<float> floats() const { return {a.begin(), a.end()}; }

    // y = A x with the full symmetric matrix.
    std::vector<double> times(const std::vector<double>& x) const
    {
        std::vector<double> y(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
                const int j = ja[k] - 1;
                y[i] += a[k] * x[j];
                if (j != i)
                    y[j] += a[k] * x[i];
            }
        return y;
    }
};

// From a dense symmetric matrix given row by row (upper part read).
inline Csr fromDense(int n, const std::vector<double>& m)
{
    Csr c;
    c.n = n;
    c.ia.push_back(1);
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j)
            if (j == i || m[i * n + j] != 0.0) {
                c.ja.push_back(j + 1);
                c.a.push_back(m[i * n + j]);
            }
        c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
    }
    return c;
}

}  // namespace testcsr
