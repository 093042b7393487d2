// Runs of the frame-window pipeline (kp::processFrameWindow) for the
// pipeline modes: option parsing shared by them, eight-frame windows cut
// from a PNG sequence, and seconds per stage taken from the progress values
// that close each stage (20 decision, 50 noise, 498 deinterlace, 905 denoise
// or zoom, 950 crop and resize, 1000 finishing and grain).
#pragma once

#include <string>
#include <vector>

#include "bench/frames/frame_sequence.h"
#include "tests/support/pngio.h"

namespace zvbench {

struct WindowSettings {
    int fieldMode = 1;  // 0 detect, 1 progressive, 2 odd-row field first, 3 even-row field first
    int grain = 0;
    // Finishing neutral by default, so that PSNR scores the stages.
    float denoise = 1.0f, sharpen = 0.0f, luma = 0.0f, chroma = 0.0f;
};

// Reads the options the pipeline modes share (--field-order
// detect|progressive|odd|even, --denoise S, --sharpen A, --luma L, --chroma C,
// --grain G) into `settings`; the other arguments go to `positional`. False
// with a message on stderr for an unknown option or a missing value.
bool parseWindowOptions(const std::vector<std::string>& args, WindowSettings& settings,
                        std::vector<std::string>& positional);
const char* fieldModeName(int fieldMode);

// Seconds of one run (or a sum of runs) per stage.
struct StageSeconds {
    double decision = 0, noise = 0, deinterlace = 0, denoise = 0, resize = 0, finish = 0, total = 0;
    void add(const StageSeconds& o);
    // "decision 0.0000 noise ... total" divided by `runs`.
    void print(const char* label, int runs) const;
};

// Frames of a sequence as four-byte pixels (R, G, B, 255).
bool readSequenceRGBA(const std::vector<std::string>& paths, std::vector<zvtest::Image8>& frames);

// The window whose frame i is sequence frame clamp(first + i * direction):
// copies, since the pipeline writes into frames 0 .. 6.
std::vector<zvtest::Image8> cutWindow(const std::vector<zvtest::Image8>& sequence, int first, int direction);

// One processFrameWindow run of WINDOW (eight RGBA frames, rewritten in
// place) into OUT (RGBA, its size chosen by the caller). Returns the
// pipeline's result; fills `seconds`.
int runFrameWindow(std::vector<zvtest::Image8>& window, zvtest::Image8& out, const WindowSettings& settings,
                   StageSeconds& seconds);

// The same window through the same stages (field-order decision, noise
// estimate, deinterlacing, denoise or 2x zoom: 2x when OUT is twice the
// window's size, else the same size) but without crop, finishing and grain,
// to tell what finishing does to a score. OUT must be the window's size or
// twice it. Returns 1, or 0 when a stage failed.
int runStagesUnfinished(std::vector<zvtest::Image8>& window, zvtest::Image8& out, const WindowSettings& settings);

// One scored frame of a pipeline mode: WINDOW through the stages alone when
// `unfinished` scores, then through processFrameWindow into an outW x outH
// image written as OUT_DIR/NAME and scored; its stage seconds go to `sum`.
// Returns the pipeline's result (1 finished); MODE names the mode in messages.
int runScoredWindow(const char* mode, std::vector<zvtest::Image8>& window, int outW, int outH,
                    const WindowSettings& settings, const std::string& outDir, const std::string& name,
                    TruthScore& score, TruthScore& unfinished, StageSeconds& sum);

// RGB copy of an RGBA image (for PNG output and scoring).
zvtest::Image8 rgbOf(const zvtest::Image8& rgba);
// RGBA copy of an RGB image, byte 3 = 255.
zvtest::Image8 rgbaOf(const zvtest::Image8& rgb);

}  // namespace zvbench
