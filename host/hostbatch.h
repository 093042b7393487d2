#pragma once
#include "hostoptions.h"

// Computes the mask without the editor: the engine's compute over the whole
// image, then the final hardness scaling, exactly as the editor's Compute and
// OK would. Returns the process exit code.
int runBatch(const HostOptions& options);
