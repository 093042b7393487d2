// The stand-in host: its batch mode with the real engine on the bundled
// sample, its error exits, and its editor mode against a stand-in editor.
// The stand-in editor is this very program started with ZV_FAKE_EDITOR set:
// it then acts before main, through the same exchange class the editor uses.
#include "support/address_space.h"
#include "zvipc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>

namespace {

long long monotonicMs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// ---- the stand-in editor --------------------------------------------------

// Opens and locks the three channels like the editor, then ends as the
// scenario says: "ok" writes 200 over every COMPUTE byte and the status 0;
// "cancel" the status 1; "error" the status 2 with a message and exit -1;
// "guard" reports the image guard check in the message; "smash" also
// overwrites the mask's first guard byte. After OK or Cancel the message
// says "waited" when the parameter lock was held by the host at first, else
// "free@T" with T the monotonic time in milliseconds of the first try.
// "hold" and "late" end as "ok" does, but first create the file "ready" in
// $ZV_FAKE_DIR and wait for a file "release" there: "hold" once it holds the
// three locks, "late" before it opens any channel.
int fakeEditor(const std::string& scenario)
{
    const std::string dir = std::getenv("ZV_FAKE_DIR") ? std::getenv("ZV_FAKE_DIR") : "";
    auto readyThenWait = [&] {
        std::ofstream(dir + "/ready") << "ready";
        for (int ms = 0; ms < 60000 && !std::filesystem::exists(dir + "/release"); ms += 5)
            ::usleep(5000);
    };
    if (scenario == "late")
        readyThenWait();
    try {
        const long long triedAt = monotonicMs();
        CZVIPC<IPCParams> param(kIpcParamName, 0);
        const bool waited = param.lock() == kIpcBusy;
        if (waited)
            param.lockWaiting();
        IPCParams& record = *param.getDataPtr();
        CZVIPC<unsigned char> mask(kIpcMaskName, 0);
        mask.lockWaiting();
        CZVIPC<unsigned char> image(kIpcImageName, 0);
        image.lockWaiting();
        if (scenario == "hold")
            readyThenWait();
        if (const char* error = ipcLayoutError(record, image.getCount(), mask.getCount())) {
            record.status = 2;
            setIpcMessage(record, error);
            return -1;
        }
        if (scenario == "guard") {
            record.status = 2;
            setIpcMessage(record, image.verifyMem() == kIpcGuardChanged ? "IPC memory verify fail" : "guard intact");
            return -1;
        }
        for (int y = 0; y < record.height; ++y) {
            unsigned char* row = mask.getDataPtr() + static_cast<long>(y) * record.maskRowBytes;
            for (int x = 0; x < record.width; ++x)
                if (row[x] != 0 && row[x] != 255)
                    row[x] = 200;
        }
        if (scenario == "smash")
            mask.getDataPtr()[mask.getCount()] = 0;
        mask.unlock();
        image.unlock();
        if (scenario == "error") {
            record.status = 2;
            setIpcMessage(record, "unknown throw from GUI");
            return -1;
        }
        record.status = scenario == "cancel" ? 1 : 0;
        setIpcMessage(record, waited ? "waited" : ("free@" + std::to_string(triedAt)).c_str());
        param.unlock();
        return 0;
    } catch (int code) {
        return 100;
    }
}

const bool kFakeEditorRan = [] {
    if (const char* scenario = std::getenv("ZV_FAKE_EDITOR"))
        std::_Exit(fakeEditor(scenario) & 0xFF);
    return false;
}();

// ---- helpers -----------------------------------------------------------------

struct HostRun {
    int exitCode = -1;
    QString out, err;
};

QString samplePath(const char* file)
{
    return QDir(QString::fromUtf8(ZV_TEST_SOURCE_DIR)).filePath(QStringLiteral("../host/samples/") +
                                                                 QLatin1String(file));
}

// Starts zvhost under this test's own user name; fakeDir is the stand-in
// editor's $ZV_FAKE_DIR, extra further variables.
void startHost(QProcess& process, const QStringList& args, const char* fakeScenario,
               const QString& fakeDir = QString(), const QProcessEnvironment& extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.insert(QStringLiteral("USER"), QStringLiteral("zvtest-host-%1").arg(::getpid()));
    if (fakeScenario)
        env.insert(QStringLiteral("ZV_FAKE_EDITOR"), QString::fromLatin1(fakeScenario));
    if (!fakeDir.isEmpty())
        env.insert(QStringLiteral("ZV_FAKE_DIR"), fakeDir);
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(ZV_BIN_DIR) + QStringLiteral("/zvhost"), args);
}

