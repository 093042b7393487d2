#pragma once
// Film grain for frame-window output images (four bytes a pixel, bytes 0, 1,
// 2 = R, G, B, byte 3 not colour and never touched; rows `stride` bytes apart).

namespace kp {

// Largest grain standard deviation; larger levels are capped to it.
constexpr int kMaxGrainLevel = 25;

// Adds zero-mean Gaussian noise of standard deviation min(level, 25) to bytes
// 0, 1 and 2 of every pixel; a level of 0 or below adds none. Each byte gets
// its own deviate times the level, truncated toward zero, and the sum is
// saturated to 0 .. 255.
//
// The deviates come from std::mt19937 seeded with 1234 at every call, drawn
// through std::normal_distribution<double> in row order, pixel order, then
// byte 0, 1, 2: images of the same size always receive the same pattern. The
// stream is one sequence, so this loop runs on the calling thread.
void addFrameGrain(unsigned char* image, int stride, int width, int height, int level);

}  // namespace kp
