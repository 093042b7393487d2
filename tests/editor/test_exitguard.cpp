// A library that ends the process while the editor holds the host's session
// (the OpenMP runtime does when it cannot start a thread) still leaves the
// host status 2 and a message that says what ran out. Each scenario runs in
// a child process (this program again, with ZV_GUARD_SCENARIO set) over a
// parameter channel that the test creates as the host would.
#include "editortestkit.h"
#include "zvenginerun.h"
#include "zvexitguard.h"
#include "zvipc.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::uint8_t kUntouched = 0xFF;

// Runs before main in the child; its exit code tells the parent how it ended
// when the guard did not end it.
const bool kScenarioRan = [] {
    const char* scenario = std::getenv("ZV_GUARD_SCENARIO");
    if (scenario == nullptr)
        return false;
    std::unique_ptr<CZVIPC<IPCParams>> param;
    try {
        param = std::make_unique<CZVIPC<IPCParams>>(kIpcParamName, 0);
    } catch (int) {
        std::_Exit(40);
    }
    static int argc = 1;
    static char name[] = "zvguard-scenario";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ZvExitGuard::arm(param->getDataPtr());
    const std::string which = scenario;
    if (which == "start-teams") {
        // The environment makes every new OpenMP thread ask for an
        // impossible stack, so the runtime cannot start one.
        ZvEngineRun::prepare();
        std::_Exit(41);
    }
    if (which == "during-run") {
        ZvEngineRun::call([]() -> int { std::exit(1); }, nullptr);
        std::_Exit(42);
    }
    if (which == "outside-run")
        std::exit(1);
    if (which == "disarmed") {
        ZvExitGuard::disarm();
        std::exit(3);
    }
    std::_Exit(43);
}();

TEST(ExitGuard, AnExitMainDidNotMakeLeavesTheHostAStatus)
{
    struct Case {
        const char* scenario;
        bool impossibleStacks;
        int exitCode;
        std::uint8_t status;
        const char* message;
    } cases[] = {
        {"start-teams", true, 255, 2, "not enough memory for the compute's threads"},
        {"during-run", false, 255, 2, "not enough memory for the compute"},
        {"outside-run", false, 255, 2, ZvExitGuard::kUnexpectedExit},
        {"disarmed", false, 3, kUntouched, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        CZVIPC<IPCParams> host(kIpcParamName, 1);
        IPCParams& record = *host.getDataPtr();
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        record.status = kUntouched;

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_GUARD_SCENARIO"), QString::fromLatin1(c.scenario));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("OMP_STACKSIZE"));
        env.remove(QStringLiteral("GOMP_STACKSIZE"));
        if (c.impossibleStacks)
            env.insert(QStringLiteral("OMP_STACKSIZE"), QStringLiteral("200000G"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("/proc/self/exe"), {});
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), c.exitCode) << child.readAllStandardError().toStdString();
        EXPECT_EQ(record.status, c.status);
        EXPECT_STREQ(record.message, c.message);
    }
}

} // namespace