HostRun finishHost(QProcess& process)
{
    HostRun run;
    // A process found ended already has nothing to wait for.
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(300000);
    if (!ended || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

HostRun runHost(const QStringList& args, const char* fakeScenario = nullptr, const QProcessEnvironment& extra = {})
{
    QProcess process;
    startHost(process, args, fakeScenario, QString(), extra);
    return finishHost(process);
}

std::string channelFolder()
{
    return "/tmp/boost_interprocess_zvtest-host-" + std::to_string(::getpid()) + "/Zarvo_IPC";
}

// The channel files of this test's user (the session lock is no channel
// file: it stays), with the inode and modification time of each.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> channelFiles()
{
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(channelFolder(), ignored)) {
        struct stat st;
        if (entry.path().filename() != "session.lock" && ::stat(entry.path().c_str(), &st) == 0)
            files[entry.path().filename().string()] = {st.st_ino,
                                                       st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return files;
}

bool waitForFile(const QString& path)
{
    for (int ms = 0; ms < 60000 && !QFile::exists(path); ms += 5)
        ::usleep(5000);
    return QFile::exists(path);
}

bool realEngineComputes()
{
    QFile engine(QString::fromUtf8(ZV_ENGINE_PATH));
    return engine.exists();
}

class Host : public ::testing::Test {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all("/tmp/boost_interprocess_zvtest-host-" + std::to_string(::getpid()), ignored);
    }
    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

// A picture of the given size, red left half, blue right half, and its
// trimap: KEEP left of column 12, CUT from column 28, COMPUTE between.
void writeCase(const QString& imagePath, const QString& trimapPath, QSize size, int trimapWidth)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < size.width() / 2 ? qRgb(220, 30, 30) : qRgb(30, 40, 210));
    image.save(imagePath);
    QImage trimap(trimapWidth, size.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < trimapWidth; ++x)
            trimap.scanLine(y)[x] = x < 12 ? 255 : x >= 28 ? 0 : 128;
    trimap.save(trimapPath);
}

// The 40 x 30 case (with a trimap of another width for the size checks).
void writeSmallCase(const QString& imagePath, const QString& trimapPath, int trimapWidth = 40)
{
    writeCase(imagePath, trimapPath, QSize(40, 30), trimapWidth);
}

// ---- batch mode ----------------------------------------------------------------

TEST_F(Host, BatchCutsOutTheBundledSample)
{
    if (!realEngineComputes())
        GTEST_SKIP() << "engine library not built";
    const HostRun run = runHost({QStringLiteral("--batch"), samplePath("coffee.png"), samplePath("coffee-trimap.png"),
                             QStringLiteral("-o"), file("mask.png"), QStringLiteral("--cutout"), file("cut.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("cutout: ") + file("cut.png")));

    const QImage photo = QImage(samplePath("coffee.png")).convertToFormat(QImage::Format_ARGB32);
    const QImage trimap = QImage(samplePath("coffee-trimap.png")).convertToFormat(QImage::Format_Grayscale8);
    const QImage mask(file("mask.png"));
    const QImage cut = QImage(file("cut.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(mask.format(), QImage::Format_Grayscale8);
    ASSERT_EQ(mask.size(), photo.size());
    ASSERT_EQ(cut.size(), photo.size());
    long band = 0, nearKeep = 0, nearCut = 0;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            const int t = trimap.constScanLine(y)[x], m = mask.constScanLine(y)[x];
            if (t == 255 || t == 0) {
                ASSERT_EQ(m, t) << "known pixel changed at " << x << "," << y;
            } else {
                ++band;
                nearKeep += m >= 240;
                nearCut += m <= 15;
                ASSERT_TRUE(m >= 1 && m <= 254) << "computed alpha at " << x << "," << y;
            }
            const QRgb c = cut.pixel(x, y);
            ASSERT_EQ(qAlpha(c), m);
            if (m > 0) {
                ASSERT_EQ(c & 0xFFFFFF, photo.pixel(x, y) & 0xFFFFFF);
            }
        }
    ASSERT_GT(band, 0);
    // The band straddles the edges: a good part of it goes to either side.
    EXPECT_GT(nearKeep, band / 5);
    EXPECT_GT(nearCut, band / 5);
    // Well inside the saucer and well outside it.
    EXPECT_EQ(mask.constScanLine(330)[280], 255);
    EXPECT_EQ(mask.constScanLine(20)[20], 0);
}

TEST_F(Host, BatchResultDoesNotDependOnRowPadding)
{
    if (!realEngineComputes())
        GTEST_SKIP() << "engine library not built";
    writeSmallCase(file("img.png"), file("tri.png"));
    // Rows of 4 * width + 13 bytes put most pixels off 4-byte boundaries.
    const HostRun plain = runHost({QStringLiteral("--batch"), file("img.png"), file("tri.png"), QStringLiteral("-o"),
                               file("a.png"), QStringLiteral("--cutout"), file("ca.png")});
    const HostRun padded = runHost({QStringLiteral("--batch"), file("img.png"), file("tri.png"), QStringLiteral("-o"),
                                file("b.png"), QStringLiteral("--cutout"), file("cb.png"), QStringLiteral("--pad"),
                                QStringLiteral("13")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    ASSERT_EQ(padded.exitCode, 0) << padded.err.toStdString();
    const QImage a(file("a.png")), b(file("b.png"));
    EXPECT_EQ(a, b);
    const QImage cutA(file("ca.png")), cutB(file("cb.png"));
    ASSERT_FALSE(cutA.isNull());
    EXPECT_EQ(cutA, cutB);
    EXPECT_EQ(qAlpha(cutB.pixel(16, 15)), a.constScanLine(15)[16]);
    EXPECT_EQ(cutB.pixel(16, 15) & 0xFFFFFFu, qRgb(220, 30, 30) & 0xFFFFFFu);
    EXPECT_EQ(a.constScanLine(5)[5], 255);
    EXPECT_EQ(a.constScanLine(5)[35], 0);
    EXPECT_GT(a.constScanLine(15)[16], 128);
    EXPECT_LT(a.constScanLine(15)[24], 128);
}

TEST_F(Host, BatchErrorsExitWithAClearMessage)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    writeSmallCase(file("img2.png"), file("narrow.png"), 39);
    QImage allCompute(40, 30, QImage::Format_Grayscale8);
    allCompute.fill(128);
    allCompute.save(file("compute.png"));
    QFile broken(file("libzviparvex20.so"));  // there, but no library
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a shared library\n");
    broken.close();
    struct Case {
        QStringList args;
        int exitCode;
        std::string says;
        bool needsEngine;
        const char* stubResult = nullptr;  // the stand-in engine's compute result
    };
    const QString o = QStringLiteral("-o"), mask = file("m.png");
    const QStringList stubBatch = {QStringLiteral("--batch"), file("img.png"), file("tri.png"), o, mask,
                                   QStringLiteral("--engine"), QString::fromUtf8(ZV_BIN_DIR) +
                                                                   QStringLiteral("/libzvstubengine.so")};
    const Case cases[] = {
        {{QStringLiteral("--batch"), file("missing.png"), file("tri.png"), o, mask}, 1, "cannot read", false},
        {{QStringLiteral("--batch"), file("img.png"), file("narrow.png"), o, mask}, 1, "size mismatch", false},
        {{QStringLiteral("--batch"), file("img.png"), o, mask}, 64, "(missing: TRIMAP)", false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png")}, 64, "(missing: -o MASK.png)", false},
        {{QStringLiteral("--batch")}, 64, "--batch needs IMAGE, TRIMAP and -o MASK.png (missing: IMAGE, TRIMAP, -o",
         false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png"), QStringLiteral("extra.png"), o, mask},
         64, "--batch takes IMAGE and TRIMAP, nothing more: extra.png", false},
        {{}, 64, "expected IMAGE and an optional TRIMAP", false},
        {{file("img.png"), file("tri.png"), QStringLiteral("extra.png")}, 64, "not also: extra.png", false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png"), o, mask, QStringLiteral("--hlep")}, 64,
         "unknown option: --hlep", false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png"), o, mask, QStringLiteral("--hardness"),
          QStringLiteral("101")},
         64, "--hardness", false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png"), o, mask, QStringLiteral("--engine"),
          file("none.so")},
         3, "cannot load image processing engine", false},
        {{QStringLiteral("--batch"), file("img.png"), file("tri.png"), o, mask, QStringLiteral("--engine"),
          file("libzviparvex20.so")},
         3, "cannot load image processing engine: Cannot load library " + file("libzviparvex20.so").toStdString(),
         false},
        {{QStringLiteral("--batch"), file("img.png"), file("compute.png"), o, mask}, 4, "too few KEEP or CUT", true},
        // Memory running out in the engine (the solver's own report, an image
        // buffer, the solver's arrays) is no engine failure.
        {stubBatch, 4,
         "cannot compute: there was not enough memory for this photo; close other programs, or use --draft or a "
         "smaller image",
         false, "-875"},
        {stubBatch + QStringList{QStringLiteral("--draft")}, 4,
         "cannot compute: there was not enough memory for this photo; close other programs or use a smaller image",
         false, "-898"},
        {stubBatch, 4, "there was not enough memory for this photo", false, "-870"},
        {stubBatch, 4, "image is too large for this computer's memory", false, "3"},
        {stubBatch, 4, "the engine failed to compute the mask", false, "-897"},
        {stubBatch, 4, "the engine failed to compute the mask", false, "-1000"},
    };
    for (const Case& c : cases) {
        if (c.needsEngine && !realEngineComputes())
            continue;
        QProcessEnvironment extra;
        if (c.stubResult)
            extra.insert(QStringLiteral("ZV_STUB_KEEPCUT_RESULT"), QString::fromLatin1(c.stubResult));
        const HostRun run = runHost(c.args, nullptr, extra);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromStdString(c.says))) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(mask)) << c.says;
    }
}

TEST_F(Host, HelpPrintsTheUsageToStandardOutputAndExitsZero)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    const QStringList asks[] = {
        {QStringLiteral("--help")},
        {QStringLiteral("-h")},
        {QStringLiteral("--batch"), QStringLiteral("--help")},
        {QStringLiteral("--batch"), file("img.png"), file("tri.png"), QStringLiteral("-o"), file("m.png"),
         QStringLiteral("-h")},
        {file("img.png"), QStringLiteral("--help"), QStringLiteral("--no-such-option")},
    };
    for (const QStringList& args : asks) {
        const HostRun run = runHost(args);
        EXPECT_EQ(run.exitCode, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QLatin1String("usage: zvhost IMAGE [TRIMAP]"))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String("zvhost --batch IMAGE TRIMAP -o MASK.png")));
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        // Help does nothing else: no mask, no channel folder.
        EXPECT_FALSE(QFile::exists(file("m.png")));
        EXPECT_FALSE(std::filesystem::exists(channelFolder()));
    }
}

