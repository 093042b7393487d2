/*
 * Advances one progress counter shared by the whole process, derives a bounded memory budget from
 * the platform's figure, and counts a mask's zero pixels from its byte sum. Kicks on a deferring
 * thread go into an atomic tally instead of the callback, and the flush replays that tally through
 * the normal kick path. The budget functions share one clamp, so they agree on the usable amount.
 */
#include "zvutils/zvlibutils.h"

#include <algorithm>
#include <atomic>

#include "platform/zvp_arith.h"
#include "platform/zvp_round.h"
#include "platform/zvp_sysinfo.h"

namespace {

struct ProgressState {
    ProgressCallback callback = nullptr;
    void* user = nullptr;
    int total = 0;
    int counter = 0;
    int step = 0;
};

ProgressState gProgress;
std::atomic<int> gDeferredKicks{0};
thread_local bool tDeferKicks = false;

constexpr double kReservedBytes = 300000000.0;
constexpr double kMinUsableBytes = 500000000.0;
constexpr double kMaxUsableBytes = 2900000000.0;
constexpr double kBudgetUnit = 1250.0;

// For 2,000,000,000 bytes, the reserve leaves 1,700,000,000, which is inside the clamp, and
// memoryBudgetFor then gives 1,360,000.
double usableMemory(std::uint64_t physicalBytes)
{
    // A failed query reports 0 bytes and lands on the smallest budget.
    const double x = static_cast<double>(physicalBytes) - kReservedBytes;
    return std::clamp(x, kMinUsableBytes, kMaxUsableBytes);
}

} // namespace

int progressInit(ProgressCallback callback, void* user, int total, int step)
{
    gProgress.callback = callback;
    gProgress.user = user;
    gProgress.total = total;
    gProgress.step = step;
    gProgress.counter = 0;
    return 1;
}

// A kept counter may already be past the new total: at 80 with a total of 50, the next kick
// reports 25.
int progressRearm(int total, int step)
{
    const int before = gProgress.counter;
    gProgress.total = total;
    gProgress.step = step;
    return before;
}

int progressKick()
{
    if (!gProgress.callback || !gProgress.user)
        return 1;
    if (tDeferKicks) {
        gDeferredKicks.fetch_add(1);
        return 1;
    }
    int result;
#pragma omp critical
    {
        // 64-bit so a counter near INT_MAX wraps to half the total instead of overflowing.
        const std::int64_t next = static_cast<std::int64_t>(gProgress.counter) + gProgress.step;
        // With total 100 and step 30 the reports run 30, 60, 90, then 50, since 120 is not below
        // the total.
        gProgress.counter = next < gProgress.total ? static_cast<int>(next) : gProgress.total / 2;
        result = gProgress.callback(gProgress.counter, gProgress.total, gProgress.user);
    }
    return result;
}

ProgressDeferral::ProgressDeferral() : previous_(tDeferKicks) { tDeferKicks = true; }

// Restoring the saved flag instead of clearing it keeps an outer deferral in force when a nested
// one ends.
ProgressDeferral::~ProgressDeferral() { tDeferKicks = previous_; }

int progressFlushDeferred()
{
    // The exchange reads and zeroes the tally in one step, so a kick counted meanwhile waits for
    // the next flush. The calling thread must hold no deferral, or progressKick would only count
    // these again.
    const int n = gDeferredKicks.exchange(0);
    for (int i = 0; i < n; ++i)
        progressKick();
    return n;
}

void progressClear()
{
    gProgress = ProgressState{};
    gDeferredKicks.store(0);
}

int memoryBudgetFor(std::uint64_t physicalBytes)
{
    return static_cast<int>(usableMemory(physicalBytes) / kBudgetUnit);
}

int getMemoryBudget() { return memoryBudgetFor(zvp::usableMemoryBytes()); }

std::int64_t memoryBudgetBytes() { return static_cast<std::int64_t>(getMemoryBudget()) * 1000; }

int getMemorySize(double* bytes, double* bytesAgain)
{
    const double usable = usableMemory(zvp::usableMemoryBytes());
    *bytes = usable;
    *bytesAgain = usable;
    return 1;
}

int countZeroPixels(const GIMG<unsigned char>* mask)
{
    // Each 255 byte adds one to sum / 255: in a 10x10 mask with 30 set pixels, 7650 / 255 = 30
    // leaves 70 zeros.
    const double sum = zvp::sum8u(mask->roi, mask->step, {mask->roiWidth, mask->roiHeight});
    const double pixels = static_cast<double>(mask->roiWidth) * mask->roiHeight;
    // A mask of more than INT_MAX pixels can hold more zero pixels than an int counts.
    return zvp::truncSaturate<int>(pixels - sum / 255.0);
}
