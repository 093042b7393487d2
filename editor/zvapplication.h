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

    // Rethrows the first exception caught during event delivery, if any.
    void rethrowPending();
    bool hasPendingException() const { return static_cast<bool>(pending); }

    ZvEditorWindow* mainWindow = nullptr;  // set by main while the window exists

private:
    std::exception_ptr pending;
};
