#include "zvenginerun.h"

#include "zveditorwindow.h"
#include "zvexitguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The running call's progress context, on the GUI thread; null when none.
std::atomic<QObject*> gRelay{nullptr};
std::atomic<long long> gLastFigureMs{0};

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Swallows user input for every object of the application while installed.
class InputDiscarder : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isUserInput(event->type()))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The thread every engine run works on, for the whole process. The OpenMP
// runtime keeps one team of threads per thread that opens parallel regions:
// one long-lived engine thread keeps its team from run to run, where a new
// thread per run would start a new team inside each compute.
class EngineThread {
public:
    EngineThread() : thread([this] { serve(); }) {}
    ~EngineThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        // At exit from within a job (a library ending the process) the
        // thread cannot wait for itself.
        if (std::this_thread::get_id() == thread.get_id())
            thread.detach();
        else
            thread.join();
    }

    // Runs job on the engine thread; returns at once.
    void post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            next = std::move(job);
        }
        wake.notify_one();
    }

private:
    void serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || next; });
                if (!next)
                    return;
                job = std::move(next);
                next = nullptr;
            }
            job();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> next;
    bool stopping = false;
    std::thread thread;  // last: starts once the rest is ready
};

std::mutex gEngineThreadMutex;
std::unique_ptr<EngineThread> gEngineThread;

// The engine thread, started on first use; null when no thread can be had.
EngineThread* engineThread()
{
    std::lock_guard<std::mutex> lock(gEngineThreadMutex);
    if (!gEngineThread) {
        try {
            gEngineThread = std::make_unique<EngineThread>();
        } catch (const std::system_error&) {
            return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return gEngineThread.get();
}

// Opens one parallel region of the default size on the calling thread, so
// that its OpenMP team exists from now on.
int startTeam()
{
    std::atomic<int> members{0};
#pragma omp parallel
    members.fetch_add(1, std::memory_order_relaxed);
    return members.load();
}

// The end of one job on the engine thread, for the thread that waits for it.
class Completion {
public:
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        finished.notify_one();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [this] { return done; });
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

} // namespace

namespace ZvEngineRun {

bool active()
{
    return gRelay.load() != nullptr;
}

void postProgress(ZvEditorWindow* window, int done, int total)
{
    if (!window)
        return;
    if (QObject* relay = gRelay.load()) {
        gLastFigureMs = nowMs();
        // Dropped with the relay should the run end before it is delivered.
        QMetaObject::invokeMethod(
            relay, [window, done, total] { window->doProgressProc(done, total); }, Qt::QueuedConnection);
    } else if (onGuiThread()) {
        window->doProgressProc(done, total);
    }
}

bool prepare()
{
    ZvExitGuard::Reason reason(kNoMemoryForThreads);
    EngineThread* engine = engineThread();
    if (!engine)
        return false;
    startTeam();
    Completion completion;
    engine->post([&completion] {
        startTeam();
        completion.signal();
    });
    completion.wait();
    return true;
}

int call(const std::function<int()>& work, ZvEditorWindow* window)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!onGuiThread() || active())
        return work();
    EngineThread* engine = engineThread();
    if (!engine)
        throw kNoMemoryForThreads;
    ZvExitGuard::Reason reason(kNoMemoryForCompute);

    QObject relay;
    InputDiscarder discarder;
    app->installEventFilter(&discarder);
    gLastFigureMs = nowMs();
    gRelay = &relay;

    QEventLoop loop;
    QTimer quiet;
    quiet.setInterval(kQuietMs / 3);
    QObject::connect(&quiet, &QTimer::timeout, &relay, [window] {
        if (window && nowMs() - gLastFigureMs.load() >= kQuietMs)
            window->doProgressWaiting();
    });
    quiet.start();

    int result = 0;
    std::exception_ptr thrown;
    Completion completion;
    engine->post([&] {
        try {
            result = work();
        } catch (...) {
            thrown = std::current_exception();
        }
        // Posted after every progress figure, so those are shown first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        completion.signal();
    });
    loop.exec();
    // The loop also ends early when the application is told to quit; the
    // engine writes into the caller's buffers, so wait for it in any case.
    completion.wait();

    quiet.stop();
    gRelay = nullptr;
    app->removeEventFilter(&discarder);
    if (thrown)
        std::rethrow_exception(thrown);
    return result;
}

} // namespace ZvEngineRun
