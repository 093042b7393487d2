#include "zvenhlib/cwlsfilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "zvutils/zvsparse.h"

namespace {

constexpr long long kParallelPixels = 1 << 15;

// |d|^p; the integer exponents 0 and 1 are exact without a pow call.
template <class R>
struct GuidePower {
    R p;
    R operator()(R d) const
    {
        const R a = std::fabs(d);
        if (p == R(0))
            return R(1);
        if (p == R(1))
            return a;
        return std::pow(a, p);
    }
};

// Couplings -lambda / (|dg|^p + eps) to the right and down neighbour (0 at the
// last column / row) and the diagonal 1 + lambda sum 1 / (|dg|^p + eps).
template <class R, class Power>
void couplings(const R* guide, int w, int h, R lambda, R eps, Power power, R* right, R* down, R* diag)
{
    const long long n = static_cast<long long>(w) * h;
#pragma omp parallel for schedule(static) if (n >= kParallelPixels)
    for (int y = 0; y < h; ++y) {
        const R* g = guide + static_cast<std::ptrdiff_t>(y) * w;
        R* r = right + static_cast<std::ptrdiff_t>(y) * w;
        R* d = down + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x + 1 < w; ++x)
            r[x] = -lambda / (power(g[x + 1] - g[x]) + eps);
        r[w - 1] = R(0);
        if (y + 1 < h) {
            for (int x = 0; x < w; ++x)
                d[x] = -lambda / (power(g[x + w] - g[x]) + eps);
        } else {
            std::fill(d, d + w, R(0));
        }
    }
    // diag_i = 1 - right_i - down_i - right_{i-1} - down_{i-w}, in that order.
#pragma omp parallel for schedule(static) if (n >= kParallelPixels)
    for (int y = 0; y < h; ++y) {
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const std::ptrdiff_t i = o + x;
            R v = R(1) - right[i] - down[i];
            if (i > 0)
                v -= right[i - 1];
            if (y > 0)
                v -= down[i - w];
            diag[i] = v;
        }
    }
}

// One-based CSR upper triangle: diagonal, right (not in a one-pixel-wide
// image, where i + 1 is also the down neighbour), down.
template <class R>
void assemble(int w, int h, const R* right, const R* down, const R* diag, R* values, int* rowStart, int* cols)
{
    const int n = w * h;
    int next = 1;
    for (int i = 1; i <= n; ++i) {
        rowStart[i - 1] = next;
        values[next - 1] = diag[i - 1];
        cols[next - 1] = i;
        ++next;
        if (i < n && w > 1) {
            values[next - 1] = right[i - 1];
            cols[next - 1] = i + 1;
            ++next;
        }
        if (i + w <= n) {
            values[next - 1] = down[i - 1];
            cols[next - 1] = i + w;
            ++next;
        }
    }
    rowStart[n] = next;
}

// Runs `assign`, which sizes the arrays; when memory runs out on the way,
// every array is freed and kWlsArrays thrown.
template <class Assign, class... Arrays>
void assignOrFree(Assign assign, Arrays&... arrays)
{
    try {
        assign();
    } catch (const std::bad_alloc&) {
        (Arrays().swap(arrays), ...);
        throw zvcode::kWlsArrays;
    }
}

// The system's CSR arrays are indexed with int up to 3n + 1 entries: a
// larger system is refused as the allocation failure it would be, every
// array freed, before anything is sized by it.
template <class... Arrays>
void refuseUnindexable(std::size_t n, Arrays&... arrays)
{
    if (n <= static_cast<std::size_t>(std::numeric_limits<int>::max() / 3))
        return;
    (Arrays().swap(arrays), ...);
    throw zvcode::kWlsArrays;
}

void clampRegion(GIMG<float>* img, int w, int h)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= kParallelPixels)
    for (int y = 0; y < h; ++y) {
        float* r = img->roiRow(y);
        for (int x = 0; x < w; ++x)
            r[x] = std::min(std::max(r[x], 0.0f), 1.0f);
    }
}

} // namespace

void CWLSFilter32f::allocate(int w, int h)
{
    if (w <= 0 || h <= 0 || (w == width && h == height))
        return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    width = height = nPixels = 0;
    refuseUnindexable(n, weightDown_, weightRight_, work_, csrValues_, csrRowStart_, csrColumns_);
    assignOrFree(
        [&] {
            weightDown_.assign(n, 0.0f);
            weightRight_.assign(n, 0.0f);
            work_.assign(n, 0.0f);
            csrValues_.assign(3 * n, 0.0f);
            csrRowStart_.assign(n + 1, 0);
            csrColumns_.assign(3 * n, 0);
        },
        weightDown_, weightRight_, work_, csrValues_, csrRowStart_, csrColumns_);
    width = w;
    height = h;
    nPixels = static_cast<int>(n);
}

