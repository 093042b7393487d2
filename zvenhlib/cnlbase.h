#pragma once
// Engine of the FFT block denoisers: walks an image with square reference
// blocks, measures by FFT correlation the squared distance between each
// reference block and every candidate block of a search window around it
// (summed over one to three match images), and hands the distance map to the
// subclass's block operation, which filters a group of similar blocks and
// adds the filtered blocks into its accumulators.
//
// The walk visits reference blocks in 2 x 2 groups that share one search
// window: group origins advance by one step across and by two steps down, so
// interior block columns are visited twice. Rows are cut into one stripe per
// thread. Each stripe adds into accumulators of its own covering the rows its
// windows reach; after the walk they are added into the subclass's targets in
// stripe order, so a run gives the same result on every call and thread count.
#include <fftw3.h>

#include <vector>

#include "zvutils/zvimg.h"

// Per-stripe scratch the subclass creates; the base fills in the accumulator
// rows before the walk.
struct NLWorkspace {
    virtual ~NLWorkspace() = default;
    int accY0 = 0;                  // first image row of the accumulators
    int accRows = 0;
    int accWidth = 0;               // floats per accumulator row
    std::vector<float*> accPlanes;  // one per target, row y at (y - accY0) * accWidth
    float* accAt(int plane, int x, int y) const
    {
        return accPlanes[static_cast<std::size_t>(plane)] + static_cast<std::ptrdiff_t>(y - accY0) * accWidth + x;
    }
};

class CNLBase {
public:
    CNLBase();
    CNLBase(int blockSize, int fftSize);
    virtual ~CNLBase() noexcept(false);
    CNLBase(const CNLBase&) = delete;
    CNLBase& operator=(const CNLBase&) = delete;

    int blockW, blockH;
    int stepX, stepY;  // callers may change them between runs (at least 1)
    int fftW, fftH;
    int width = 0, height = 0, nImages = 0;

    // The whole block walk over nImages match images of one size. Returns 0;
    // 4 when nImages is outside 1..3, a step is below 1, the window cannot hold
    // a 2 x 2 group of blocks or the images are smaller than the window; 2 when
    // the match images differ in size. Nothing is done on a refusal.
    int proc(GIMG<float>** images, int nImages);

    // Whether an image of w x h can be walked with the current settings.
    bool acceptsSize(int w, int h) const;

protected:
    virtual NLWorkspace* createWorkspace() = 0;
    // Called for every reference block with the distance map: within the
    // nx x ny candidate area, dist(x, y) is the squared distance to the block
    // at (fx + x, fy + y); the map may be overwritten.
    virtual int TFdoABlock(NLWorkspace* ws, int bx, int by, int fx, int fy, GIMG<float>* dist) = 0;
    virtual void freeWorkspace(NLWorkspace* ws) { delete ws; }

    // Images the stripes' accumulator planes are added into after the walk
    // (plane i into accTargets[i], over the image size); set by the subclass.
    std::vector<GIMG<float>*> accTargets;

    int candidatesX() const { return fftW - blockW + 1; }
    int candidatesY() const { return fftH - blockH + 1; }

private:
    struct Stripe;
    void walkStripe(Stripe& s, GIMG<float>** images, int n);

    int fftPadW_;
    fftwf_plan fwdPlan_ = nullptr;
    fftwf_plan invPlan_ = nullptr;
};

// Builds the separable Hamming window of an n x n block.
void makeHammingWindow(GIMG<float>* window);

// Sets dist to 1e20 over rows max(py - ey, 0) .. py + ey and columns
// max(px - ex, 0) .. px + ex, cut to the map.
void suppressAround(GIMG<float>* dist, int px, int py, int ex, int ey);

// Smallest value over the nx x ny area of dist (first in row order on ties).
float findSmallest(const GIMG<float>* dist, int nx, int ny, int* px, int* py);
