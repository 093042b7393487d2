/*
 * Checks what loading the engine library does to the calling thread's SSE float mode, what its
 * set-up exports return, that load-time initialisation resets the progress state, and how a
 * reported processor count is filtered. The tests that switch the float mode clear its two bits at
 * the end, or it would carry over to later code on the thread.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xmmintrin.h>

#include <optional>

#include "platform/zvp_sysinfo.h"
#include "zvutils/zvlibsetup.h"
#include "zvutils/zvlibutils.h"

namespace {

constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;

int neverCalled(int, int, void* user)
{
    ++*static_cast<int*>(user);
    return 0;
}

} // namespace

TEST(EngineLibrary, LoadSetsFloatModeAndSetUpExportsReturnZero)
{
    // The loading thread gets flush-to-zero and denormals-are-zero.
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
    // Initialisers run when a library is first loaded into the process, so an earlier handle still
    // open would leave both bits clear here.
    void* lib = dlopen(ZV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(_mm_getcsr() & kFlushToZero, kFlushToZero);
    EXPECT_EQ(_mm_getcsr() & kDenormalsAreZero, kDenormalsAreZero);
    // volatile keeps the product from being folded at compile time, where the thread's float mode
    // has no effect.
    volatile float tiny = 1e-39f;  // a denormal reads as zero now
    EXPECT_EQ(tiny * 1.0f, 0.0f);

    using SetupFn = int (*)(int);
    auto setupLib = reinterpret_cast<SetupFn>(dlsym(lib, "zvSetupLib"));
    auto setDebug = reinterpret_cast<SetupFn>(dlsym(lib, "setDebugTrace"));
    ASSERT_NE(setupLib, nullptr);
    ASSERT_NE(setDebug, nullptr);
    for (int n : {-1, 0, 5, 1 << 30}) {
        EXPECT_EQ(setupLib(n), 0) << n;
        EXPECT_EQ(setDebug(n), 0) << n;
    }
    // Internal names stay hidden.
    EXPECT_EQ(dlsym(lib, "_Z14engineLoadInitv"), nullptr);
    EXPECT_EQ(dlsym(lib, "_Z12progressKickv"), nullptr);
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
}

TEST(EngineLibrary, LoadClearsTheProgressState)
{
    int calls = 0;
    progressInit(neverCalled, &calls, 100, 1);
    engineLoadInit();
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(progressRearm(0, 0), 0);
    _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
}

TEST(EngineLibrary, CpuCountKeepsOnlyPlausibleReports)
{
    struct Case { long reported; int expected; };
    // 32 still passes through while 33 becomes 1, as negative reports do; 0 stays 0.
    for (const Case c : {Case{1, 1}, Case{8, 8}, Case{32, 32}, Case{33, 1}, Case{64, 1}, Case{-1, 1},
                         Case{-5, 1}, Case{0, 0}}) {
        zvp::overrideProcessorCount(c.reported);
        EXPECT_EQ(getCpuCount(), c.expected) << c.reported;
    }
    // Drops the override, so the count now depends on the machine and only its sign can be
    // checked.
    zvp::overrideProcessorCount(std::nullopt);
    EXPECT_GE(getCpuCount(), 0);
}
