#pragma once
// The matting Laplacian of a region, assembled straight into compressed sparse
// rows: every variable pixel owns one row holding its diagonal and the (up to
// twelve) neighbours after it in raster order that share a 3x3 window with it.
// Rows are computed independently, each in a fixed order, so the matrix is the
// same bit for bit whatever the number of threads.
#include <cstdint>
#include <vector>

namespace zvmatting {

// 3x3 minimum of a w x h byte map with its edges replicated (in and out may
// not alias). After one pass a pixel is nonzero only when its whole
// neighbourhood was.
void erode3x3Replicate(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h);

// The colour planes of a region: red, green, blue sharing one row step.
struct PlaneSet {
    const uint8_t* plane[3];
    int step;
};

// Symmetric system (L + diag(c)) x = c t / 255 over the variables, upper
// triangle, one-based CSR (the diagonal first in every row).
struct MattingSystem {
    int n = 0;                    // variables
    std::vector<int> rowStart;    // n + 1 one-based row starts
    std::vector<int> cols;        // one-based column numbers
    std::vector<double> values;   // matrix entries
    std::vector<double> rhs;      // c * t / 255 per variable
};

// Builds the system for a w x h region (w, h >= 3).
//   windowMap : constraint map eroded once; a window takes part when the byte at
//               its centre is 0.
//   varMap    : constraint map eroded twice; pixels with byte 0 are the
//               variables, numbered in raster order.
//   weights, targets: constraint byte and alpha byte per pixel (one-byte maps).
//   varIndex  : receives, for each variable pixel, its variable number
//               (size w * h; other entries untouched).
//   epsilon   : regularisation of the window colour covariance.
// Returns the number of participating windows (0: nothing built).
long long buildMattingSystem(const PlaneSet& planes, int w, int h,
                             const uint8_t* windowMap, int windowStep,
                             const uint8_t* varMap, int varStep,
                             const uint8_t* weights, int weightStep,
                             const uint8_t* targets, int targetStep,
                             double epsilon, std::vector<int>& varIndex,
                             MattingSystem& out);

// Number of participating windows (centre byte 0, centre not on the frame).
long long countMattingWindows(const uint8_t* windowMap, int windowStep, int w, int h);

}  // namespace zvmatting
