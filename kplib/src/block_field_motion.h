#pragma once
// Block-matching motion of 8-bit luma frames: per 16 x 16 block the
// displacement into a reference frame with the least sum of absolute
// differences (SAD), to half-sample precision, from a predicted vector.
//
// cur addresses the block's top-left sample, ref the reference sample of
// displacement (0, 0); both use `step` bytes between rows. Displacements
// run over xmin..xmax, ymin..ymax inclusive; half-sample vectors are in
// half-sample units (2x + hx, 2y + hy, hx, hy in {-1, 0, 1}). Half-sample
// references are (a + b + 1) / 2 of two samples and (a + b + c + d + 2) / 4
// of four (integer division); position x - 1/2 is x - 1 + 1/2. A SAD at or
// below `threshold` ends a search at once; equal SADs never replace the
// best. The caller keeps every block a search can reach, half-sample
// neighbours included, inside the reference.
//
// The visited map (diamond search) holds one int per integer displacement,
// row-major over the range, -1 for "not yet known".
#include <cstdint>

namespace kp {

// SAD of the 16 x 16 block at cur against ref displaced by (x, y).
int blockSad16_8u(const std::uint8_t* cur, const std::uint8_t* ref, int step, int x, int y);

// Exhaustive search from (*x, *y): the start is kept when its SAD is at or
// below the threshold; otherwise every displacement in row-major order.
void searchFullBlock_8u(const std::uint8_t* cur, const std::uint8_t* ref, int step, int xmin, int xmax, int ymin,
                        int ymax, int* x, int* y, int* sad, int threshold);
// Large diamond walk (eight steps, repeated while it improves), then one
// small diamond (four steps); never evaluates a displacement twice.
void searchDiamondBlock_8u(const std::uint8_t* cur, const std::uint8_t* ref, int step, int xmin, int xmax, int ymin,
                           int ymax, int* x, int* y, int* sad, int* map, int threshold);
// The eight half-sample positions around (x, y), whose SAD *sad holds;
// vec[0], vec[1] receive the best half-sample vector, *sad its SAD.
void refineHalfPelBlock_8u(const std::uint8_t* cur, const std::uint8_t* ref, int step, int xmin, int xmax, int ymin,
                           int ymax, int x, int y, int* sad, short* vec, int threshold);
// Combined search: start at vec / 2 (rounded down; (0, 0) when outside the
// range), exhaustive (searchMode 0) or diamond, then (subPelMode != 1) the
// three-point half-sample decision (diamond) or the eight-point refinement.
void searchBlock_8u(const std::uint8_t* cur, const std::uint8_t* ref, int step, int xmin, int xmax, int ymin,
                    int ymax, int* sad, short* vec, int searchMode, int subPelMode, int* map, int threshold);

// Over blocksX x blocksY blocks from (x0, y0): vx[k], vy[k] (k = row *
// blocksX + column) hold the predicted half-sample vector on entry and the
// found vector minus that prediction on return. Range +-rangeX, +-rangeY;
// mode 1 diamond with the three-point decision, otherwise exhaustive with
// the eight-point refinement. Returns 1; throws the int 406 when the
// diamond's map cannot be allocated, or a range lies beyond +-(2^30 - 1)
// (its span 2 r + 1 is no int), with nothing written then.
int estimateBlockMotion_8u(int* vx, int* vy, const std::uint8_t* ref, const std::uint8_t* cur, int step, int x0,
                           int y0, int blocksX, int blocksY, int rangeX, int rangeY, int mode);

// A rows x cols int matrix, cleared to 0; it owns its array, which a move
// construction hands on; it is never copied or assigned.
class imatrix {
public:
    imatrix(int rows, int cols);
    virtual ~imatrix();
    imatrix(const imatrix&) = delete;
    imatrix& operator=(const imatrix&) = delete;
    imatrix(imatrix&& other) noexcept;

    int* data = nullptr;
    int rows = 0;
    int cols = 0;
};

}  // namespace kp
