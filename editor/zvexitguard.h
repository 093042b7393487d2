#pragma once
// The host learns how the editor ended only from the status and message in
// the parameter record. A library can end the process on its own: the OpenMP
// runtime calls exit() when it cannot start a thread. While the guard is
// armed, such an exit still writes status 2 and a message into the record
// and then ends the process at once with exit code -1 (nothing else runs:
// the GUI thread may still be working).
#include "zvipc.h"

namespace ZvExitGuard {

// What an unexpected exit reports while no Reason says more.
inline constexpr const char* kUnexpectedExit = "the editor was ended by a library it uses";

// Reports an unexpected exit into record from now on (record may be null:
// nothing is armed then).
void arm(IPCParams* record);
// Reports nothing any more; main's own ways out disarm before they return.
void disarm();

// While one lives, an unexpected exit reports message (a text that outlives
// it) instead of the general one; nested reasons restore the outer one.
class Reason {
public:
    explicit Reason(const char* message);
    ~Reason();
    Reason(const Reason&) = delete;
    Reason& operator=(const Reason&) = delete;

private:
    const char* previous;
};

} // namespace ZvExitGuard
