// The whole mask road with the real programs: zvhost hands a small photo and
// its trimap to the real editor over shared memory, the editor computes with
// the real engine, and the keys a user would press end the run. Runs under a
// virtual X server (xvfb-run) and types with xdotool.
#include "zvipc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <random>

// Offsets print as (x, y) in failure messages.
void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}

namespace {

const QString kBin = QString::fromUtf8(ZV_BIN_DIR);

// The saved setting of a user who chose high quality last time.
const QByteArray kHighQuality = "COMPUTE_MODE=true\n";

// The long compute's photo and the width of its COMPUTE ring: about 400,000
// unknowns in 4.3 megapixels, more than one solve may take on, so high
// quality solves a half-size level and then refines the ring in full-size
// tiles: several seconds on two cores, under half a gigabyte.
const QSize kLongComputeSize(2400, 1800);
constexpr int kLongComputeBand = 100;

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

// --- what the screen shows --------------------------------------------------

// Waits ms while this program's own windows keep being served.
void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    } while (clock.elapsed() < ms);
}

// What the X server shows of area (window coordinates; all of it when null)
// of window, including any window that covers it.
QImage grab(const QString& window, const QRect& area = QRect())
{
    const QRect a = area.isNull() ? QRect(0, 0, -1, -1) : area;
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.toULongLong(), a.x(), a.y(), a.width(), a.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window once two grabs a moment apart agree (null when it never settles).
QImage settledGrab(const QString& window, int ms)
{
    QImage previous;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        pause(250);
        const QImage shot = grab(window);
        if (!shot.isNull() && shot == previous)
            return shot;
        previous = shot;
    }
    return QImage();
}

// The window's place on the screen.
QRect windowGeometry(const QString& window)
{
    const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    auto value = [&shell](const char* name) {
        static const QString form = QStringLiteral("^%1=(-?\\d+)$");
        const QRegularExpression re(form.arg(QLatin1String(name)), QRegularExpression::MultilineOption);
        return re.match(shell).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

// The smallest rectangle holding every pixel where a and b differ (null when
// they agree).
QRect differingArea(const QImage& a, const QImage& b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (pa[x] != pb[x])
                area |= QRect(x, y, 1, 1);
    }
    return area;
}

// The progress bar of a compute, watched through the screen: it appears in
// the window's bottom row when the compute starts and hides when it ends.
class ProgressWatch {
public:
    ProgressWatch(const QString& window, const QImage& idle) : window(window), idle(idle) {}

    // Waits until the bar shows and finds where it is.
    bool waitShown(int ms)
    {
        const QRect bottomRow(0, idle.height() * 7 / 8, idle.width(), idle.height() - idle.height() * 7 / 8);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QRect changed = differingArea(grab(window, bottomRow), idle.copy(bottomRow));
            if (!changed.isNull()) {
                area = changed.translated(bottomRow.topLeft());
                return true;
            }
            QThread::msleep(20);
        }
        return false;
    }
    bool waitHidden(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (shown() && clock.elapsed() < ms)
            QThread::msleep(100);
        return !shown();
    }
    QImage bar() const { return grab(window, area); }
    bool shown() const { return bar() != idle.copy(area); }

private:
    QString window;
    QImage idle;
    QRect area;
};

// Where patch (a part of before) shows in after, as the move from its place
// in before, searched up to reach pixels either way; none when nowhere.
std::optional<QPoint> findMove(const QImage& before, const QImage& after, const QRect& patch, int reach)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const QRect moved = patch.translated(dx, dy);
            if (!after.rect().contains(moved))
                continue;
            bool same = true;
            for (int y = 0; y < patch.height() && same; ++y) {
                const QRgb* a = reinterpret_cast<const QRgb*>(before.constScanLine(patch.top() + y)) + patch.left();
                const QRgb* b = reinterpret_cast<const QRgb*>(after.constScanLine(moved.top() + y)) + moved.left();
                same = std::equal(a, a + patch.width(), b);
            }
            if (same)
                return QPoint(dx, dy);
        }
    return std::nullopt;
}

