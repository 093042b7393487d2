#pragma once
// Weighted-least-squares edge-preserving smoothing.
//
// The result u minimises |u - f|^2 + lambda sum over neighbour pairs of
// w_pq (u_p - u_q)^2 with w_pq = 1 / (|g_p - g_q|^p + eps), g a guide image:
// smoothing is strong where the guide is flat and falls off across its
// edges. That is the sparse symmetric positive definite system
// (I + lambda L) u = f over the pixel grid with four-neighbour coupling.
//
// Pixels are numbered row by row, i = y width + x. The matrix is kept as its
// upper triangle in one-based CSR (zvutils/zvsparse.h): per row the diagonal,
// the right neighbour (stored even where its coupling is 0 at the end of an
// image row, except in a one-pixel-wide image, where it would repeat the down
// neighbour's column) and the down neighbour.
//
// CWLSFilter32f solves in single precision with the sparse direct solver;
// CWLSFilter64f in double precision with a bounded number of
// Jacobi-preconditioned conjugate-gradient iterations, warm-started from the
// current result. Both keep their arrays between calls of one size. One
// object serves one thread; allocation failure throws 120 with every array
// released (so does a system of more than INT_MAX / 3 pixels, which the
// int CSR indices cannot hold), solver failures throw the solver wrappers'
// codes.
#include <vector>

#include "zvutils/zvimg.h"

namespace zvcode {
inline constexpr int kWlsArrays = 120;   // least-squares solver buffers
} // namespace zvcode

class CWLSFilter32f {
public:
    float epsWeight = 1e-4f;   // added to the powered guide difference
    float epsLog = 1e-4f;      // added to the guide before its logarithm
    int width = 0, height = 0;
    int nPixels = 0;

    // (Re)allocates for width x height; nothing when the size is unchanged or
    // not positive.
    void allocate(int w, int h);
    // Smooths the dense w x h array `image` in place under `guide` (same
    // layout) with exponent alpha. With logGuide the guide array is replaced
    // by ln(guide + epsLog) first (the caller's array changes). Returns 1;
    // the direct solver running out of memory leaves image unchanged. Returns
    // 0, reading and writing nothing, for a width or height below 1.
    int solve(float* image, int w, int h, float* guide, bool logGuide, float lambda, float alpha);

    // The system of the last solve: one-based CSR upper triangle.
    const std::vector<float>& values() const { return csrValues_; }
    const std::vector<int>& rowStarts() const { return csrRowStart_; }
    const std::vector<int>& columns() const { return csrColumns_; }

private:
    std::vector<float> weightDown_, weightRight_, work_, csrValues_;
    std::vector<int> csrRowStart_, csrColumns_;
};

class CWLSFilter64f {
public:
    double epsWeight = static_cast<double>(1e-4f);
    int width = 0, height = 0;
    int nPixels = 0;

    void allocate(int w, int h);
    // Smooths source into result under guide, all three first clamped in
    // place to [0, 1]; the system has the size of source's region, result
    // and guide must be at least that large. The guide exponent is alpha
    // truncated to an integer (below 1: equal weights). With logGuide the
    // guide image becomes ln(0.8 guide + 0.1) in place. Starts the
    // conjugate gradient from result's content, runs at most `iterations`
    // iterations (relative tolerance 1e-5 on squared norms) and writes the
    // last iterate clamped to [0, 1] (kept from the start when the solver
    // breaks down). Returns 1; 0 when iterations < 1 (the
    // clamps done, result otherwise untouched).
    int run(GIMG<float>* source, GIMG<float>* result, GIMG<float>* guide, bool logGuide, int iterations,
            float lambda, float alpha);
    // Builds and solves on dense width x height arrays; solution holds the
    // starting vector and receives the last iterate. Returns 1; 0, reading
    // and writing nothing, for a width or height below 1.
    int solve(const double* rhs, double* solution, int w, int h, const double* guide, double lambda, double alpha,
              int iterations);

    // Conjugate-gradient iterations of the last solve (-1: broke down).
    int lastIterations() const { return lastIterations_; }
    const std::vector<double>& values() const { return csrValues_; }
    const std::vector<int>& rowStarts() const { return csrRowStart_; }
    const std::vector<int>& columns() const { return csrColumns_; }

private:
    std::vector<double> rhs_, solution_, guide_;
    std::vector<double> work_;   // 4n: couplings and diagonal, then the solver's work
    std::vector<double> csrValues_;
    std::vector<int> csrRowStart_, csrColumns_;
    int lastIterations_ = 0;
};
