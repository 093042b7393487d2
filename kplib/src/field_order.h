#pragma once
// Decides from four consecutive frames whether the video is interlaced and
// which field of a frame comes first in time. Each frame is turned grey and
// smoothed field by field; for each pair of consecutive frames the rows of one
// field are compared with the same field of the next frame and with the rows
// interpolated from the frame's other field. In interlaced video the field
// that lies later in time matches the next frame's interpolation better.
//
// Frames use the window pixel format (four bytes a pixel, bytes 0, 1, 2 =
// R, G, B); rows `stride` bytes apart.

namespace kp {

enum FieldOrder {
    kFieldOrderProgressive = 1,  // also: frames too small to tell
    kFieldOrderOddFirst = 2,
    kFieldOrderEvenFirst = 3,
};

// Frames below 500 x 400 count as progressive without being read. Returns 1,
// 2 or 3 (FieldOrder), or -1 when count < 4 or the grey planes cannot be
// allocated (always so beyond INT_MAX / 2 columns). The frame-window
// pipeline passes threshold 0.015.
int detectFieldOrder(const unsigned char* const* frames, int count, int stride, int width, int height,
                     double threshold);

// The six measures of one pair of grey planes a (earlier) and b (later), both
// width x height with the row stride `rowStride` (height >= 16, width >= 16):
// for the even field E and the odd field O, out[0] = |E_a - I|, out[1] =
// |E_b - I|, out[2] = |E_b - E_a| with I the even rows interpolated from a's
// odd field, and out[3..5] the same for the odd field; L2 norms over the inner
// (width - 16) x (height / 2 - 8) field pixels. Returns 1.
int measureFieldPair(const unsigned char* a, const unsigned char* b, int rowStride, int width, int height,
                     double* out);

}  // namespace kp
