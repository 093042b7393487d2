#include "zvenginerun.h"

#include "zveditorwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <exception>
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

int call(const std::function<int()>& work, ZvEditorWindow* window)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!onGuiThread() || active())
        return work();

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
    std::thread worker([&] {
        try {
            result = work();
        } catch (...) {
            thrown = std::current_exception();
        }
        // Posted after every progress figure, so those are shown first.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends early when the application is told to quit; the
    // engine writes into the caller's buffers, so wait for it in any case.
    worker.join();

    quiet.stop();
    gRelay = nullptr;
    app->removeEventFilter(&discarder);
    if (thrown)
        std::rethrow_exception(thrown);
    return result;
}

} // namespace ZvEngineRun