// Under any cap on its address space, from too small to load its libraries
// to enough to finish, batch mode ends with an exit code, and with a message
// unless it finished: never a signal or a hang. Where no thread could be
// started for the engine, it used to abort. What a run needs grows with its
// OpenMP team (each thread's stack and work buffers), so the team is pinned
// to four threads: with the machine's own count, 16 or more cores need more
// than the largest cap. Only the soft limit is lowered, as an unprivileged
// process can do under a hard limit already in force.
TEST_F(Host, BatchUnderAnyAddressSpaceCapEndsWithAStatus)
{
    constexpr int largestCapMb = 400;
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(largestCapMb) << 20);
    if (!realEngineComputes())
        GTEST_SKIP() << "engine library not built";
    writeCase(file("img.png"), file("tri.png"), QSize(1600, 1200), 1600);
    const QString zvhost = QString::fromUtf8(ZV_BIN_DIR) + QStringLiteral("/zvhost");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("4"));
    int finished = 0;
    for (int mb = 60; mb <= largestCapMb; mb += 5) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("ulimit -S -v \"$0\" && exec \"$@\""),
                       QString::number(mb * 1024), zvhost, QStringLiteral("--batch"), file("img.png"),
                       file("tri.png"), QStringLiteral("-o"), file("m.png")});
        ASSERT_TRUE(process.waitForFinished(120000)) << mb << " MB: no end";
        const std::string err = process.readAllStandardError().toStdString();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << mb << " MB: " << err;
        if (process.exitCode() == 0) {
            ++finished;
            EXPECT_TRUE(QFile::remove(file("m.png"))) << mb << " MB: finished without a mask";
        } else {
            EXPECT_NE(err.find_first_not_of(" \n"), std::string::npos) << mb << " MB: exit "
                                                                      << process.exitCode() << " and no message";
            EXPECT_FALSE(QFile::exists(file("m.png"))) << mb << " MB";
        }
    }
    EXPECT_GT(finished, 0) << "no cap was enough";
}

