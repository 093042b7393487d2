#pragma once
// Splitting an image axis into overlapping blocks.
//
// Both rules return the number of blocks and leave the block size and the
// step between the starts of neighbouring blocks in *size and *step. The
// last block of an axis is placed flush with the far edge by the frame that
// walks the grid, so it may overlap its neighbour by more than size - step.

// extent n, wanted block b, overlap as a fraction of the block. Block sizes
// are multiples of 16; an extent under 1.5 blocks gives one block of the
// extent rounded up to 16 (reaching past the image), or of INT_MAX for an
// extent past the last multiple of 16 in the int range.
int blockGrid(int n, int b, int* size, int* step, float overlap);

// extent n, wanted block b, overlap in pixels. Sizes and steps are even.
int blockGridEven(int n, int b, int overlap, int* size, int* step);
