#pragma once
// Engine calls off the GUI thread. The engine works for seconds (longer
// on large photos) and, while it factorises, reports nothing; run on the GUI
// thread it would freeze the window: nothing repaints, the progress bar
// stands still. So the call runs on a worker thread while the GUI thread
// keeps its event loop going, and the caller still sees a plain, synchronous
// call that returns the engine's result.
//
// While a call runs:
// - windows repaint, timers fire and network replies arrive as usual;
// - keys, clicks and every other user input are discarded: they neither act
//   now nor later, when the result is shown (a user who pressed Esc during
//   a compute must not lose the session's marks afterwards);
// - the engine's progress reaches the window on the GUI thread, in order,
//   through the event loop, and when the engine has reported nothing for a
//   moment the window is told it is still busy.
#include <functional>

class ZvEditorWindow;

namespace ZvEngineRun {

// What the host is told when the OpenMP runtime ends the process because it
// cannot start a thread or get memory (ZvExitGuard): while prepare() starts
// the teams, and during a run.
inline constexpr const char* kNoMemoryForThreads = "not enough memory for the compute's threads";
inline constexpr const char* kNoMemoryForCompute = "not enough memory for the compute";

// Starts the engine thread and the OpenMP teams of the calling thread and of
// the engine thread, so that no run has to start a thread later, when the
// engine's own work has taken the memory. Meant for start-up, while memory
// is plentiful. False when no thread can be started at all.
bool prepare();

// Runs work on the engine thread (one for the whole process, started on
// first use) and returns its result when it has finished. window (may be
// null) receives the progress. Anything work throws is rethrown here, on
// the calling thread; the text kNoMemoryForThreads when no engine thread can
// be started.
// Without an application object, off the GUI thread, or inside another run,
// work runs directly on the caller.
int call(const std::function<int()>& work, ZvEditorWindow* window);

// A run is in progress on the GUI thread: user input is being discarded.
bool active();

// Hands a progress figure to window, from any thread: during a run it is
// posted to the GUI thread; otherwise only a call on the GUI thread is
// shown, at once.
void postProgress(ZvEditorWindow* window, int done, int total);

// Silence after which the window is told that the engine is still busy.
inline constexpr int kQuietMs = 300;

} // namespace ZvEngineRun
