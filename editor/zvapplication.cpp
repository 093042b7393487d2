#include "zvapplication.h"

#include "zveditorwindow.h"
#include "zvenginerun.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

ZVApp::ZVApp(int& argc, char** argv) : QApplication(argc, argv) {}

ZVApp::~ZVApp() = default;

bool ZVApp::notify(QObject* receiver, QEvent* event)
{
    // An exception kept while no loop ran could stop none: the first loop of
    // this thread that delivers an event afterwards ends.
    if (QThread::currentThread() == thread() && pending && thread()->loopLevel() > 0)
        exit(-1);
    try {
        // Space pans the canvas wherever the focus is, but not while a modal
        // dialog is open: there it must still toggle a box or press a button.
        // During an engine run it is user input like any other: discarded.
        // A release there still tells the window that the key is up, without
        // taking the event from the dialog: a pan begun before the run or the
        // dialog ends with the key, not at the next tap of Space. The
        // releases that auto-repeat sends while the key is held do not count.
        if (mainWindow && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            const bool pressed = event->type() == QEvent::KeyPress;
            if (!activeModalWidget() && !ZvEngineRun::active()) {
                if (mainWindow->spaceKey(pressed))
                    return true;
            } else if (!pressed && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                (void)mainWindow->spaceKey(false);
            }
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Nothing may unwind through the event loop: keep the first
        // exception, stop every running loop and let main rethrow it.
        if (!pending)
            pending = std::current_exception();
        exit(-1);
        // Outside any loop, make sure the next one has an event to end on.
        if (QThread::currentThread() == thread() && thread()->loopLevel() == 0)
            postEvent(this, new QEvent(QEvent::User));
        return true;
    }
}

void ZVApp::startHelperThreads()
{
    (void)QAccessible::isActive();
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    // Each task holds its thread until all have started, so that every one
    // gets a thread of its own. A task whose thread never starts outlives
    // this call, hence the static semaphores.
    static QSemaphore started, release;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([] {
            started.release();
            release.acquire();
        });
    (void)started.tryAcquire(threads, 5000);
    release.release(threads);
}

void ZVApp::rethrowPending()
{
    if (pending) {
        std::exception_ptr toThrow = pending;
        pending = nullptr;
        std::rethrow_exception(toThrow);
    }
}