// ---- editor mode, against the stand-in editor ----------------------------------

QStringList editorArgs(const QString& image, const QString& trimap, const QString& mask, const QString& cut)
{
    return {image, trimap, QStringLiteral("-o"), mask, QStringLiteral("--cutout"), cut, QStringLiteral("--editor"),
            QStringLiteral("/proc/%1/exe").arg(::getpid())};
}

TEST_F(Host, EditorOkHandsTheMaskBackThroughPaddedRows)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    QStringList args = editorArgs(file("img.png"), file("tri.png"), file("m.png"), file("c.png"));
    args << QStringLiteral("--pad") << QStringLiteral("7");
    const HostRun run = runHost(args, "ok");
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("status=0 exit=0 message=free@"))) << run.out.toStdString();
    const QImage mask(file("m.png"));
    EXPECT_EQ(mask.constScanLine(3)[3], 255);
    EXPECT_EQ(mask.constScanLine(3)[20], 200);
    EXPECT_EQ(mask.constScanLine(29)[39], 0);
    EXPECT_EQ(qAlpha(QImage(file("c.png")).pixel(20, 3)), 200);
    // The host removes its channels; only the session lock stays.
    EXPECT_TRUE(channelFiles().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(channelFolder() + "/session.lock"));
}

TEST_F(Host, EditorWaitsWhileTheHostHoldsTheParameterLock)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    QStringList args = editorArgs(file("img.png"), file("tri.png"), file("m.png"), file("c.png"));
    const int holdMs = 400;
    args << QStringLiteral("--hold-param-lock") << QString::number(holdMs);
    const long long start = monotonicMs();
    const HostRun run = runHost(args, "ok");
    EXPECT_GE(monotonicMs() - start, holdMs);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    // The host takes the lock before it starts the editor and holds it for
    // holdMs: an editor that tried earlier than that must have waited; only
    // a slow start may find the lock free.
    const QString line = run.out.section(QLatin1Char('\n'), 0, 0);
    ASSERT_TRUE(line.startsWith(QStringLiteral("status=0 exit=0 message="))) << line.toStdString();
    const QString message = line.mid(24);
    if (message != QLatin1String("waited")) {
        ASSERT_TRUE(message.startsWith(QLatin1String("free@"))) << message.toStdString();
        EXPECT_GE(message.mid(5).toLongLong(), start + holdMs) << "the editor found the lock free while it was held";
    }
    EXPECT_EQ(QImage(file("m.png")).constScanLine(3)[20], 200);
}

