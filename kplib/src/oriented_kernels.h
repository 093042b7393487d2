#pragma once
// Oriented quadrature kernel tables: pairs of an even (line) kernel and an
// odd (edge) kernel per orientation, stored row by row, the even kernel of a
// pair first. Pair 0 answers vertical lines and edges; the ridge turns with
// the pair index towards the top-left to bottom-right diagonal (pairs are
// k * 45 degrees apart in the 7x7 table, k * 22.5 degrees in the 9x9 table).
//
// Even kernels are point-symmetric, odd kernels antisymmetric about the centre,
// so correlation and convolution give the same even response and odd responses
// of opposite sign (only the absolute odd response is ever used).
namespace kp {

struct OrientedKernelTable {
    const float* data;  // orientations pairs of 2 * size * size floats
    int size;           // kernel side (7 or 9)
    int anchor;         // centre tap (size / 2)
    int orientations;   // 4 or 8

    const float* even(int pair) const { return data + 2 * pair * size * size; }
    const float* odd(int pair) const { return even(pair) + size * size; }
};

// 4 orientations: the 7x7 table; 8 orientations: the 9x9 table; any other
// count: null.
const OrientedKernelTable* orientedKernelTable(int orientations);

// Correlates both kernels of `pair` with src over the w x h region whose top
// left sample is src (rows `srcStep` bytes apart); the kernels read up to
// `anchor` samples beyond the region on every side. Results go to even / odd.
void orientedResponses(const OrientedKernelTable& table, int pair, const float* src, int srcStep, float* even,
                       int evenStep, float* odd, int oddStep, int w, int h);

}  // namespace kp
