#include "zvexitguard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<IPCParams*> gRecord{nullptr};
std::atomic<const char*> gReason{ZvExitGuard::kUnexpectedExit};

void reportUnexpectedExit()
{
    IPCParams* record = gRecord.exchange(nullptr);
    if (!record)
        return;
    const char* message = gReason.load();
    record->status = 2;
    setIpcMessage(*record, message);
    std::fprintf(stderr, "zarvoparvex: %s\n", message);
    // The other handlers and the static destructors would run while the GUI
    // thread goes on using what they destroy.
    std::_Exit(255);
}

} // namespace

namespace ZvExitGuard {

void arm(IPCParams* record)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(reportUnexpectedExit); });
    gRecord = record;
}

void disarm()
{
    gRecord = nullptr;
}

Reason::Reason(const char* message) : previous(gReason.exchange(message)) {}

Reason::~Reason()
{
    gReason = previous;
}

} // namespace ZvExitGuard
