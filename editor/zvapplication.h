#pragma once
// The editor's application object. It routes Space presses and releases to
// the main window (temporary panning, wherever the focus is), and it keeps
// exceptions from crossing the event loop: one thrown while an event is
// delivered is kept, the event loop is stopped (or, when none runs yet, the
// next one ends as soon as it starts), and main rethrows it after exec()
// returns through rethrowPending().
#include <QApplication>

#include <exception>

class ZvEditorWindow;

class ZVApp : public QApplication {
    Q_OBJECT
public:
    ZVApp(int& argc, char** argv);
    ~ZVApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The toolkit starts some helper threads on first use and, when one
    // cannot be started, waits for it without end: the session bus thread
    // (first used by the accessibility bridge while the window is built) and
    // the global pool's threads (which scale and convert large images).
    // Starts them all now and keeps the pool's, so that no later step has to
    // start one when the photo's buffers have taken the memory.
    static void startHelperThreads();

    // Rethrows the first exception caught during event delivery, if any.
    void rethrowPending();
    bool hasPendingException() const { return static_cast<bool>(pending); }

    ZvEditorWindow* mainWindow = nullptr;  // set by main while the window exists

private:
    std::exception_ptr pending;
};
