#pragma once
// Fixtures of the computing-frame tests: a window that never moves, and a
// progress callback that counts its calls and stops the work at a chosen one.
#include <cstdint>

#include "kplib/src/frame_graph.h"

namespace kptest {

// A window whose sources are placed by the test itself.
struct FixedWindow : kp::FrameWindow {
    int setPosition(std::int64_t) override { return 0; }
};

// Handed to a frame as its user pointer together with `callback`: counts the
// calls and answers `stopCode` on call number `stopAt` (0: never), 0 (go on)
// otherwise.
struct StopAtCall {
    int calls = 0;
    int stopAt = 0;
    int stopCode = 1;

    explicit StopAtCall(int code) : stopCode(code) {}
    // A frame keeps a pointer to its counter: a copy would count elsewhere.
    StopAtCall(const StopAtCall&) = delete;
    StopAtCall& operator=(const StopAtCall&) = delete;
    static int callback(void* user)
    {
        auto& self = *static_cast<StopAtCall*>(user);
        ++self.calls;
        return self.calls == self.stopAt ? self.stopCode : 0;
    }
    // Wires a frame's callback and user pointer to this counter.
    template <class Frame>
    void attach(Frame& frame)
    {
        frame.callback = &StopAtCall::callback;
        frame.user = this;
    }
};

}  // namespace kptest
