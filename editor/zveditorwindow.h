#pragma once
// What the editor's core needs from its main window, and nothing more: the
// engine binding and the trimap model report compute progress to it, and the
// application object hands it the Space key. The main window implements this
// interface; tests implement it with a plain recorder, so the model and the
// binding run without any widget.
class ZvEditorWindow {
public:
    // Shows, advances and (when done reaches total) hides the progress bar.
    virtual void doProgressProc(long done, long total) = 0;
    // The engine is working but has reported no figure for a moment: show
    // that it is busy until the next figure arrives.
    virtual void doProgressWaiting() = 0;
    // Space pressed (true) or released (false); true when the key was consumed.
    // A release also comes, its answer ignored, while an engine run or a
    // modal dialog keeps the key from the window: the key is up all the same.
    virtual bool spaceKey(bool pressed) = 0;

protected:
    ~ZvEditorWindow() = default;
};