TEST_F(Host, EditorOutcomesOtherThanOk)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    struct Case {
        const char* scenario;
        QStringList extra;
        int exitCode;
        const char* line;
    };
    const Case cases[] = {
        {"cancel", {}, 1, "status=1 exit=0 message=free@"},
        {"error", {}, 2, "status=2 exit=-1 message=unknown throw from GUI"},
        {"guard", {QStringLiteral("--fault"), QStringLiteral("guard")}, 2,
         "status=2 exit=-1 message=IPC memory verify fail"},
        {"guard", {}, 2, "status=2 exit=-1 message=guard intact"},
        {"ok", {QStringLiteral("--fault"), QStringLiteral("no-mask")}, 2, "status=none exit=100 message="},
        {"smash", {}, 2, "status=0 exit=0 message=free@"},
    };
    for (const Case& c : cases) {
        QStringList args = editorArgs(file("img.png"), file("tri.png"), file("m.png"), file("c.png"));
        args << c.extra;
        const HostRun run = runHost(args, c.scenario);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.scenario << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QLatin1String(c.line))) << c.scenario << ": " << run.out.toStdString();
        EXPECT_FALSE(QFile::exists(file("m.png"))) << c.scenario;
        if (std::strcmp(c.scenario, "smash") == 0) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("guard bytes after the mask"))) << run.err.toStdString();
        }
    }
}

