#pragma once
// Cross-fade weights for the overlap of two neighbouring blocks.
//
// w[j] is the weight of the newer block at the j-th overlap pixel counted
// from the older side; the older data gets 1 - w[j]. Overlaps of 1 to 3
// pixels use fixed weights (0.5; 1/3, 2/3; 0.25, 0.5, 0.75). Longer overlaps
// rise from 0 to 1: linearly when `shape` >= 0, else as the normalised
// running sum of a Blackman window with parameter `shape` -- an S-curve whose
// last two weights are both 1.
#include <vector>

std::vector<float> overlapRamp(int length, float shape);

// Shapes that give a proper ramp at every length: finite and above -1 (at
// -1 and below the four-pixel window has no positive weight left).
bool rampShapeUsable(float shape);
