// The main window's commands: tools, previews, fills, history, compute,
// hardness, brush size, progress, zoom, help, preferences, Space panning,
// settings, and the hand-back through OK and Cancel.
#include "mymainwindow.h"

#include "zvcanvas.h"
#include "zvdialogs.h"
#include "zvimagedata.h"
#include "zvimproc.h"
#include "zvpreferences.h"
#include "zvtrace.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#ifndef ZV_MAKER_HOST
#define ZV_MAKER_HOST "www.zarvolabs.com"
#endif
#ifndef ZV_JP_RESELLER_HOST
#define ZV_JP_RESELLER_HOST "www.zarvolabs.jp"
#endif

namespace {
constexpr double kZoomStep = 1.41421356; // this decimal, not the exact root of two
constexpr double kMaxZoom = 4.0;

bool isJapanese()
{
    return QLocale::system().name() == QLatin1String("ja_JP");
}
} // namespace

// Marks the window busy for the length of a command that may run the engine.
class MyMainWindow::BusyScope
{
public:
    explicit BusyScope(MyMainWindow* window) : window(window) { ++window->busyDepth; }
    ~BusyScope()
    {
        --window->busyDepth;
        window->leaveBusy();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    MyMainWindow* window;
};

void MyMainWindow::runWhenIdle(std::function<void()> fn)
{
    if (!isBusy()) {
        fn();
        return;
    }
    idleQueue.push_back(std::move(fn));
}

void MyMainWindow::leaveBusy()
{
    if (isBusy() || idleQueue.empty() || idleFlushScheduled)
        return;
    idleFlushScheduled = true;
    // From the event loop, never from inside the code that just finished.
    QTimer::singleShot(0, this, [this] {
        idleFlushScheduled = false;
        std::vector<std::function<void()>> pending;
        pending.swap(idleQueue);
        for (auto& fn : pending)
            runWhenIdle(std::move(fn));
    });
}

// --- tools and previews -----------------------------------------------------

void MyMainWindow::toolButtonClicked(int id)
{
    static const int modes[] = {1, 1, 1, 2, 2, 2, 3, 4};
    static const int codes[] = {1, 0, 2, 1, 0, 2};
    if (id < 0 || id > 7)
        return;
    toolMode = modes[id];
    if (id <= 5)
        canvas_->m_tmValue = codes[id];
    // While the Image preview shows, only panning is allowed on the canvas:
    // the trimap is not visible there, so painting would be blind.
    canvas_->mode = (editEnabled || toolMode == ZvImage::PAN) ? toolMode : ZvImage::NONE;
    canvas_->setMyCursor(canvas_->mode, id <= 5 ? canvas_->m_tmValue : -1);
}

void MyMainWindow::updateButtonsEnable()
{
    brushesGroup->setEnabled(editEnabled);
    fillsGroup->setEnabled(editEnabled);
    resetsGroup->setEnabled(editEnabled);
    computeGroup->setEnabled(editEnabled);
    selectButton->setEnabled(editEnabled);
    if (editEnabled) {
        undoButton->setEnabled(histStatus & 1);
        redoButton->setEnabled(histStatus & 2);
        canvas_->mode = toolMode;
    } else {
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        canvas_->mode = ZvImage::NONE;
    }
    canvas_->setMyCursor(canvas_->mode, canvas_->mode == ZvImage::FILL ? canvas_->m_tmValue : -1);
}

void MyMainWindow::setEnableUndoReDo(int status)
{
    histStatus = status;
    updateButtonsEnable();
}

void MyMainWindow::undoToolButtonClicked()
{
    if (isBusy())
        return;
    emit requestUndoRedo(2);
}

void MyMainWindow::redoToolButtonClicked()
{
    if (isBusy())
        return;
    emit requestUndoRedo(3);
}

void MyMainWindow::previewButtonClicked(int id)
{
    static const int viewModes[] = {1, 0, 5, 3, 4}; // Trimap, Image, Mask, Keep, Cut
    if (id < 0 || id > 4 || isBusy())
        return;
    QRect rect = wholeImage();
    editEnabled = true;
    emit modeChange(rect, viewModes[id]);
    if (id == 1)
        editEnabled = false;
    updateButtonsEnable();
}

void MyMainWindow::fillAllButtonClicked(int id)
{
    static const int codes[] = {1, 0, 2};
    if (id < 0 || id > 2 || isBusy())
        return;
    model->setAlpha(codes[id]);
    QRect rect = wholeImage();
    emit requestUpdate(rect);
}

// --- compute ----------------------------------------------------------------

void MyMainWindow::forwardBrush(QPoint& p0, QPoint& p1, int width, int trValue)
{
    if (width < -1) {
        BusyScope busy(this);
        model->drawAlphaLine(p0, p1, width, trValue);
    } else {
        model->drawAlphaLine(p0, p1, width, trValue);
    }
}

void MyMainWindow::computeClicked()
{
    if (isBusy() || !gZvLib_p)
        return;
    {
        BusyScope busy(this);
        emit compute(0);
    }
    // Once per run: an undo can clear the computed state, and a later
    // compute must not click the box off again.
    if (!glimbrushSwitchedOn && gZvLib_p->computed) {
        glimbrushSwitchedOn = true;
        glimbrushBox->setEnabled(true);
        glimbrushBox->click(); // checks it and turns the canvas's Glimbrush on
    }
}

void MyMainWindow::doQuickCompute()
{
    if (isBusy())
        return;
    highQuality = false;
    setHQCompute(false);
    computeClicked();
}

void MyMainWindow::doHQCompute()
{
    if (isBusy())
        return;
    highQuality = true;
    setHQCompute(true);
    computeClicked();
}

void MyMainWindow::setHQCompute(bool bHQ)
{
    if (gZvLib_p)
        gZvLib_p->hq = bHQ;
    if (bHQ) {
        computeButton->setText(tr("High quality"));
        computeButton->setToolTip(tr("(Enter) Compute high quality mask for the whole image based on current trimap"));
    } else {
        computeButton->setText(tr("Draft quality"));
        computeButton->setToolTip(tr("(Enter) Compute draft quality mask for the whole image based on current trimap"));
    }
    computeButton->setShortcut(QKeySequence(tr("Return")));
}

void MyMainWindow::setCompGain(int gain)
{
    const int g = std::clamp(gain, 0, 100);
    if (gZvLib_p) {
        gZvLib_p->keepThr = static_cast<unsigned char>(255 - g);
        gZvLib_p->cutThr = static_cast<unsigned char>(g / 2);
    }
    hardnessValueLabel->setText(QString::number(g));
    QRect rect = wholeImage();
    emit requestUpdate(rect);
}

void MyMainWindow::setBrushSize(int size)
{
    canvas_->setLineWidth((size - 1) / 2);
    brushSizeLabel->setText(QString::number(size));
}

void MyMainWindow::doProgressProc(long done, long total)
{
    // Widgets belong to the GUI thread; the engine's figures are posted there
    // (ZvEngineRun), so a call from any other thread is a stray one.
    if (QThread::currentThread() != thread())
        return;
    if (!progressShown) {
        progressShown = true;
        progressTotal = total;
        progressBar->setRange(0, int(total));
        progressBar->show();
    } else if (progressBar->maximum() == 0) {
        // Back from the busy indicator to figures.
        if (progressTotal == 0)
            progressTotal = total;
        progressBar->setRange(0, int(progressTotal));
    }
    progressBar->setValue(int(done));
    if (done >= total) {
        progressShown = false;
        progressBar->hide();
    }
}

void MyMainWindow::doProgressWaiting()
{
    if (QThread::currentThread() != thread())
        return;
    if (!progressShown) {
        progressShown = true;
        progressTotal = 0;
        progressBar->show();
    }
    // An empty range is the style's busy indicator, which moves by itself.
    progressBar->setRange(0, 0);
}

// --- menu commands ----------------------------------------------------------

void MyMainWindow::doChangeBGColor()
{
    if (isBusy())
        return;
    const QColor color = ZvDialogs::instance().getColor(QColor(Qt::gray), this);
    if (color.isValid()) {
        model->bgColor[0] = static_cast<unsigned char>(color.red());
        model->bgColor[1] = static_cast<unsigned char>(color.green());
        model->bgColor[2] = static_cast<unsigned char>(color.blue());
        if (previewGroup->checkedId() == 3) {
            QRect rect = wholeImage();
            emit requestUpdate(rect);
        }
    }
    setFocus();
}

void MyMainWindow::doPreferences()
{
    if (isBusy())
        return;
    ZvPreferencesDialog dialog;
    ZvDialogs::instance().exec(dialog);
}

bool MyMainWindow::doPreProcessing(bool automatic)
{
    trace("ZQ-MainWindow::doPreProcessing()", "begin");
    if (automatic && updater)
        updater->doUpdate(true);
    trace("ZQ-MainWindow::doPreProcessing()", "end");
    return true;
}

void MyMainWindow::checkForUpdate()
{
    if (isBusy() || !updater)
        return;
    updater->doUpdate(false);
}

void MyMainWindow::getUserGuide()
{
    if (isBusy())
        return;
    // The guide is installed with the product's shared data.
    const QString relative = isJapanese() ? QStringLiteral("Zarvo Labs/Parvex 2/Docs/UsersGuide_jp.pdf")
                                          : QStringLiteral("Zarvo Labs/Parvex 2/Docs/UsersGuide.pdf");
    QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (path.isEmpty()) {
        const QStringList places = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        path = (places.isEmpty() ? QStringLiteral("/usr/share") : places.last()) + QLatin1Char('/') + relative;
    }
    ZvDialogs::instance().openUrl(QUrl::fromLocalFile(path));
}

void MyMainWindow::goToSupportUrl()
{
    if (isBusy())
        return;
    const QUrl url = isJapanese() ? QUrl(QStringLiteral("https://" ZV_JP_RESELLER_HOST "/"))
                                  : QUrl(QStringLiteral("https://" ZV_MAKER_HOST "/support"));
    ZvDialogs::instance().openUrl(url);
}

void MyMainWindow::goToProductUrl()
{
    if (isBusy())
        return;
    ZvDialogs::instance().openUrl(QUrl(QStringLiteral("https://" ZV_MAKER_HOST "/parvex")));
}

void MyMainWindow::doAbout()
{
    if (isBusy())
        return;
    ZvDialogs::instance().about(this, tr("About Zarvo Parvex"),
                                tr("<h3>Zarvo Parvex V2.0.5</h3><p>")
                                    + tr("Cuts a subject out of a photograph from a painted trimap."));
}

// --- Space panning ----------------------------------------------------------

bool MyMainWindow::spaceKey(bool pressed)
{
    if (pressed) {
        spacePanning = true;
        savedTool = toolGroup->checkedId();
        toolMode = ZvImage::PAN;
        canvas_->mode = ZvImage::PAN;
        canvas_->setMyCursor(ZvImage::PAN, -1);
    } else if (spacePanning) {
        // Only the release of a press that panned: a press discarded during
        // a compute leaves the tool alone when its release comes later.
        spacePanning = false;
        toolButtonClicked(savedTool);
    }
    return true;
}

// --- OK and Cancel ----------------------------------------------------------

bool MyMainWindow::isOKToExit()
{
    if (!updater || !updater->isDownloading())
        return true;
    std::unique_ptr<QMessageBox> box(ZvDialogs::makeBox(QStringLiteral("Downloading updates"),
                                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No));
    box->setInformativeText(tr("The plug-in is downloading updates, exiting the plug-in now will abort the download.\nDo you want to stop the download and exit the plug-in now?"));
    QAbstractButton* answer = ZvDialogs::instance().exec(*box);
    if (answer && answer == box->button(QMessageBox::Yes)) {
        updater->autoUpd_cancelled();
        return true;
    }
    if (answer && answer == box->button(QMessageBox::No))
        return false;
    return true;
}

void MyMainWindow::okClicked()
{
    trace("ZQ-MainWindow::okClicked()", "begin");
    if (isBusy() || !isOKToExit())
        return;
    if (!gZvLib_p || !gZvLib_p->computed) {
        ZvDialogs::inform(tr("<h3>Reminder</h3><p>You have not processed your mask yet. Please select the Compute Mask command to complete your mask before pressing OK in the main window."));
        return;
    }
    const int scaled = gZvLib_p->scaleAlpha(maskBytes, maskRowBytes, imageWidth, imageHeight, gZvLib_p->keepThr,
                                            gZvLib_p->cutThr, 1);
    result = scaled == 1 ? 0 : (scaled == 0 ? 1 : -1);
    writeSettings();
    closeAllowed = true;
    close();
}

void MyMainWindow::cancelClicked()
{
    if (isBusy() || !isOKToExit())
        return;
    writeSettings();
    result = 1;
    closeAllowed = true;
    close();
}

// --- settings ---------------------------------------------------------------

void MyMainWindow::readSettings()
{
    {
        QSettings settings;
        if (settings.contains("geometry"))
            restoreGeometry(settings.value("geometry").toByteArray());
        else
            placeForFirstRun();
    }
    brushSizeSlider->setValue(QSettings().value("brushSize", 30).toInt());
    setBrushSize(brushSizeSlider->value());
    const int gain = QSettings().value("COMPUTE_GAIN", 10).toInt();
    hardnessSlider->setValue(gain);
    setCompGain(gain);
    highQuality = QSettings().value("COMPUTE_MODE", false).toBool();
    setHQCompute(highQuality);
}

void MyMainWindow::placeForFirstRun()
{
    // Four fifths of the screen, centred: room for the photo without hiding
    // the host behind it. Never below the size the layout needs.
    const QScreen* display = screen();
    if (!display)
        return;
    const QRect available = display->availableGeometry();
    const QSize size = QSize(available.width() * 4 / 5, available.height() * 4 / 5).expandedTo(minimumSizeHint());
    resize(size);
    move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

void MyMainWindow::writeSettings()
{
    QSettings settings;
    settings.setValue("geometry", saveGeometry());
    settings.setValue("brushSize", brushSizeSlider->value());
    settings.setValue("COMPUTE_MODE", highQuality);
    settings.setValue("COMPUTE_GAIN", hardnessSlider->value());
}

// --- zoom -------------------------------------------------------------------

void MyMainWindow::zoomIn()
{
    const double z = canvas_->getZoom();
    if (z >= kMaxZoom)
        return;
    double next = z * kZoomStep;
    // Stop at 100% on the way up, unless the zoom is already there within
    // the canvas's tolerance (two steps from a fit of one half end a hair
    // below 1): asking for 1 again would change nothing, every time.
    if (z < 0.999 && next > 1.0)
        next = 1.0;
    canvas_->setZoom(next);
    zoomChanged();
}

void MyMainWindow::zoomOut()
{
    const double z = canvas_->getZoom();
    if (z <= canvas_->getFitZoom())
        return;
    double next = z / kZoomStep;
    // Stop at 100% on the way down, unless the zoom is already there within
    // the canvas's tolerance (zooming out step by step from exactly 4 ends a
    // hair above 1): asking for 1 again would change nothing, every time.
    if (z > 1.001 && next < 1.0)
        next = 1.0;
    canvas_->setZoom(next); // the canvas raises it to the fit zoom
    zoomChanged();
}

void MyMainWindow::zoomFit()
{
    const double z = canvas_->getZoom();
    const double f = canvas_->getFitZoom();
    if (f >= z - 0.001 && f <= z + 0.001)
        return;
    canvas_->setZoom(0.0);
    zoomChanged();
}

void MyMainWindow::zoom100()
{
    const double z = canvas_->getZoom();
    if (z >= 0.999 && z <= 1.001)
        return;
    canvas_->setZoom(1.0);
    zoomChanged();
}

void MyMainWindow::zoomChanged()
{
    if (!canvas_ || !zoomLabel)
        return;
    const double f = canvas_->getFitZoom();
    const double z = canvas_->getZoom();
    zoomOutButton->setEnabled(true);
    zoomInButton->setEnabled(true);
    zoomFitButton->setEnabled(true);
    zoom100Button->setEnabled(true);
    if (f + 0.00001 >= z) {
        zoomOutButton->setEnabled(false);
        zoomFitButton->setEnabled(false);
    }
    if (z >= 3.9999)
        zoomInButton->setEnabled(false);
    if (z >= 0.999 && z <= 1.001)
        zoom100Button->setEnabled(false);
    zoomLabel->setText(QStringLiteral("%1%").arg(z * 100.0, 5, 'f', 1));
}
