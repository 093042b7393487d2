#pragma once
// Process-wide progress reporting and the engine's memory budget.
//
// Progress: one counter for the whole library. Long computations advance it
// from any thread with progressKick(); the counter never reports its total --
// an advance that would reach it falls back to half the total. Counting and
// the caller's callback run together inside the engine's unnamed OpenMP
// critical section, so callbacks never overlap. A callback must not call back
// into the progress routines (it would wait on the same lock).
//
// Memory budget: the machine's usable memory in units of 1250 bytes. Callers
// compare budget * 1000 with byte estimates; use memoryBudgetBytes() or a
// 64-bit product for that, an int product overflows on large machines.
#include <cstdint>

#include "zvutils/zvimg.h"

// The engine's progress callback: (done, total, user) -> int. Its result is
// handed back to the kicker but nothing stops on it.
typedef int (*ProgressCallback)(int done, int total, void* user);

// Stores callback, user, total and step; counter = 0. Returns 1.
int progressInit(ProgressCallback callback, void* user, int total, int step);
// New total and step, counter kept. Returns the counter before the call.
int progressRearm(int total, int step);
// Advances by one step and reports. Returns the callback's result, or 1 when
// no callback is made (callback or user null). Safe inside parallel regions.
int progressKick();
// Work spread over OpenMP threads reports on the thread that runs the export:
// while a ProgressDeferral lives on a thread, that thread's kicks are only
// counted, and progressFlushDeferred() (called by the export's thread after
// the parallel work) makes one real kick per counted one, in the same order
// of counter values a serial run would report.
class ProgressDeferral {
public:
    ProgressDeferral();
    ~ProgressDeferral();
    ProgressDeferral(const ProgressDeferral&) = delete;
    ProgressDeferral& operator=(const ProgressDeferral&) = delete;

private:
    bool previous_;
};
// Reports the kicks counted under deferrals. Returns how many it reported.
int progressFlushDeferred();
// Callback, user, total, counter and step back to zero; done at library load.
void progressClear();

// Budget for the memory this process may use (the lowest of the physical
// memory, the container's limit and the room left under the address-space
// limit), within 400,000..2,320,000.
int getMemoryBudget();
// The budget for a given physical memory size (the rule getMemoryBudget uses).
int memoryBudgetFor(std::uint64_t physicalBytes);
// getMemoryBudget() * 1000 as a 64-bit byte count.
std::int64_t memoryBudgetBytes();
// Writes the clamped usable memory in bytes to both outputs. Returns 1.
int getMemorySize(double* bytes, double* bytesAgain);

// Zero pixels of a 0/255 mask's region: roiWidth*roiHeight - sum/255,
// truncated (other byte values count fractionally).
int countZeroPixels(const GIMG<unsigned char>* mask);
