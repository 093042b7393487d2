// The mask editor's entry point. The host plug-in has created and filled the
// three shared-memory channels before it starts us; we take them over, let
// the user work on the host's buffers in place, and hand back a status and a
// message. Every way out ends in a fixed combination of error box, status,
// message and exit code, so that the host always knows what happened:
//
//   OK                         status 0                                exit 0
//   Cancel                     status 1                                exit 0
//   other window result        status 2 "unknown error from GUI"      exit 0
//   engine missing             box 2000, no status, no channel touched exit -2
//   image guard changed        box 2005, status 2                      exit -1
//   a lock never released      status 2 with the reason                exit -1
//   text thrown                status 2 with the text                  exit -1
//     (among them: no memory for the compute's threads, or to map the
//     host's mask or image channel)
//   a library ends the process status 2 with the reason (ZvExitGuard)  exit -1
//   anything else thrown       box 2007, status 2                      exit -1
//
// The status and message are always written before a box is shown, so the
// host has them even if the editor is killed while the box waits.
#include "mymainwindow.h"
#include "zvapplication.h"
#include "zvdialogs.h"
#include "zvenginerun.h"
#include "zvexitguard.h"
#include "zvimproc.h"
#include "zvipc.h"
#include "zvresources.h"
#include "zvtrace.h"
#include "zvupdate.h"

#include <QDateTime>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr const char* kPluginFolder = "/Library/Application Support/Zarvo Labs/Common/Qt4.6/plugins";
constexpr const char* kLockedText = "the host's shared memory stayed locked by another process";

// The maker's web domain: its host name without a leading "www.".
QString makerDomain()
{
    QString host = QStringLiteral(ZV_MAKER_HOST);
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::TextDate);
}

void trace(const char* label, const QVariant& value)
{
    if (gZvTrace_p)
        gZvTrace_p->put(label, value);
}

void tracePointer(const char* label, void* pointer)
{
    if (gZvTrace_p)
        gZvTrace_p->put(label, pointer);
}

void deleteBindingAndTrace()
{
    delete gZvLib_p;
    gZvLib_p = nullptr;
    delete gZvTrace_p;
    gZvTrace_p = nullptr;
}

// True, with the text, when what was thrown is a text.
bool thrownText(const std::exception_ptr& thrown, QByteArray& text)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const char* t) {
        text = t ? QByteArray(t) : QByteArray();
        return true;
    } catch (const std::string& t) {
        text = QByteArray::fromStdString(t);
        return true;
    } catch (const QString& t) {
        text = t.toLocal8Bit();
        return true;
    } catch (...) {
        return false;
    }
}

void writeStatus(IPCParams* params, std::uint8_t status, const char* message)
{
    if (!params)
        return;
    params->status = status;
    if (message)
        setIpcMessage(*params, message);
}

// Ends the event loop when the window is closed through OK or Cancel, even
// while another top-level window (a progress dialog) would keep it running.
// A window that is hidden only to be shown again at once (as a change of its
// window flags does) is still visible when the check runs.
class WindowEndWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (armed && window && !window->isVisible())
                    QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }
    // Once the event loop is over, a late check must not end the loop of an
    // error box shown afterwards.
    void disarm() { armed = false; }

private:
    bool armed = true;
};

