#pragma once
// Splitting an image axis into overlapping blocks.
//
// Both rules return the number of blocks and leave the block size and the
// step between the starts of neighbouring blocks in *size and *step. The
// last block of an axis is placed flush with the far edge by the frame that
// walks the grid, so it may overlap its neighbour by more than size - step.

// Both take any int for every argument and form nothing outside the int
// range. What a frame cannot walk (an extent of 0 or less, a step below 1, a
// block larger than the buffers it can have) is for the frame to refuse.

// extent n, wanted block b, overlap as a fraction of the block. Block sizes
// are multiples of 16; an extent under 1.5 blocks gives one block of the
// extent rounded up to 16 (reaching past the image), or of INT_MAX for an
// extent past the last multiple of 16 in the int range. An extent of 0 or
// less is under 1.5 blocks: one block of roundUp16(n) (0 for 0). A wanted
// block below 1 counts as 1, the smallest wish, whose blocks are 16 pixels.
int blockGrid(int n, int b, int* size, int* step, float overlap);

// extent n, wanted block b, overlap in pixels. Sizes and steps are even.
// A wanted block of 0 or less with an overlap of 0 or more is no wider than
// the overlap, as a block that leaves no room to advance: on an extent of 1
// or more it gives one block stepping n + overlap (held at INT_MAX), its size
// the even cover of step + overlap.
int blockGridEven(int n, int b, int overlap, int* size, int* step);

// The next block start along an axis walked from `start`: one step on while
// the block after it still fits in the extent, else flush with the far edge
// (never below 0). The far end of the block after the step is formed in 64
// bits: on an extent within a block and a step of INT_MAX it leaves the int
// range.
int nextBlockStart(int start, int block, int step, int extent);
