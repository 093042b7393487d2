#pragma once
// One keep/cut compute request: computes alpha for the COMPUTE pixels of a
// trimap region of the host's image, in place.
//
// The caller's trimap (0 CUT, 255 KEEP, anything else COMPUTE) is written in
// place: after a successful compute every computed value lies in 1..254 and
// every byte that was 0 or 255 before -- and every pixel of the context
// margin -- holds its old value.
//
// Without a margin (or when the region already covers the whole image) the
// work region is the box of the COMPUTE pixels grown by 12, and a request
// with too few marks computes nothing. With a margin, the region grows by it
// on every side the image allows, and the margin pixels are constraints that
// keep their values, so a local compute continues the alpha around it.
//
// Results: 0 done; 1 too few marked pixels, or no known pixel at the working
// level; 3 region too large for the memory budget; kKeepCutBadParams for a
// block that is missing or describes its buffers inconsistently (nothing is
// touched); c - 1000 for a failure with code c inside the engine and -1000 for
// any other failure. After a failure the whole work region of the trimap has
// its values from before the call.

// The engine's progress callback: (done, total, user) -> int.
typedef int (*ProgressCallback)(int done, int total, void* user);

struct KeepCutParams {
    unsigned char* image;   // 32-bit pixels: blue, green, red, unused; only read
    int imageStride;        // bytes per image row
    unsigned char* trimap;  // 8-bit trimap, read and written in place
    int trimapStride;       // bytes per trimap row
    int width;              // image and trimap size
    int height;
    int left;               // region of interest
    int top;
    int roiWidth;
    int roiHeight;
    int margin;             // context margin; 0 or less: find the undecided area
    ProgressCallback progress;
    void* user;
};

inline constexpr int kKeepCutBadParams = -2;

int keepCutToAlpha(KeepCutParams* params, int highQuality);