// The channel names are per user: a second host started while the first
// one's editor is starting up or running refuses with exit 2, and opens,
// takes over or removes none of the first session's files, which then ends
// normally.
TEST_F(Host, SecondSessionOfTheSameUserIsRefusedAndTheFirstEndsNormally)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    for (const char* scenario : {"hold", "late"}) {
        SCOPED_TRACE(scenario);
        QTemporaryDir fake;
        ASSERT_TRUE(fake.isValid());
        QProcess first;
        startHost(first, editorArgs(file("img.png"), file("tri.png"), file("m1.png"), file("c1.png")), scenario,
                  fake.path());
        ASSERT_TRUE(waitForFile(fake.filePath(QStringLiteral("ready")))) << "the first editor never started";
        const auto before = channelFiles();
        ASSERT_EQ(before.size(), 6u);
        ::usleep(20000);  // a rewrite would show in the modification times

        const HostRun second = runHost(editorArgs(file("img.png"), file("tri.png"), file("m2.png"), file("c2.png")), "ok");
        EXPECT_EQ(second.exitCode, 2);
        EXPECT_EQ(second.err.toStdString(), "zvhost: another editor session of this user is running (it holds " +
                                                channelFolder() + "/session.lock); start this one when it has ended\n");
        EXPECT_TRUE(second.out.isEmpty()) << second.out.toStdString();
        EXPECT_EQ(channelFiles(), before);

        std::ofstream(fake.filePath(QStringLiteral("release")).toStdString()) << "go";
        const HostRun run = finishHost(first);
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("status=0 exit=0 message=free@"))) << run.out.toStdString();
        EXPECT_EQ(QImage(file("m1.png")).constScanLine(3)[20], 200);
        EXPECT_FALSE(QFile::exists(file("m2.png")));
        EXPECT_TRUE(channelFiles().empty());
        QFile::remove(file("m1.png"));
    }
}

// Two sessions started together, in a loop, each pair with photos of two
// sizes: every time exactly one runs and hands back a mask of its own
// photo's size, and the other is refused at once.
TEST_F(Host, SessionsStartedTogetherRunOneAtATime)
{
    const QSize sizes[2] = {QSize(40, 30), QSize(64, 22)};
    writeCase(file("a.png"), file("ta.png"), sizes[0], sizes[0].width());
    writeCase(file("b.png"), file("tb.png"), sizes[1], sizes[1].width());
    int won[2] = {0, 0};
    for (int pair = 0; pair < 12; ++pair) {
        SCOPED_TRACE(pair);
        QTemporaryDir fake;
        ASSERT_TRUE(fake.isValid());
        QFile::remove(file("ma.png"));
        QFile::remove(file("mb.png"));
        // The winner's editor holds the session until the loser has ended,
        // however slowly either starts.
        QProcess hosts[2];
        startHost(hosts[0], editorArgs(file("a.png"), file("ta.png"), file("ma.png"), file("ca.png")), "hold",
                  fake.path());
        startHost(hosts[1], editorArgs(file("b.png"), file("tb.png"), file("mb.png"), file("cb.png")), "hold",
                  fake.path());
        int loser = -1;
        for (int ms = 0; ms < 120000 && loser < 0; ms += 5) {
            for (int i = 0; i < 2 && loser < 0; ++i)
                if (hosts[i].waitForFinished(0))
                    loser = i;
            if (loser < 0)
                ::usleep(5000);
        }
        ASSERT_GE(loser, 0) << "neither session ended";
        const HostRun refused = finishHost(hosts[loser]);
        std::ofstream(fake.filePath(QStringLiteral("release")).toStdString()) << "go";
        const int winner = 1 - loser;
        const HostRun ran = finishHost(hosts[winner]);

        EXPECT_EQ(refused.exitCode, 2) << refused.out.toStdString() << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("another editor session of this user is running")))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
        ASSERT_EQ(ran.exitCode, 0) << ran.out.toStdString() << ran.err.toStdString();
        const QImage mask(file(winner == 0 ? "ma.png" : "mb.png"));
        EXPECT_EQ(mask.size(), sizes[winner]);
        EXPECT_EQ(mask.constScanLine(3)[20], 200);
        EXPECT_EQ(mask.constScanLine(3)[3], 255);
        EXPECT_FALSE(QFile::exists(file(loser == 0 ? "ma.png" : "mb.png")));
        EXPECT_TRUE(channelFiles().empty());
        ++won[winner];
    }
    std::printf("sessions won by the first / second started: %d / %d\n", won[0], won[1]);
}

