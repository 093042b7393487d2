// Engine library start-up and the two set-up exports.
#include "kpdll/src/zvexport.h"
#include "zvutils/zvlibsetup.h"

namespace {

// Runs once when the library is loaded, on the loading thread, before any
// export can be called.
struct EngineLoad {
    EngineLoad() { engineLoadInit(); }
};
const EngineLoad gEngineLoad;

} // namespace

ZV_EXPORT int zvSetupLib(int n)
{
    if (n >= 0)
        traceSetup(n);
    return 0;
}

ZV_EXPORT int setDebugTrace(int level)
{
    return traceSetup(level);
}
