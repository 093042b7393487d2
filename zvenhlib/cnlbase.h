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
// interior block columns are visited twice. Rows are cut into at most
// min(processors, 4) stripes. Each stripe adds into accumulators of its own
// covering the rows its windows reach (up to the whole image each, hence the
// cap); after the walk they are added into the subclass's targets in stripe
// order, so a run gives the same result on every call and thread count.
//
// Candidate energies come from per-window prefix sums in double precision:
// sums of squares over the whole image in single precision (the ssi images
// that prepareWork and computeSSI maintain for callers that want them) lose
// several hundredths on large bright images.
#include <fftw3.h>

#include <memory>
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
    int fftW, fftH;    // search window; initPlans makes the plans follow it
    int width = 0, height = 0, nImages = 0;
    // Squared-sum integral images S(x, y) = sum of I(u, v)^2 over u <= x,
    // v <= y (single precision), one per match image of the last
    // prepareWork; entries at and beyond nImages are null.
    std::unique_ptr<GIMG<float>> ssi[3];
    // Size the FFT plans were made for, and floats per row of an in-place
    // real FFT buffer ((fftCols & ~1) + 2).
    int fftCols, fftRows, fftPadW;

    // The whole block walk over nImages match images of one size. Returns 0;
    // 4 when nImages is outside 1..3, a block side or a step is below 1, the
    // window cannot hold a 2 x 2 group of blocks, differs from the planned FFT
    // size or the images are smaller than it; 2 when the match images differ
    // in size. Nothing is done on a refusal. Records width, height and
    // nImages of the run; the ssi images below nImages are left as they are,
    // those beyond released.
    int proc(GIMG<float>** images, int nImages);

    // Makes ssi hold n images of w x h: with n equal to nImages missing or
    // wrongly sized ones are (re)created, otherwise all are replaced; sets
    // width, height and nImages. New images are not cleared. Does nothing
    // for n outside 1..3 or a size below 1. Throws 102 (allocation), 103 (a
    // replaced image's guard row damaged).
    void prepareWork(int w, int h, int n);
    // Fills ssi[i] with the squared-sum integral of images[i], i < nImages.
    // Returns 0; 4 without a preceding prepareWork; 2 when an image is null
    // or its size differs from its ssi image (nothing written then).
    int computeSSI(GIMG<float>** images);
    // Makes new plans for the current fftW x fftH and sets fftCols, fftRows
    // and fftPadW; the old plans are released once the new ones exist. Throws
    // 107 when the planning buffer and 106 when a plan cannot be had (the old
    // plans and sizes are kept then); 106 also for a window whose padded
    // buffer holds more floats than an int counts.
    void initPlans();
    // Block size 8, steps 3, window 32, no run recorded; the ssi images are
    // released. The plans and FFT sizes stay: a changed window needs
    // initPlans before the next run.
    void resetDefaults();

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

    fftwf_plan fwdPlan_ = nullptr;
    fftwf_plan invPlan_ = nullptr;
};

// Builds the separable Hamming window of a block: h(x) h(y), each ramp over
// its own side (the window's width, its height).
void makeHammingWindow(GIMG<float>* window);

// Sets dist to 1e20 over rows max(py - ey, 0) .. py + ey and columns
// max(px - ex, 0) .. px + ex, cut to the map.
void suppressAround(GIMG<float>* dist, int px, int py, int ex, int ey);

// Whether `slices` transform slices of rows x cols in-place real FFT rows
// ((cols & ~1) + 2 floats each) are counted by an int: the most a window or
// a block group may hold.
bool nlFloatsFitInt(int rows, int cols, int slices);

// Smallest value over the nx x ny area of dist (first in row order on ties).
float findSmallest(const GIMG<float>* dist, int nx, int ny, int* px, int* py);
