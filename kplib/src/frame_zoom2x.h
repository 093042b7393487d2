#pragma once
// CFrame2XP<T>: a frame whose content is the centre of a seven-frame window
// zoomed 2x. computeFrame zooms the luma tile by tile on all threads (the
// multi-frame 2x tile adapter), repeats the last row and column, optionally
// enhances the edges of the whole 2x luma, and zooms Cb and Cr by a temporal
// median of the centre's neighbours followed by half-pixel means.
//
// The builder sizes the own planes: luma (and chroma when processChroma)
// 2W x 2H for W x H sources. Sources are CFrameP<T> frames; entry 3 is the
// centre; a negative position marks a missing source.
//
// Results: 0 (computed, or centre missing: the frame becomes invalid, planes
// untouched); kZoomWindowCount for a window that is not seven frames;
// kZoomChromaMode for an unknown chroma mode (the luma is finished then);
// kFrameBadSetup, before any work, for a null callback or settings, a
// source or own plane that is missing or of the wrong size (with chroma on,
// the chroma planes the computation reads and writes as well); otherwise the
// callback's first non-zero answer (the luma then partly computed).
#include <cstdint>

#include "kplib/src/frame_tile_loop.h"
#include "kplib/src/planar_frame.h"

namespace kp {

struct ZoomSettings {
    float strength = 1.0f;        // detail strength of phases 10, 01, 11
    float centreStrength = 1.0f;  // of phase 00
    float balance = 0.5f;         // temporal against spatial candidates
    float sharpen = 1.0f;         // unsharp gain of the kernel's input (above 1.05)
    float edgeGain = 1.0f;        // edge enhancement of the 2x luma (above 1.05)
    int slots = 4;                // candidate slots, spatial and temporal (1..6)
    int chromaMode = 0;           // 0 centre, 1 median of 3 frames, 2 median of 5
};

template <class T>
class CFrame2XP : public CFrameP<T> {
public:
    int computeFrame() override;

    bool processChroma = false;
    const ZoomSettings* settings = nullptr;
    FrameCallback callback = nullptr;
    void* user = nullptr;
};

extern template class CFrame2XP<std::uint8_t>;
extern template class CFrame2XP<short>;

}  // namespace kp