// The greatest common divisor of the distances between the colour edges
// along the rows (or, with columns, the columns) of image: the zoom of a
// picture of single-coloured random pixels, drawn without smoothing.
int edgePitch(const QImage& image, bool columns)
{
    int pitch = 0;
    const int lines = columns ? image.width() : image.height();
    const int length = columns ? image.height() : image.width();
    for (int l = 0; l < lines; ++l) {
        int firstEdge = -1;
        for (int i = 1; i < length; ++i) {
            const QPoint p = columns ? QPoint(l, i) : QPoint(i, l);
            const QPoint q = columns ? QPoint(l, i - 1) : QPoint(i - 1, l);
            if (image.pixel(p) == image.pixel(q))
                continue;
            if (firstEdge < 0)
                firstEdge = i;
            else
                pitch = std::gcd(pitch, i - firstEdge);
        }
    }
    return pitch;
}

// A plain window of one colour, laid over another program's window.
class Cover : public QRasterWindow {
public:
    static constexpr QRgb kColour = 0xFFFF00FF;
    explicit Cover(const QRect& screenArea)
    {
        setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(screenArea);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(kColour)); }
};

// How many pixels of mask leave the range their trimap class allows: 0 for
// CUT, 255 for KEEP, 1..254 for COMPUTE. computePixels receives the number
// of COMPUTE pixels.
int pixelsOutsideTheirClass(const QImage& trimap, const QImage& mask, int* computePixels)
{
    int compute = 0, wrong = 0;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* t = trimap.constScanLine(y);
        const uchar* m = mask.constScanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            const bool ok = t[x] == 0 ? m[x] == 0 : t[x] == 255 ? m[x] == 255 : (m[x] >= 1 && m[x] <= 254);
            compute += t[x] != 0 && t[x] != 255;
            wrong += !ok;
        }
    }
    *computePixels = compute;
    return wrong;
}

// The ids of the editor's visible top-level windows.
QStringList visibleEditorWindows()
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                    QStringLiteral("zarvoparvex")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class EditorRun {
public:
    // settings: lines of the editor's settings file as a returning user left
    // them (empty: a first run).
    EditorRun(const QString& user, const QStringList& args, bool clearLibraryPath = false,
              const QByteArray& settings = QByteArray())
        : user(user)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("USER"), user);
        // A private settings store: no saved geometry or update check leaks in.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        if (!settings.isEmpty()) {
            QDir(config.path()).mkpath(QStringLiteral("ZarvoLabs"));
            QFile file(config.filePath(QStringLiteral("ZarvoLabs/zarvoparvex.conf")));
            if (file.open(QIODevice::WriteOnly))
                file.write("[General]\n" + settings);
        }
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
            const QStringList found = visibleEditorWindows();
            if (!found.isEmpty())
                return found.first();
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
    // returns how many different windows were answered. A window already
    // answered gets its next Escape only after a while: the key goes to the
    // focused window, and a window that is closing but still listed would
    // pass it on to the box that follows it.
    int escapeUntilDone(int ms)
    {
        QHash<QString, qint64> answeredAt;
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < ms) {
            const QString shown = visibleEditorWindows().value(0);
            const auto at = answeredAt.constFind(shown);
            if (!shown.isEmpty() && (at == answeredAt.cend() || clock.elapsed() - *at > 3000)) {
                key(shown, QStringLiteral("Escape"));
                answeredAt.insert(shown, clock.elapsed());
            }
            QThread::msleep(200);
        }
        return int(answeredAt.size());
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
        QStringList files = QDir(channelFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        files.removeOne(QStringLiteral("session.lock"));  // no channel: the session lock stays
        return files;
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

    // A photo and trimap whose high-quality compute lasts seconds even on a
    // fast machine: a wide COMPUTE ring between a KEEP disc and CUT around
    // it. Returns the host's arguments; the trimap is kept in longTrimap.
    QStringList writeLongCompute()
    {
        const int width = kLongComputeSize.width(), height = kLongComputeSize.height();
        QImage photo(width, height, QImage::Format_RGB32);
        longTrimap = QImage(width, height, QImage::Format_Grayscale8);
        std::mt19937 noise(7);
        const double inner = height / 3.0, outer = inner + kLongComputeBand;
        for (int y = 0; y < height; ++y) {
            QRgb* p = reinterpret_cast<QRgb*>(photo.scanLine(y));
            uchar* t = longTrimap.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const double r = std::hypot(x - width / 2.0, y - height / 2.0);
                const int grain = int(noise() % 24);
                const int subject = r < inner + kLongComputeBand / 2 ? 150 : 40;
                p[x] = qRgb(subject + grain, (x * 200 / width) + grain, (y * 200 / height) + grain);
                t[x] = r < inner ? 255 : r < outer ? 128 : 0;
            }
        }
        // Hardly compressed: a quick write and read of a large photo.
        EXPECT_TRUE(photo.save(file("long.png"), "PNG", 90));
        EXPECT_TRUE(longTrimap.save(file("long-trimap.png"), "PNG", 90));
        return {file("long.png"), file("long-trimap.png"), QStringLiteral("-o"), file("long-mask.png")};
    }

    QTemporaryDir dir;
    QImage trimapBytes;
    QImage longTrimap;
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
    int compute = 0;
    EXPECT_EQ(pixelsOutsideTheirClass(trimapBytes, mask, &compute), 0) << "pixels outside their class's range";
    EXPECT_GT(compute, 0) << "the trimap has no COMPUTE pixel to test";
    EXPECT_TRUE(run.leftoverChannelFiles().isEmpty()) << run.leftoverChannelFiles().join(' ').toStdString();
}