int runEditor(int& argc, char** argv)
{
    // Application object and identity (the settings store's scope).
    ZVApp app(argc, argv);
    QCoreApplication::setOrganizationDomain(makerDomain());
    QCoreApplication::setOrganizationName(QStringLiteral("ZarvoLabs"));
    QCoreApplication::setApplicationName(QStringLiteral("zarvoparvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.5"));
    zvInitResources();
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kZvAppIcon)));
    QCoreApplication::addLibraryPath(QString::fromLatin1(kPluginFolder));

    // The trace.
    gZvTrace_p = new ZvTrace;
    trace("ZQ-Main() Parvex 2 - begin", now());
    trace("OS Version", QSysInfo::prettyProductName());

    // The translator (a missing translation leaves it empty).
    trace("ZQ-Main() - load Translator", QStringLiteral("begin"));
    auto translator = std::make_unique<QTranslator>();
    (void)translator->load(QStringLiteral("zvparvex2_") + QLocale::system().name(), QStringLiteral(":/translations"));
    QCoreApplication::installTranslator(translator.get());
    trace("ZQ-Main() - load Translator, end", QLocale::system().name());

    // Before the session, while memory is plentiful.
    ZVApp::startHelperThreads();

    // The engine binding; without it nothing else is touched.
    try {
        gZvLib_p = new ZvImProc;
    } catch (...) {
        QByteArray text;
        const bool isText = thrownText(std::current_exception(), text);
        // The box's detail is rich text; a loader's reason names files, and a
        // file name may hold '<' or '&'.
        gZvTrace_p->reportError(2000, QObject::tr("Proc Engine Not Found"),
                                isText ? QString::fromLocal8Bit(text).toHtmlEscaped() : QString());
        deleteBindingAndTrace();
        return -2;
    }

    // The parameter channel. Without it there is no host to answer to:
    // stop without a status.
    trace("ZQ-Main(), get param from IPC", QStringLiteral("begin"));
    std::unique_ptr<CZVIPC<IPCParams>> paramChannel;
    try {
        paramChannel = std::make_unique<CZVIPC<IPCParams>>(kIpcParamName, 0);
    } catch (...) {
        std::fprintf(stderr, "zarvoparvex: no host hand-over found; the editor is started by the host plug-in\n");
        deleteBindingAndTrace();
        return -1;
    }
    const int paramLock = paramChannel->lockWaiting();
    if (paramLock != kIpcOk) {
        // Held by a running process for longer than any host holds it: say
        // so in the record (the only way to reach the host) and stop.
        std::fprintf(stderr, "zarvoparvex: %s\n", kLockedText);
        if (paramLock == kIpcBusy)
            writeStatus(paramChannel->getDataPtr(), 2, kLockedText);
        deleteBindingAndTrace();
        paramChannel.reset();
        return -1;
    }
    IPCParams* params = paramChannel->getDataPtr();
    tracePointer("ZQ-Main(), get param from IPC - end", params);
    // From here until main's own end, a library that ends the process still
    // leaves the host a status and a message.
    ZvExitGuard::arm(params);

    // From here on every failure writes a status.
    std::unique_ptr<CZVIPC<unsigned char>> maskChannel;
    std::unique_ptr<CZVIPC<unsigned char>> imageChannel;
    std::unique_ptr<QImage> image;
    std::unique_ptr<QImage> maskImage;
    std::unique_ptr<MyMainWindow> window;
    WindowEndWatcher endWatcher;

    auto destroyWindowAndImages = [&] {
        app.mainWindow = nullptr;
        window.reset();
        maskImage.reset();
        image.reset();
    };
    auto destroyChannels = [&] {
        ZvExitGuard::disarm();
        imageChannel.reset();
        maskChannel.reset();
        paramChannel.reset();
    };
    auto lockChannel = [](CZVIPC<unsigned char>& channel) {
        const int result = channel.lockWaiting();
        if (result == kIpcBusy)
            throw kLockedText;
        if (result != kIpcOk)
            throw static_cast<int>(kIpcNoInfo);
    };

    std::exception_ptr thrown;
    try {
        // The compute's threads start now, while memory is plentiful: the
        // OpenMP runtime ends the process when it cannot start a thread, and
        // a team started inside a compute meets the compute's own memory use.
        if (!ZvEngineRun::prepare())
            throw ZvEngineRun::kNoMemoryForThreads;

        // Mask and image channels.
        trace("ZQ-Main(), get Mask from IPC", QStringLiteral("begin"));
        maskChannel = openHostChannel(kIpcMaskName);
        lockChannel(*maskChannel);
        unsigned char* maskBytes = maskChannel->getDataPtr();
        tracePointer("ZQ-Main(), get Mask from IPC - end", maskBytes);
        trace("ZQ-Main(), get image from IPC", QStringLiteral("begin"));
        imageChannel = openHostChannel(kIpcImageName);
        lockChannel(*imageChannel);
        unsigned char* argb = imageChannel->getDataPtr();
        tracePointer("ZQ-Main(), get image from IPC - end", argb);

        // The image's guard bytes before we start.
        if (imageChannel->verifyMem() == kIpcGuardChanged) {
            tracePointer("ZQ-Main(), memVerify(), argb_p", argb);
            writeStatus(params, 2, "IPC memory verify fail");
            gZvTrace_p->reportError(2005, QStringLiteral("IPC Memory Verify Failed"), QString());
            deleteBindingAndTrace();
            destroyChannels();
            return -1;
        }
        // The record's sizes must fit the channels before any pixel is read;
        // from here on only the checked copy is used, never the record.
        const char* layoutError = nullptr;
        const IpcLayout layout =
            ipcTakeLayout(*params, imageChannel->getCount(), maskChannel->getCount(), layoutError);
        if (layoutError)
            throw layoutError;

        // Wrap the host's buffers (no copy) and build the window.
        image = std::make_unique<QImage>(argb, layout.width, layout.height, layout.argbRowBytes,
                                         QImage::Format_ARGB32);
        maskImage = std::make_unique<QImage>(maskBytes, layout.width, layout.height, layout.maskRowBytes,
                                             QImage::Format_Indexed8);
        MyMainWindow::setUpdateManagerFactory([](MyMainWindow* w) { return new ZvUpdateManager(w); });
        window = std::make_unique<MyMainWindow>(layout.width, layout.height, argb, layout.argbRowBytes, maskBytes,
                                                layout.maskRowBytes);

        // Show it and run the automatic update check.
        trace("ZQ-Main(), show window", QStringLiteral("begin"));
        window->show();
        window->raise();
        trace("ZQ-Main(), show window", QStringLiteral("end"));
        app.mainWindow = window.get();
        window->installEventFilter(&endWatcher);
        window->doPreProcessing(true);

        // The event loop, until OK or Cancel ends the window. Whatever was
        // thrown while an event was delivered is rethrown here.
        trace("ZQ-Main(), app.exec()", QStringLiteral("begin"));
        QApplication::exec();
        endWatcher.disarm();
        trace("ZQ-Main(), app.exec()", QStringLiteral("end"));
        app.rethrowPending();
        if (imageChannel->verifyMem() == kIpcGuardChanged) {
            writeStatus(params, 2, "IPC memory verify fail after processing");
            gZvTrace_p->reportError(2005, QStringLiteral("IPC Memory Verify Failed after processing"), QString());
            deleteBindingAndTrace();
            destroyWindowAndImages();
            destroyChannels();
            return -1;
        }

        // Hand the result back.
        maskChannel->unlock();
        imageChannel->unlock();
        switch (window->result) {
        case 0:
            writeStatus(params, 0, nullptr);
            break;
        case 1:
            writeStatus(params, 1, nullptr);
            break;
        default:
            writeStatus(params, 2, "unknown error from GUI");
            break;
        }
        paramChannel->unlock();
        ZvExitGuard::disarm();
        trace("ZQ-Main() Parvex 2 - end", now());
    } catch (...) {
        thrown = std::current_exception();
    }

    if (thrown) {
        QByteArray text;
        const bool isText = thrownText(thrown, text);
        // Everything made since the parameter channel goes first, newest first.
        try {
            destroyWindowAndImages();
            imageChannel.reset();
            maskChannel.reset();
        } catch (...) {
        }
        if (isText) {
            deleteBindingAndTrace();
            writeStatus(params, 2, text.constData());
        } else {
            writeStatus(params, 2, "unknown throw from GUI");
            if (gZvTrace_p)
                gZvTrace_p->reportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
            deleteBindingAndTrace();
        }
        ZvExitGuard::disarm();
        paramChannel.reset();
        return -1;
    }

    // Tear down.
    deleteBindingAndTrace();
    destroyWindowAndImages();
    destroyChannels();
    translator.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ipcKeepInheritedDescriptors();
    try {
        return runEditor(argc, argv);
    } catch (...) {
        // Only reachable before the parameter record is ours (the toolkit
        // could not start): there is no status to write.
        std::fprintf(stderr, "zarvoparvex: the editor could not start\n");
        return -1;
    }
}
