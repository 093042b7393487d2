#pragma once
// Bounding box of the undecided (COMPUTE) samples of a trimap region.
//
// A sample is KEEP at or above the keep threshold, CUT at or below the cut
// threshold and COMPUTE in between. 16-bit samples compare against the
// thresholds times 128 (255 -> 32640, the 15-bit range of 16-bit host images).
//
// The box is the bounding box of the COMPUTE samples grown by 12 on every side
// and clipped to the region. A box less than 24 rows high counts as empty.

struct MaskBox {
    int left = 0;
    int width = 0;
    int top = 0;
    int height = 0;
};

struct MaskBoxResult {
    MaskBox box;        // all zero when empty
    bool empty = true;
    int keepCount = -1; // KEEP / CUT samples inside the box (at most INT_MAX), -1 when empty or not counted
    int cutCount = -1;
};

// region: first sample; step: bytes between rows; sixteenBit selects 16-bit
// samples. Counting costs a pass over the box and is skipped unless asked for.
MaskBoxResult findMaskBox(bool sixteenBit, const void* region, int step, int width, int height,
                          int keepThreshold, int cutThreshold, bool count);
