#pragma once
// Whole-region statistics of float planes.
#include "zvutils/zvimg.h"

// Largest value of the region (NaN ignored); -infinity for an empty region.
float planeMax(const IMG<float, 1>* image);