// Esc (Cancel) and Ctrl+Return (OK) pressed while a long compute runs are
// discarded, not held back until it ends: the session goes on with its marks
// and a later OK hands back the computed mask.
TEST_F(EndToEnd, KeysPressedDuringALongComputeAreDiscarded)
{
    EditorRun run(user("busykeys"), writeLongCompute(), false, kHighQuality);
    const QString window = run.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the editor window did not appear";
    const QImage idle = settledGrab(window, 20000);
    ASSERT_FALSE(idle.isNull());
    run.key(window, QStringLiteral("Return"));
    ProgressWatch progress(window, idle);
    ASSERT_TRUE(progress.waitShown(30000)) << "no progress bar appeared";

    pause(1000);
    run.key(window, QStringLiteral("Escape"));
    run.key(window, QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(progress.shown()) << "the compute ended before the keys were typed: make the photo larger";
    ASSERT_TRUE(progress.waitHidden(180000)) << "the compute did not end";

    // Once the photo preview shows, the editor has handled every key typed
    // before it, including any it held back during the compute.
    const QImage computed = settledGrab(window, 20000);
    run.key(window, QStringLiteral("ctrl+1"));
    QElapsedTimer clock;
    clock.start();
    while (run.running() && grab(window) == computed && clock.elapsed() < 20000)
        pause(100);
    pause(1000);
    ASSERT_TRUE(run.running() && visibleEditorWindows().contains(window))
        << "the keys typed during the compute ended the session afterwards: "
        << run.finish(1000).output.toStdString();

    run.key(window, QStringLiteral("ctrl+Return"));
    const HostResult result = run.finish(30000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, QStringLiteral("0")) << result.output.toStdString();
    const QImage mask = QImage(file("long-mask.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), longTrimap.size());
    int compute = 0;
    EXPECT_EQ(pixelsOutsideTheirClass(longTrimap, mask, &compute), 0) << "marks lost or pixels left uncomputed";
    EXPECT_GT(compute, 0);
}

// Space held while Return starts a compute and let go while it runs: once
// the compute is over, the brush that shows as chosen paints again, it does
// not go on panning until Space is tapped once more.
TEST_F(EndToEnd, SpaceLetGoDuringAComputeEndsThePan)
{
    EditorRun run(user("spacecompute"), writeLongCompute());
    const QString window = run.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the editor window did not appear";
    const QImage idle = settledGrab(window, 20000);
    ASSERT_FALSE(idle.isNull());
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("keydown"), QStringLiteral("space"), QStringLiteral("key"), QStringLiteral("Return")});
    ProgressWatch progress(window, idle);
    const bool started = progress.waitShown(30000);
    xdotool({QStringLiteral("keyup"), QStringLiteral("space")});
    ASSERT_TRUE(started) << "no progress bar appeared";
    ASSERT_TRUE(progress.shown()) << "the compute ended before Space was let go: make the photo larger";
    ASSERT_TRUE(progress.waitHidden(180000)) << "the compute did not end";
    ASSERT_FALSE(settledGrab(window, 20000).isNull());

    // A left-drag across the middle of the canvas with the COMPUTE brush
    // that is still chosen: it paints the KEEP disc there.
    const QPoint centre(idle.width() / 2, idle.height() / 2);
    QStringList drag{QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(centre.x() - 40),
                     QString::number(centre.y()), QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int x = -30; x <= 40; x += 10)
        drag << QStringLiteral("mousemove") << QStringLiteral("--window") << window << QString::number(centre.x() + x)
             << QString::number(centre.y()) << QStringLiteral("sleep") << QStringLiteral("0.02");
    drag << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(drag);

    // The stroke's Glimbrush compute may ask for more marks: every box is
    // answered, and OK is repeated until the run ends (OK while a compute
    // runs is ignored).
    QElapsedTimer clock;
    clock.start();
    while (run.running() && clock.elapsed() < 60000) {
        for (const QString& shown : visibleEditorWindows())
            if (shown != window)
                run.key(shown, QStringLiteral("Escape"));
        run.key(window, QStringLiteral("ctrl+Return"));
        pause(500);
    }
    const HostResult result = run.finish(10000);
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.status, QStringLiteral("0")) << result.output.toStdString();
    const QImage mask = QImage(file("long-mask.png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), longTrimap.size());
    int compute = 0;
    EXPECT_GT(pixelsOutsideTheirClass(longTrimap, mask, &compute), 0)
        << "the drag after the compute panned instead of painting";
}

// While the engine works the window goes on painting: a window laid over the
// canvas and taken away again leaves no trace, and the progress bar moves
// even while the solver reports no figure.
TEST_F(EndToEnd, WindowKeepsPaintingDuringALongCompute)
{
    EditorRun run(user("busypaint"), writeLongCompute(), false, kHighQuality);
    const QString window = run.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the editor window did not appear";
    const QImage idle = settledGrab(window, 20000);
    ASSERT_FALSE(idle.isNull());
    const QRect placed = windowGeometry(window);
    ASSERT_EQ(placed.size(), idle.size());
    run.key(window, QStringLiteral("Return"));
    ProgressWatch progress(window, idle);
    ASSERT_TRUE(progress.waitShown(30000)) << "no progress bar appeared";

    // A window over the middle of the canvas, then taken away.
    const QRect covered(idle.width() / 2 - 120, idle.height() / 2 - 80, 240, 160);
    const QImage canvasBefore = grab(window, covered);
    {
        Cover cover(covered.translated(placed.topLeft()));
        cover.show();
        QImage shot;
        QElapsedTimer clock;
        clock.start();
        do {
            pause(50);
            shot = grab(window, covered);
        } while (shot.pixel(0, 0) != Cover::kColour && clock.elapsed() < 5000);
        ASSERT_EQ(shot.pixel(covered.width() / 2, covered.height() / 2), Cover::kColour)
            << "the covering window never showed";
        cover.hide();
    }
    QElapsedTimer sinceRemoved;
    sinceRemoved.start();
    bool returned = false;
    while (!returned && sinceRemoved.elapsed() < 3000) {
        pause(50);
        returned = grab(window, covered) == canvasBefore;
    }
    ASSERT_TRUE(progress.shown()) << "the compute ended before the check: make the photo larger";
    EXPECT_TRUE(returned) << "the canvas kept the covering window's rectangle";

    // The bar, grabbed every 100 ms for two seconds: how long it stood still
    // at most. It moves at least every half second; the bound leaves room for
    // a loaded machine, and a window that stops painting while the solver
    // factorises stands still for seconds.
    QImage last = progress.bar();
    QElapsedTimer clock;
    clock.start();
    qint64 lastChange = 0, longestStill = 0;
    int changes = 0;
    while (clock.elapsed() < 2000) {
        QThread::msleep(100);
        const QImage bar = progress.bar();
        const qint64 now = clock.elapsed();
        if (bar != last) {
            ++changes;
            longestStill = std::max(longestStill, now - lastChange);
            lastChange = now;
            last = bar;
        }
    }
    longestStill = std::max(longestStill, clock.elapsed() - lastChange);
    ASSERT_TRUE(progress.shown()) << "the compute ended before the check: make the photo larger";
    EXPECT_LT(longestStill, 1000) << changes << " changes in two seconds";

    ASSERT_TRUE(progress.waitHidden(180000)) << "the compute did not end";
    run.key(window, QStringLiteral("ctrl+Return"));
    const HostResult result = run.finish(30000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, QStringLiteral("0")) << result.output.toStdString();
}

// At 400% the image follows the pointer exactly, whether dragged with the
// hand tool or with Space held, in 1-px steps or in 10-px steps.
TEST_F(EndToEnd, PanningAtFourHundredPercentFollowsThePointer)
{
    // Random single-coloured pixels: every drawn block is told apart from
    // its neighbours, so a move shows as one exact offset.
    QImage photo(400, 300, QImage::Format_RGB32);
    std::mt19937 colours(11);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, 0xFF000000u | (colours() & 0xFFFFFFu));
    QImage trimap(photo.size(), QImage::Format_Grayscale8);
    trimap.fill(128);
    ASSERT_TRUE(photo.save(file("noise.png")));
    ASSERT_TRUE(trimap.save(file("noise-trimap.png")));

    EditorRun run(user("pan"), {file("noise.png"), file("noise-trimap.png"), QStringLiteral("-o"), file("noise-mask.png")});
    const QString window = run.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the editor window did not appear";
    // Keys typed while the editor is still opening the photo are discarded
    // like any input during busy work, so zoom in until the picture is drawn
    // at 400%, where zooming in stops.
    for (int i = 0; i < 24; ++i) {
        run.key(window, QStringLiteral("ctrl+equal"));
        if (i < 5)
            continue;
        const QImage shot = settledGrab(window, 20000);
        const QRect middle(shot.width() / 2 + 28, shot.height() / 2 - 32, 64, 64);
        if (!shot.isNull() && edgePitch(shot.copy(middle), false) == 4)
            break;
    }

    struct Case {
        const char* name;
        bool space;   // Space held with a brush chosen, else the hand tool
        int step;     // pixels per mouse move
        QPoint way;   // unit direction of the 60-px drag
    };
    const Case cases[] = {
        {"hand, 1-px steps", false, 1, {1, 0}},
        {"hand, 10-px steps", false, 10, {-1, 0}},
        {"space, 1-px steps", true, 1, {0, 1}},
        {"space, 10-px steps", true, 10, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run.key(window, c.space ? QStringLiteral("e") : QStringLiteral("h"));
        const QImage before = settledGrab(window, 20000);
        ASSERT_FALSE(before.isNull());
        const QPoint centre(before.width() / 2 + 60, before.height() / 2);
        const QRect patch(centre - QPoint(32, 32), QSize(64, 64));
        ASSERT_EQ(edgePitch(before.copy(patch), false), 4) << "not drawn at 400%";
        ASSERT_EQ(edgePitch(before.copy(patch), true), 4) << "not drawn at 400%";

        QStringList drag;
        if (c.space)
            drag << QStringLiteral("keydown") << QStringLiteral("space");
        const auto moveTo = [&drag, &window](QPoint p) {
            drag << QStringLiteral("mousemove") << QStringLiteral("--window") << window << QString::number(p.x())
                 << QString::number(p.y()) << QStringLiteral("sleep") << QStringLiteral("0.01");
        };
        moveTo(centre);
        drag << QStringLiteral("mousedown") << QStringLiteral("1");
        for (int moved = c.step; moved <= 60; moved += c.step)
            moveTo(centre + c.way * moved);
        drag << QStringLiteral("mouseup") << QStringLiteral("1");
        if (c.space)
            drag << QStringLiteral("keyup") << QStringLiteral("space");
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool(drag);

        const QImage after = settledGrab(window, 20000);
        ASSERT_FALSE(after.isNull());
        const std::optional<QPoint> move = findMove(before, after, patch, 100);
        ASSERT_TRUE(move.has_value()) << "the image is nowhere near where it was";
        EXPECT_EQ(*move, c.way * 60);
    }
    run.key(window, QStringLiteral("Escape"));
    EXPECT_EQ(run.finish(30000).status, QStringLiteral("1"));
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
        // Cut short after its info record was written: refused, not read
        // past its end.
        {"cutmask", {fault, QStringLiteral("cut-mask")}, false, 1, QStringLiteral("2"), 255,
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

// Two sessions of one user started together, with photos of two sizes: the
// channel names are per user, so exactly one runs and hands back a mask of
// its own photo, while the other host refuses at once with exit 2 and no
// status.
TEST_F(EndToEnd, SessionsStartedTogetherRunOneAtATime)
{
    const QSize otherSize(200, 120);
    ASSERT_TRUE(QImage(file("photo.png")).scaled(otherSize).save(file("photo2.png")));
    const QImage otherTrimap = trimapBytes.scaled(otherSize);  // nearest pixels keep the classes
    ASSERT_TRUE(otherTrimap.save(file("trimap2.png")));
    std::unique_ptr<EditorRun> runs[2];
    runs[0] = std::make_unique<EditorRun>(user("together"), editorArgs());
    runs[1] = std::make_unique<EditorRun>(
        user("together"), QStringList{file("photo2.png"), file("trimap2.png"), QStringLiteral("-o"), file("mask2.png")});
    int loser = -1;
    QElapsedTimer clock;
    clock.start();
    while (loser < 0 && clock.elapsed() < 30000) {
        for (int i = 0; i < 2 && loser < 0; ++i)
            if (!runs[i]->running())
                loser = i;
        QThread::msleep(50);
    }
    ASSERT_GE(loser, 0) << "neither session was refused";
    const int winner = 1 - loser;
    const HostResult refused = runs[loser]->finish(1000);
    EXPECT_EQ(refused.hostExit, 2) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("another editor session of this user is running")))
        << refused.output.toStdString();
    EXPECT_TRUE(refused.status.isEmpty()) << refused.output.toStdString();

    EditorRun& first = *runs[winner];
    const QString window = first.waitForWindow(30000);
    ASSERT_FALSE(window.isEmpty()) << "the running session's window did not appear";
    first.key(window, QStringLiteral("Return"));
    clock.restart();
    while (first.running() && clock.elapsed() < 120000) {
        QThread::msleep(500);
        first.key(window, QStringLiteral("ctrl+Return"));  // ignored until the compute has ended
    }
    const HostResult result = first.finish(10000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.status, QStringLiteral("0")) << result.output.toStdString();
    EXPECT_EQ(result.hostExit, 0);
    EXPECT_FALSE(result.output.contains(QStringLiteral("guard bytes")));
    const QImage mask = QImage(file(winner == 0 ? "mask.png" : "mask2.png")).convertToFormat(QImage::Format_Grayscale8);
    const QImage& ownTrimap = winner == 0 ? trimapBytes : otherTrimap;
    ASSERT_EQ(mask.size(), ownTrimap.size());
    int compute = 0;
    EXPECT_EQ(pixelsOutsideTheirClass(ownTrimap, mask, &compute), 0);
    EXPECT_GT(compute, 0);
    EXPECT_FALSE(QFile::exists(file(winner == 0 ? "mask2.png" : "mask.png")));
    EXPECT_TRUE(first.leftoverChannelFiles().isEmpty()) << first.leftoverChannelFiles().join(' ').toStdString();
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
