#include "zvapplication.h"

#include "zveditorwindow.h"

#include <QKeyEvent>

ZVApp::ZVApp(int& argc, char** argv) : QApplication(argc, argv) {}

ZVApp::~ZVApp() = default;

bool ZVApp::notify(QObject* receiver, QEvent* event)
{
    try {
        if (mainWindow && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            if (mainWindow->spaceKey(event->type() == QEvent::KeyPress))
                return true;
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Nothing may unwind through the event loop: keep the first
        // exception, stop every running loop and let main rethrow it.
        if (!pending)
            pending = std::current_exception();
        exit(-1);
        return true;
    }
}

void ZVApp::rethrowPending()
{
    if (pending) {
        std::exception_ptr toThrow = pending;
        pending = nullptr;
        std::rethrow_exception(toThrow);
    }
}
