#pragma once
// MyMainWindow: the editor's one window. It builds the tool column, the
// preview buttons, the canvas with its navigator and the bottom bar, wires
// them to the trimap model, and carries the commands: tools, previews, reset
// fills, undo and redo, compute with the one-time Glimbrush switch-on,
// hardness, brush size, zoom, progress, help, preferences, the update check,
// Space panning, the settings kept between runs, and OK and Cancel, the only
// two ways to end it.
#include "zveditorwindow.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class ImageView;
class NavView;
class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;
class ZvImage;
class ZvImageData;

// What the window needs from the update manager, which lives elsewhere. The
// manager reaches the window back through doProgressProc, cancelClicked and
// runWhenIdle (a modal box of its own must wait until a compute has ended).
class ZvUpdateHooks
{
public:
    virtual ~ZvUpdateHooks() = default;
    // Starts a check: automatic at start, or asked for from the menu.
    virtual void doUpdate(bool automatic) = 0;
    // A download of a newer version is running.
    virtual bool isDownloading() const = 0;
    // Aborts the running download.
    virtual void autoUpd_cancelled() = 0;
};

class MyMainWindow : public QDialog, public ZvEditorWindow
{
    Q_OBJECT
public:
    using UpdateFactory = std::function<ZvUpdateHooks*(MyMainWindow*)>;
    // Installs how windows create their update manager (none when unset).
    static void setUpdateManagerFactory(UpdateFactory factory);

    MyMainWindow(int width, int height, unsigned char* argb, int argbRowBytes, unsigned char* mask,
                 int maskRowBytes);
    ~MyMainWindow() override;

    // Outcome read by main: 0 OK applied, 1 cancelled, -1 anything else.
    int result = -1;

    void doProgressProc(long done, long total) override;
    void doProgressWaiting() override;
    bool spaceKey(bool pressed) override;
    bool doPreProcessing(bool automatic);
    bool isOKToExit();
    void readSettings();
    void writeSettings();
    void updateButtonsEnable();

    // A compute is running (the Compute command or a Glimbrush stroke's local
    // compute): the event loop runs while the engine works on its worker
    // thread. Commands are ignored meanwhile.
    bool isBusy() const { return busyDepth > 0; }
    // Runs fn now, or as soon as the running compute has returned.
    void runWhenIdle(std::function<void()> fn);

    ZvImageData* imageData() const { return model.get(); }
    ZvImage* canvas() const { return canvas_; }
    NavView* navigator() const { return navView; }
    ZvUpdateHooks* updateManager() const { return updater.get(); }

    QToolButton* toolButton(int id) const;
    QToolButton* resetButton(int id) const;
    QToolButton* previewButton(int id) const;

    // Widgets other code and the tests reach by name.
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QToolButton* menuButton = nullptr;
    QToolButton* computeButton = nullptr;
    QToolButton* undoButton = nullptr;
    QToolButton* redoButton = nullptr;
    QCheckBox* glimbrushBox = nullptr;
    QSlider* brushSizeSlider = nullptr;
    QSlider* hardnessSlider = nullptr;
    QLabel* brushSizeLabel = nullptr;
    QLabel* hardnessValueLabel = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomFitButton = nullptr;
    QPushButton* zoom100Button = nullptr;
    QLabel* zoomLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QButtonGroup* toolGroup = nullptr;
    QButtonGroup* resetGroup = nullptr;
    QButtonGroup* previewGroup = nullptr;
    QGroupBox* brushesGroup = nullptr;
    QGroupBox* fillsGroup = nullptr;
    QGroupBox* resetsGroup = nullptr;
    QGroupBox* computeGroup = nullptr;
    QMenu* mainMenu = nullptr;
    QMenu* computeMenu = nullptr;

    // Tool state (see toolButtonClicked).
    int toolMode = 1;
    int savedTool = 2;
    bool editEnabled = true;
    int histStatus = 0;
    bool highQuality = false;

signals:
    void compute(int cmd);
    void requestUndoRedo(int cmd);
    void requestUpdate(QRect& rect);
    void modeChange(QRect& rect, int mode);

public slots:
    void toolButtonClicked(int id);
    void previewButtonClicked(int id);
    void fillAllButtonClicked(int id);
    void undoToolButtonClicked();
    void redoToolButtonClicked();
    void setEnableUndoReDo(int histStatus);
    void computeClicked();
    void doQuickCompute();
    void doHQCompute();
    void setHQCompute(bool bHQ);
    void setCompGain(int gain);
    void setBrushSize(int size);
    void doChangeBGColor();
    void doPreferences();
    void checkForUpdate();
    void getUserGuide();
    void goToSupportUrl();
    void goToProductUrl();
    void doAbout();
    void okClicked();
    void cancelClicked();
    void zoomIn();
    void zoomOut();
    void zoomFit();
    void zoom100();
    void zoomChanged();
    // Hands a brush segment or stroke end from the canvas to the model; the
    // end of a Glimbrush stroke computes, so it counts as busy.
    void forwardBrush(QPoint& p0, QPoint& p1, int width, int trValue);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class BusyScope;

    void setupUI();
    void createMenus();
    void setupConnections();
    QToolButton* makeToolButton(const char* icon, const QString& toolTip, const QString& shortcut,
                                bool checkable);
    QRect wholeImage() const;
    void trace(const char* label, const char* value);
    void leaveBusy();
    // Size and place of a window that has no saved geometry.
    void placeForFirstRun();

    int imageWidth;
    int imageHeight;
    unsigned char* maskBytes;
    int maskRowBytes;

    std::unique_ptr<ZvImageData> model;
    std::unique_ptr<ZvUpdateHooks> updater;
    ImageView* imageView = nullptr;
    ZvImage* canvas_ = nullptr;
    NavView* navView = nullptr;
    QToolButton* selectButton = nullptr;
    QToolButton* panButton = nullptr;

    bool progressShown = false;
    long progressTotal = 0;    // the bar's range while it shows figures; 0 before the first one
    bool spacePanning = false; // a Space press switched the canvas to panning
    bool closeAllowed = false;
    bool glimbrushSwitchedOn = false;  // the first done compute has enabled and checked the Glimbrush
    int busyDepth = 0;
    bool idleFlushScheduled = false;
    std::vector<std::function<void()>> idleQueue;
    std::vector<QObject*> tooltipWatched;
};
