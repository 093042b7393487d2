#pragma once
// Process-wide set-up the engine library performs when it is loaded, and the
// engine's trace hooks (which accept their arguments and do nothing).

// Runs the load-time steps on the calling thread: flush-to-zero and
// denormals-are-zero for its SSE unit (where the processor has them), a
// cleared progress state, runtime warnings of the OpenMP runtime off (where
// the runtime offers that setting), traceSetup(0), and last, under an
// address-space limit only, one malloc arena for the process
// (zvp::limitArenasUnderAddressSpaceLimit).
void engineLoadInit();

// Trace hooks: always 0, no effect.
int traceSetup(int level);
int debugTrace(const char* label, int value);

// Processors the system reports: the count when it lies in 0..32, otherwise
// (including a failed query) 1.
int getCpuCount();