// The session lasts until the host and its editor have both ended: a host
// killed while its editor runs leaves the session to the editor, and once
// that has ended too, the leftover channel files block nobody.
TEST_F(Host, EditorOfAKilledHostKeepsTheSessionUntilItEnds)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    QTemporaryDir fake;
    ASSERT_TRUE(fake.isValid());
    QProcess first;
    startHost(first, editorArgs(file("img.png"), file("tri.png"), file("m1.png"), file("c1.png")), "hold",
              fake.path());
    ASSERT_TRUE(waitForFile(fake.filePath(QStringLiteral("ready")))) << "the first editor never started";
    first.kill();
    ASSERT_TRUE(first.waitForFinished(30000));

    const HostRun second = runHost(editorArgs(file("img.png"), file("tri.png"), file("m2.png"), file("c2.png")), "ok");
    EXPECT_EQ(second.exitCode, 2) << second.out.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("another editor session of this user is running")))
        << second.err.toStdString();

    std::ofstream(fake.filePath(QStringLiteral("release")).toStdString()) << "go";
    // The orphaned editor ends on its own; the lock goes with it.
    const int lock = ::open((channelFolder() + "/session.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    bool freed = false;
    for (int ms = 0; ms < 60000 && !freed; ms += 10) {
        freed = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!freed)
            ::usleep(10000);
    }
    ::close(lock);
    ASSERT_TRUE(freed) << "the editor's end did not free the session";

    const HostRun third = runHost(editorArgs(file("img.png"), file("tri.png"), file("m3.png"), file("c3.png")), "ok");
    EXPECT_EQ(third.exitCode, 0) << third.out.toStdString() << third.err.toStdString();
    EXPECT_EQ(QImage(file("m3.png")).constScanLine(3)[20], 200);
}

// The files of a crashed session hold locks and marks of processes that are
// gone, or whose ids now belong to live, unrelated processes: neither kind
// blocks the next session, which replaces the files.
TEST_F(Host, LeftoversOfACrashedSessionNeverBlockTheNext)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    const pid_t gone = ::fork();
    if (gone == 0)
        std::_Exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    for (const pid_t holder : {gone, ::getpid(), pid_t(1)}) {
        SCOPED_TRACE(holder);
        {
            const QByteArray ownUser = qgetenv("USER");
            qputenv("USER", QStringLiteral("zvtest-host-%1").arg(::getpid()).toUtf8());
            CZVIPC<IPCParams> param(kIpcParamName, 1);
            CZVIPC<unsigned char> mask(kIpcMaskName, 7);
            qputenv("USER", ownUser);
            std::memset(param.getDataPtr()->hostHead, 1, sizeof param.getDataPtr()->hostHead);
            std::memcpy(param.getDataPtr()->hostHead, &holder, sizeof holder);
            for (IPCInfo* info : {param.getInfoPtr(), mask.getInfoPtr()}) {
                info->spin = 1;
                info->ownerPid = holder;
                info->recursion = 1;
            }
            // Leave the files behind as a crash would.
            const std::string folder = channelFolder();
            for (const char* name :
                 {"__zarvoParvex_param", "__zarvoParvex_paramInfo", "__zarvoParvex_mask", "__zarvoParvex_maskInfo"})
                ASSERT_EQ(::link((folder + "/" + name).c_str(), (folder + "/" + name + ".keep").c_str()), 0);
        }
        for (const char* name :
             {"__zarvoParvex_param", "__zarvoParvex_paramInfo", "__zarvoParvex_mask", "__zarvoParvex_maskInfo"})
            std::filesystem::rename(channelFolder() + "/" + name + ".keep", channelFolder() + "/" + name);
        const HostRun run = runHost(editorArgs(file("img.png"), file("tri.png"), file("m1.png"), file("c1.png")), "ok");
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(QImage(file("m1.png")).constScanLine(3)[20], 200);
        EXPECT_TRUE(channelFiles().empty());
        QFile::remove(file("m1.png"));
    }
}

