// The whole mask road with the real programs: zvhost hands a small photo and
// its trimap to the real editor over shared memory, the editor computes with
// the real engine, and the keys a user would press end the run. Runs under a
// virtual X server (xvfb-run) and types with xdotool.
#include "zvipc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

namespace {

const QString kBin = QString::fromUtf8(ZV_BIN_DIR);

// What zvhost reported of one editor run.
struct HostResult {
    bool finished = false;
    int hostExit = -1;
    QString status;   // "0", "1", "2" or "none"
    int editorExit = -1000;  // as the host received it, 0..255
    QString message;
    QString output;
};

QString xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

class EditorRun {
public:
    EditorRun(const QString& user, const QStringList& args, bool clearLibraryPath = false) : user(user)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USER"), user);
        // A private settings store: no saved geometry or update check leaks in.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        if (clearLibraryPath)
            env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        host.setProcessEnvironment(env);
        host.start(kBin + QStringLiteral("/zvhost"), args);
        host.waitForStarted();
    }
    ~EditorRun()
    {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
        QDir(QStringLiteral("/tmp/boost_interprocess_") + user).removeRecursively();
    }

    // The editor's first visible top-level window (the main window, or a box
    // shown before it), or empty when none appears in time.
    QString waitForWindow(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && host.state() != QProcess::NotRunning) {
            const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--class"), QStringLiteral("zarvoparvex")})
                                      .section(QLatin1Char('\n'), 0, 0);
            if (!found.isEmpty())
                return found;
            QThread::msleep(150);
        }
        return QString();
    }

    void key(const QString& window, const QString& keys)
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), keys});
    }

    QString channelFolder() const
    {
        return QStringLiteral("/tmp/boost_interprocess_") + user + QStringLiteral("/Zarvo_IPC");
    }

    // Answers whatever the editor shows with Escape until the host is done;
    // returns how many different windows were answered.
    int escapeUntilDone(int ms)
    {
        QStringList answered;
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < ms) {
            const QString shown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--class"), QStringLiteral("zarvoparvex")})
                                      .section(QLatin1Char('\n'), 0, 0);
            if (!shown.isEmpty()) {
                key(shown, QStringLiteral("Escape"));
                if (!answered.contains(shown))
                    answered << shown;
            }
            QThread::msleep(200);
        }
        return int(answered.size());
    }

    bool running() { return host.state() != QProcess::NotRunning && !host.waitForFinished(0); }

    HostResult finish(int ms)
    {
        HostResult r;
        r.finished = host.state() == QProcess::NotRunning || host.waitForFinished(ms);
        if (!r.finished)
            return r;
        r.hostExit = host.exitCode();
        r.output = QString::fromLocal8Bit(host.readAllStandardOutput()) +
                   QString::fromLocal8Bit(host.readAllStandardError());
        static const QRegularExpression line(QStringLiteral("status=(\\S+) exit=(-?\\d+) message=([^\\n]*)"));
        const QRegularExpressionMatch m = line.match(r.output);
        if (m.hasMatch()) {
            r.status = m.captured(1);
            r.editorExit = m.captured(2).toInt() & 0xFF;
            r.message = m.captured(3);
        }
        return r;
    }

    // The shared-memory files of this run's user that are still there.
    QStringList leftoverChannelFiles() const
    {
        return QDir(channelFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QProcess host;

private:
    QString user;
    QTemporaryDir config;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        for (const char* program : {"zvhost", "zarvoparvex", "libzviparvex20.so"})
            if (!QFile::exists(kBin + QLatin1Char('/') + QLatin1String(program)))
                GTEST_SKIP() << program << " is not built";
        ASSERT_TRUE(dir.isValid());
        // A small copy of the bundled sample keeps the compute short.
        const QString samples = QString::fromUtf8(ZV_TEST_SOURCE_DIR) + QStringLiteral("/../host/samples/");
        QImage photo(samples + QStringLiteral("coffee.png"));
        QImage trimap(samples + QStringLiteral("coffee-trimap.png"));
        ASSERT_FALSE(photo.isNull());
        ASSERT_FALSE(trimap.isNull());
        photo = photo.scaled(240, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        trimap = trimap.convertToFormat(QImage::Format_Grayscale8).scaled(240, 160);
        ASSERT_TRUE(photo.save(file("photo.png")));
        ASSERT_TRUE(trimap.save(file("trimap.png")));
        trimapBytes = trimap;
    }

    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString user(const char* scenario) const
    {
        return QStringLiteral("zve2e-%1-%2").arg(::getpid()).arg(QLatin1String(scenario));
    }
    QStringList editorArgs() const
    {
        return {file("photo.png"), file("trimap.png"), QStringLiteral("-o"), file("mask.png")};
    }

    QTemporaryDir dir;
    QImage trimapBytes;
};

TEST_F(EndToEnd, ComputeThenOkReturnsTheMaskAndLeavesNoChannel)
{
    EditorRun run(user("ok"), editorArgs());
    const QString window = run.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the editor window did not appear";
    run.key(window, QStringLiteral("Return"));

    // The compute shows its progress; once two grabs a moment apart agree it
    // has ended, and OK can close the window (OK while computing is ignored).
    QImage previous, settled;
    QElapsedTimer clock;
    clock.start();
    while (run.running() && clock.elapsed() < 120000) {
        QThread::msleep(400);
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
        if (!shot.isNull() && shot == previous) {
            settled = shot;
            run.key(window, QStringLiteral("ctrl+Return"));
            QThread::msleep(300);
        }
        previous = shot;
    }
    const HostResult result = run.finish(10000);
    ASSERT_TRUE(result.finished);
    ASSERT_FALSE(settled.isNull());
    const QString artefacts = QString::fromUtf8(ZV_E2E_ARTEFACT_DIR);
    QDir().mkpath(artefacts);
    EXPECT_TRUE(settled.save(artefacts + QStringLiteral("/editor-after-compute.png")));

    EXPECT_EQ(result.status, QStringLiteral("0")) << result.output.toStdString();
    EXPECT_EQ(result.editorExit, 0);
    EXPECT_EQ(result.hostExit, 0);
    const QImage mask = QImage(file("mask.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), trimapBytes.size());
    int compute = 0, wrong = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* t = trimapBytes.constScanLine(y);
        const uchar* m = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            const bool ok = t[x] == 0 ? m[x] == 0 : t[x] == 255 ? m[x] == 255 : (m[x] >= 1 && m[x] <= 254);
            compute += t[x] != 0 && t[x] != 255;
            wrong += !ok;
        }
    }
    EXPECT_GT(compute, 0) << "the trimap has no COMPUTE pixel to test";
    EXPECT_EQ(wrong, 0) << "pixels outside their class's range";
    EXPECT_TRUE(run.leftoverChannelFiles().isEmpty()) << run.leftoverChannelFiles().join(' ').toStdString();
}

// Every other way a run ends, with the boxes answered by Escape: Cancel; a
// guard byte changed before the start (box 2005 before any window); a mask
// channel the host never made (box 2007); a guard byte changed while the
// window is open (status written, then box 2005).
TEST_F(EndToEnd, CancelAndFailuresReportTheirStatus)
{
    struct Case {
        const char* name;
        QStringList extra;
        bool smashGuardWhileOpen;
        int windows;  // the main window and the error boxes the user answers
        QString status;
        int exit;
        QString message;
    };
    const QString fault = QStringLiteral("--fault");
    const Case cases[] = {
        {"cancel", {}, false, 1, QStringLiteral("1"), 0, QString()},
        {"guard", {fault, QStringLiteral("guard")}, false, 1, QStringLiteral("2"), 255,
         QStringLiteral("IPC memory verify fail")},
        {"nomask", {fault, QStringLiteral("no-mask")}, false, 1, QStringLiteral("2"), 255,
         QStringLiteral("unknown throw from GUI")},
        {"guardlater", {}, true, 2, QStringLiteral("2"), 255, QStringLiteral("IPC memory verify fail after processing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRun run(user(c.name), editorArgs() + c.extra);
        const QString window = run.waitForWindow(30000);
        ASSERT_FALSE(window.isEmpty()) << "no window appeared: " << run.finish(1000).output.toStdString();
        if (c.smashGuardWhileOpen) {
            QFile image(run.channelFolder() + QStringLiteral("/__zarvoParvex_argb"));
            ASSERT_TRUE(image.open(QIODevice::ReadWrite));
            ASSERT_TRUE(image.seek(image.size() - 16 + 3));
            ASSERT_EQ(image.write("\0", 1), 1);
        }
        EXPECT_EQ(run.escapeUntilDone(30000), c.windows);
        const HostResult result = run.finish(1000);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.status, c.status) << result.output.toStdString();
        EXPECT_EQ(result.editorExit, c.exit);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(run.leftoverChannelFiles().isEmpty());
    }
}

// Started by hand, with no host hand-over, the editor stops at once with a
// line on standard error and without any window.
TEST_F(EndToEnd, EditorWithoutAHostStopsQuietly)
{
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("USER"), user("nohost"));
    editor.setProcessEnvironment(env);
    editor.start(kBin + QStringLiteral("/zarvoparvex"), QStringList());
    ASSERT_TRUE(editor.waitForFinished(30000));
    EXPECT_EQ(editor.exitCode(), 255);
    EXPECT_TRUE(editor.readAllStandardError().contains("no host hand-over"));
    QDir(QStringLiteral("/tmp/boost_interprocess_") + user("nohost")).removeRecursively();
}

// A host whose parameter record claims more than its channels hold: the
// editor reads nothing past them, hands the reason back as the message with
// status 2 and no box, and removes all six files itself.
TEST_F(EndToEnd, RecordLargerThanItsChannelsIsRefused)
{
    const QByteArray ownUser = qgetenv("USER");
    const QString runUser = user("badrecord");
    qputenv("USER", runUser.toUtf8());
    const QString folder = QString::fromStdString(ipcSegmentFolder());
    {
        CZVIPC<IPCParams> param(kIpcParamName, 1);
        CZVIPC<unsigned char> mask(kIpcMaskName, 64 * 32);
        CZVIPC<unsigned char> image(kIpcImageName, 64 * 32 * 4);
        IPCParams& record = *param.getDataPtr();
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        record.status = 0xFF;
        record.width = 64;
        record.height = 64;  // twice what the channels hold
        record.argbRowBytes = 64 * 4;
        record.maskRowBytes = 64;

        QProcess editor;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USER"), runUser);
        editor.setProcessEnvironment(env);
        editor.start(kBin + QStringLiteral("/zarvoparvex"), QStringList());
        ASSERT_TRUE(editor.waitForFinished(30000));
        EXPECT_EQ(editor.exitCode(), 255);
        EXPECT_EQ(record.status, 2);
        EXPECT_STREQ(record.message, "the image channel is smaller than the image in the parameter record");
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << QDir(folder).entryList().join(' ').toStdString();
    }
    QDir(folder).removeRecursively();
    QDir(QStringLiteral("/tmp/boost_interprocess_") + runUser).removeRecursively();
    qputenv("USER", ownUser);
}

// Without the engine beside it (and none on the loader's path) the editor
// shows box 2000, writes no status and exits with -2 (254 to the host).
TEST_F(EndToEnd, MissingEngineEndsBeforeAnyChannel)
{
    const QString lonely = file("zarvoparvex");
    ASSERT_TRUE(QFile::copy(kBin + QStringLiteral("/zarvoparvex"), lonely));
    EditorRun run(user("noengine"), editorArgs() + QStringList{QStringLiteral("--editor"), lonely}, true);
    const QString box = run.waitForWindow(30000);
    ASSERT_FALSE(box.isEmpty()) << "the error box did not appear";
    run.key(box, QStringLiteral("Escape"));
    const HostResult result = run.finish(30000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, QStringLiteral("none")) << result.output.toStdString();
    EXPECT_EQ(result.editorExit, 254);
    // Untouched channels: the host finds its guard bytes and lock intact.
    EXPECT_FALSE(result.output.contains(QStringLiteral("guard bytes")));
    EXPECT_TRUE(run.leftoverChannelFiles().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // Window grabs need the real X display the editor runs on.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
