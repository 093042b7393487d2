#pragma once
// Whole-frame front ends of the YCbCr deinterlacers over packed RGB frames
// (three bytes a pixel, rows of exactly 3 x width bytes): the nine fields of
// a window of five frames (field model in field_model.h) are cut out and
// converted to YCbCr, the kernel computes the current field's rows E and the
// missing lines L, and both are written back into the centre frame (frame 2)
// in place, converted to RGB (or as YCbCr values when the diagnostic output
// is asked for).
//
//   deinterlaceFrameRGB_Fuse9: sr_DIFuse9FieldYCbCr with slots, sigma, gain,
//     chroma weight, balance, smoothing[2] and diagnostic as given;
//   deinterlaceFrameRGB_DI9: sr_DI9YFieldYCbCr with field sigma, line sigma,
//     self weight 1.0 and spatial weight 0.05; mode 1 is the diagnostic
//     output.
//
// Every frame row below the height that a field pair reaches is written:
// current rows from E, the row under each from L. E and L start as copies of
// the current field, so samples a kernel leaves alone carry the current
// field; a field row that would lie below the frame repeats the field's last
// row. Rows no pair reaches (row 0 when the current field is odd) keep their
// pixels. All five frames must exist (a null one is refused: 0, nothing
// written); otherwise 1. Work data is allocated per call (MemoryException on
// failure, the frame untouched). The centre frame must not be shared with a
// concurrent call.
#include <cstdint>

namespace kp {

int deinterlaceFrameRGB_Fuse9(std::uint8_t* const* frames, int width, int height, int currentIsEven,
                              int topFieldFirst, int slots, const float smoothing[2], int diagnostic, float sigma,
                              float gain, float chromaWeight, float balance);
int deinterlaceFrameRGB_DI9(std::uint8_t* const* frames, int width, int height, int currentIsEven, int topFieldFirst,
                            int mode, int slots, float lineSigma, float fieldSigma);

}  // namespace kp