// An unsafe folder or a channel name taken by a folder: the host says which
// path, what is wrong and what to do, and opens, reads or writes nothing
// through a folder that fails its checks, before it even reads its image.
TEST_F(Host, UnsafeFoldersAreRefusedBeforeAnythingIsOpenedThroughThem)
{
    writeSmallCase(file("img.png"), file("tri.png"));
    const std::string fixed = channelFolder();
    const std::string user = std::filesystem::path(fixed).parent_path().string();
    const std::string elsewhere = file("elsewhere").toStdString();

    // Another folder of this user, holding a stale parameter record with
    // its lock taken: reached only through a link in the fixed folder's place.
    std::filesystem::create_directories(user);
    ::chmod(user.c_str(), 0700);
    std::filesystem::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    IPCInfo stale{};
    stale.count = 1;
    stale.spin = 1;
    stale.ownerPid = 1;
    stale.recursion = 1;
    std::ofstream(elsewhere + "/__zarvoParvex_paramInfo", std::ios::binary)
        .write(reinterpret_cast<const char*>(&stale), sizeof stale);
    struct stat staleBefore;
    ASSERT_EQ(::stat((elsewhere + "/__zarvoParvex_paramInfo").c_str(), &staleBefore), 0);

    const std::string prefix = "zvhost: cannot create the shared-memory channels (code -1006): ";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* image;  // a missing one shows that the folders come first
        std::string says;
    };
    const std::string mask = fixed + "/__zarvoParvex_mask";
    const Case cases[] = {
        {"fixed folder is a link", [&] { std::filesystem::create_directory_symlink(elsewhere, fixed); }, "none.png",
         prefix + fixed + " is a symbolic link, not a folder: remove it (a private folder is made in its place)\n"},
        {"per-user folder writable by others", [&] { ::chmod(user.c_str(), 0777); }, "none.png",
         prefix + user + " is writable by its group or by others: make it private (chmod 700 " + user +
             ") or remove it\n"},
        {"fixed folder not writable by its owner",
         [&] {
             std::filesystem::create_directory(fixed);
             ::chmod(fixed.c_str(), 0500);
         },
         "none.png", prefix + fixed + " does not let this user read, write and enter it: chmod 700 " + fixed +
                         ", or remove it\n"},
        {"session lock name taken by a folder",
         [&] { std::filesystem::create_directories(fixed + "/session.lock"); }, "none.png",
         prefix + fixed + "/session.lock cannot be opened as the session lock (" + std::strerror(EISDIR) +
             "): remove it\n"},
        {"channel name taken by a folder", [&] { std::filesystem::create_directories(mask); }, "img.png",
         prefix + mask + " is a folder where a channel file belongs: remove the folder " + mask + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        const HostRun run = runHost(editorArgs(file(c.image), file("tri.png"), file("m.png"), file("c.png")), "ok");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.toStdString(), c.says);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_FALSE(QFile::exists(file("m.png")));

        ::chmod(user.c_str(), 0700);
        ::chmod(fixed.c_str(), 0700);
        std::error_code ignored;
        if (std::filesystem::is_symlink(fixed))
            std::filesystem::remove(fixed);
        std::filesystem::remove_all(fixed, ignored);
    }
    // Nothing was made, locked or written through the link.
    struct stat staleAfter;
    ASSERT_EQ(::stat((elsewhere + "/__zarvoParvex_paramInfo").c_str(), &staleAfter), 0);
    EXPECT_EQ(staleAfter.st_mtim.tv_sec, staleBefore.st_mtim.tv_sec);
    EXPECT_EQ(staleAfter.st_mtim.tv_nsec, staleBefore.st_mtim.tv_nsec);
    IPCInfo read{};
    std::ifstream(elsewhere + "/__zarvoParvex_paramInfo", std::ios::binary)
        .read(reinterpret_cast<char*>(&read), sizeof read);
    EXPECT_EQ(std::memcmp(&read, &stale, sizeof read), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), std::filesystem::directory_iterator()), 1);
}

} // namespace
