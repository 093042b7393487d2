// The application object: Space goes to the main window, and an exception
// thrown while an event is delivered stops every running event loop and comes
// back out of rethrowPending. Each scenario needs its own application object,
// so the test runs this program again with ZV_APP_SCENARIO set; the scenario
// runs before main and reports through its exit code.
#include "zvapplication.h"
#include "zveditorwindow.h"
#include "zvenginerun.h"

#include <QDialog>
#include <QImage>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

namespace {

struct SpaceRecorder : ZvEditorWindow {
    bool consume = true;
    int presses = 0, releases = 0;
    void doProgressProc(long, long) override {}
    void doProgressWaiting() override {}
    bool spaceKey(bool pressed) override
    {
        (pressed ? presses : releases)++;
        return consume;
    }
};

struct KeyCounter : QWidget {
    int keys = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            ++keys;
        return QWidget::event(e);
    }
};

// 0 when every check held, else the number of the first that failed.
int spaceScenario(ZVApp& app)
{
    KeyCounter widget;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));

    QCoreApplication::sendEvent(&widget, &press);  // no main window: normal path
    if (widget.keys != 1)
        return 1;
    SpaceRecorder window;
    app.mainWindow = &window;
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
    if (window.presses != 1 || window.releases != 1 || widget.keys != 1)
        return 2;
    QCoreApplication::sendEvent(&widget, &other);
    if (window.presses != 1 || widget.keys != 2)
        return 3;
    window.consume = false;  // a false answer lets the event through
    QCoreApplication::sendEvent(&widget, &press);
    if (window.presses != 2 || widget.keys != 3)
        return 4;
    window.consume = true;  // a modal dialog keeps its Space...
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    QCoreApplication::sendEvent(&widget, &press);
    if (window.presses != 2 || widget.keys != 4)
        return 5;
    QCoreApplication::sendEvent(&widget, &release);  // ...but the window learns of a release
    dialog.hide();
    if (window.releases != 2 || widget.keys != 5)
        return 6;

    // During an engine run Space is discarded like all input, but a release
    // still reaches the window; one that auto-repeat sends while the key is
    // held does not.
    QKeyEvent repeatedRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    std::atomic<bool> sent{false};
    QTimer::singleShot(0, [&] {
        QCoreApplication::sendEvent(&widget, &repeatedRelease);
        QCoreApplication::sendEvent(&widget, &press);
        QCoreApplication::sendEvent(&widget, &release);
        sent = true;
    });
    ZvEngineRun::call(
        [&] {
            while (!sent)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 0;
        },
        nullptr);
    if (window.presses != 2 || window.releases != 3 || widget.keys != 5)
        return 7;
    app.mainWindow = nullptr;
    return 0;
}

// Throws from a timer inside a nested loop: both loops end, the later timer
// never fires, and the first exception comes back out.
int throwScenario(ZVApp& app, bool text)
{
    bool lateTimerRan = false;
    QTimer::singleShot(0, [&] {
        QEventLoop nested;
        QTimer::singleShot(0, [&] {
            if (text)
                throw "thrown text";
            throw 1234;
        });
        QTimer::singleShot(0, [] { throw 99; });  // a second one is not kept
        nested.exec();
    });
    QTimer::singleShot(300, [&] { lateTimerRan = true; });
    QTimer::singleShot(2000, [] { std::_Exit(20); });  // the loop did not stop
    app.exec();
    if (lateTimerRan)
        return 21;
    if (!app.hasPendingException())
        return 22;
    try {
        app.rethrowPending();
    } catch (const char* thrown) {
        return text && std::strcmp(thrown, "thrown text") == 0 ? 0 : 23;
    } catch (int code) {
        return !text && code == 1234 ? 0 : 24;
    }
    return 25;
}

// Throws while an event is sent before any loop runs: the loop that starts
// next ends at once with the exception kept, and a loop run after it has been
// taken (the error report's box) is not cut short.
int throwBeforeLoopScenario(ZVApp& app)
{
    struct Thrower : QObject {
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User)
                throw 77;
            return QObject::event(e);
        }
    } thrower;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QTimer::singleShot(2000, [] { std::_Exit(20); });  // the loop did not stop
    app.exec();
    if (!app.hasPendingException())
        return 22;
    try {
        app.rethrowPending();
        return 25;
    } catch (int code) {
        if (code != 77)
            return 24;
    }
    bool laterLoopRan = false;
    QEventLoop later;
    QTimer::singleShot(100, [&] {
        laterLoopRan = true;
        later.quit();
    });
    later.exec();
    return laterLoopRan ? 0 : 26;
}

int threadCount()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

// Once the helper threads are started, scaling a large image (which the
// toolkit spreads over its pool) starts no thread.
int helperThreadsScenario()
{
    ZVApp::startHelperThreads();
    const int before = threadCount();
    QImage large(3000, 2000, QImage::Format_ARGB32);
    large.fill(0xFF336699u);
    const QImage small = large.scaled(700, 500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (small.isNull())
        return 1;
    return threadCount() == before ? 0 : 2;
}

const bool kScenarioRan = [] {
    const char* scenario = std::getenv("ZV_APP_SCENARIO");
    if (scenario == nullptr)
        return false;
    static int argc = 1;
    static char name[] = "zvapp-scenario";
    static char* argv[] = {name, nullptr};
    ZVApp app(argc, argv);
    const std::string which = scenario;
    int result = which == "space" ? spaceScenario(app)
                 : which == "throw-int" ? throwScenario(app, false)
                 : which == "throw-text" ? throwScenario(app, true)
                 : which == "throw-before-loop" ? throwBeforeLoopScenario(app)
                 : which == "helper-threads" ? helperThreadsScenario()
                 : 30;
    std::_Exit(result);
    return true;
}();

int runScenario(const char* scenario)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_APP_SCENARIO"), QString::fromLatin1(scenario));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("/proc/self/exe"), {});
    if (!child.waitForFinished(20000))
        return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

TEST(Application, SpaceGoesToTheMainWindowWhileThereIsOne)
{
    EXPECT_EQ(runScenario("space"), 0);
}

TEST(Application, HelperThreadsStartedEarlyLeaveNoneToStartLater)
{
    EXPECT_EQ(runScenario("helper-threads"), 0);
}

TEST(Application, ExceptionsStopTheLoopAndComeBackAfterExec)
{
    EXPECT_EQ(runScenario("throw-int"), 0);
    EXPECT_EQ(runScenario("throw-text"), 0);
    EXPECT_EQ(runScenario("throw-before-loop"), 0);
}

} // namespace
