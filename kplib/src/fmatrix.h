#pragma once
// A small matrix of floats, rows x cols, row-major, contents uninitialised
// after construction.
#include <cstdint>

namespace kp {

class fmatrix {
public:
    // Throws MemoryException when the rows * cols floats cannot be had
    // (including a negative count).
    fmatrix(int rows, int cols);
    virtual ~fmatrix();
    fmatrix(const fmatrix&) = delete;
    fmatrix& operator=(const fmatrix&) = delete;

    float* data = nullptr;
    int rows = 0;
    int cols = 0;

    float& operator()(int r, int c) { return data[std::int64_t{r} * cols + c]; }
    float operator()(int r, int c) const { return data[std::int64_t{r} * cols + c]; }
};

}  // namespace kp