int CWLSFilter32f::solve(float* image, int w, int h, float* guide, bool logGuide, float lambda, float alpha)
{
    if (w < 1 || h < 1)
        return 0;  // no system: nothing read or written
    allocate(w, h);
    const int n = w * h;
    if (logGuide) {
        for (int i = 0; i < n; ++i)
            guide[i] = std::log(guide[i] + epsLog);
    }
    // The diagonal is built in work_, which the solver then uses as scratch.
    couplings(guide, w, h, lambda, epsWeight, GuidePower<float>{alpha}, weightRight_.data(), weightDown_.data(),
              work_.data());
    assemble(w, h, weightRight_.data(), weightDown_.data(), work_.data(), csrValues_.data(), csrRowStart_.data(),
             csrColumns_.data());
    // Out of memory leaves the right-hand side, the image, as it was.
    solveSparsePardiso(n, csrValues_.data(), csrRowStart_.data(), csrColumns_.data(), image, work_.data(), 1, 2);
    return 1;
}

void CWLSFilter64f::allocate(int w, int h)
{
    if (w <= 0 || h <= 0 || (w == width && h == height))
        return;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    width = height = nPixels = 0;
    refuseUnindexable(n, rhs_, solution_, guide_, work_, csrValues_, csrRowStart_, csrColumns_);
    assignOrFree(
        [&] {
            rhs_.assign(n, 0.0);
            solution_.assign(n, 0.0);
            guide_.assign(n, 0.0);
            work_.assign(4 * n, 0.0);
            csrValues_.assign(3 * n, 0.0);
            csrRowStart_.assign(n + 1, 0);
            csrColumns_.assign(3 * n, 0);
        },
        rhs_, solution_, guide_, work_, csrValues_, csrRowStart_, csrColumns_);
    width = w;
    height = h;
    nPixels = static_cast<int>(n);
}

int CWLSFilter64f::solve(const double* rhs, double* solution, int w, int h, const double* guide, double lambda,
                         double alpha, int iterations)
{
    if (w < 1 || h < 1)
        return 0;  // no system: nothing read or written
    allocate(w, h);
    const int n = w * h;
    double* right = work_.data();
    double* down = right + n;
    double* diag = right + 2 * static_cast<std::ptrdiff_t>(n);
    // The exponent is the integer part of alpha.
    couplings(guide, w, h, lambda, epsWeight, GuidePower<double>{std::trunc(alpha)}, right, down, diag);
    assemble(w, h, right, down, diag, csrValues_.data(), csrRowStart_.data(), csrColumns_.data());
    lastIterations_ = solveIterativeRci(n, csrValues_.data(), csrRowStart_.data(), csrColumns_.data(), rhs, solution,
                                        1e-5, work_.data(), iterations);
    return 1;
}

int CWLSFilter64f::run(GIMG<float>* source, GIMG<float>* result, GIMG<float>* guide, bool logGuide, int iterations,
                       float lambda, float alpha)
{
    const int w = source->roiWidth;
    const int h = source->roiHeight;
    clampRegion(source, w, h);
    clampRegion(result, result->roiWidth, result->roiHeight);
    clampRegion(guide, guide->roiWidth, guide->roiHeight);
    allocate(w, h);
    if (iterations < 1)
        return 0;
    if (logGuide) {
        const int gw = guide->roiWidth;
        for (int y = 0; y < guide->roiHeight; ++y) {
            float* r = guide->roiRow(y);
            for (int x = 0; x < gw; ++x)
                r[x] = std::log(r[x] * 0.8f + 0.1f);
        }
    }
    for (int y = 0; y < h; ++y) {
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * w;
        const float* s = source->roiRow(y);
        const float* r = result->roiRow(y);
        const float* g = guide->roiRow(y);
        for (int x = 0; x < w; ++x) {
            rhs_[o + x] = s[x];
            solution_[o + x] = r[x];
            guide_[o + x] = g[x];
        }
    }
    solve(rhs_.data(), solution_.data(), w, h, guide_.data(), lambda, alpha, iterations);
    if (lastIterations_ < 0)
        return 1;  // the solver broke down: result keeps its starting content
    for (int y = 0; y < h; ++y) {
        const double* s = solution_.data() + static_cast<std::ptrdiff_t>(y) * w;
        float* r = result->roiRow(y);
        for (int x = 0; x < w; ++x)
            r[x] = std::min(std::max(static_cast<float>(s[x]), 0.0f), 1.0f);
    }
    return 1;
}
