#pragma once
// Threshold tables of the 3-D DCT denoiser: per pyramid layer (0 finest ..
// 3 low-pass top) an 8x8 table of DCT thresholds, index 8r + c for vertical
// frequency r and horizontal frequency c, at five anchor levels 0, 0.5, 1,
// 1.5 and 2.
//
// Each anchor table is defined by its first row (the thresholds of
// frequencies (0, 0) .. (0, 7)) and by its value at the far corner (7, 7).
// Entry (r, c) is the thresholds' profile evaluated at the radial frequency
// rho = sqrt(r^2 + c^2): piecewise linear through the first row at rho = 0..7
// and on to the corner value at rho = 7 sqrt(2). The tables are thus
// symmetric, equal to their first row along row 0 and column 0, smooth in
// frequency, and they fall with the anchor level wherever their knots do.
//
// Corner values: layers 0 and 3 carry measured ones at anchors 0 and 2. In
// between (and for layers 1 and 2) the corner is the first row's last value
// times a ratio interpolated geometrically: along the anchor level between
// anchors 0 and 2, and along the layer between layers 0 and 3.

namespace dct3d {

inline constexpr int kLayers = 4;
inline constexpr int kAnchors = 5;  // levels 0, 0.5, 1, 1.5, 2

// The anchor table of `layer` at anchor index `anchor` into out[64].
void anchorTable(int layer, int anchor, float* out);

// The working table of `layer` for `level`: anchor 0's table at or below 0
// (and for NaN),
// anchor 2's above 2, else the linear blend of the two anchors around the
// level (lower x (1 - w) + upper x w, w = 2 (level - lower anchor)).
void blendedTable(int layer, float level, float* out);

}  // namespace dct3d
