// The update check end to end against a small web server that the test runs
// itself on the loopback address: description parsing and version
// comparison, the boxes a user sees, the download with its digest check,
// cancel, the size limit, refused addresses and the installer volume poll.
#include "mainwindowrig.h"

#include "zvupdate.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProgressDialog>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace {

using zvtest::MainWindowTest;

// A tiny HTTP/1.1 server: one canned answer per path. A stalled answer sends
// its headers and the first bytes of the body, then nothing more.
class LoopbackServer {
public:
    struct Route {
        // The default arguments let a Route be built from nothing, which QMap's operator[] needs
        // when a path is assigned for the first time.
        Route(int status_ = 200, QByteArray body_ = {}, qint64 stallAfter_ = -1, QByteArray location_ = {})
            : status(status_), body(std::move(body_)), stallAfter(stallAfter_), location(std::move(location_))
        {
        }
        int status;
        QByteArray body;
        qint64 stallAfter;    // >= 0: send only this many body bytes
        QByteArray location;  // sent as Location (with a 302 status)
    };

    LoopbackServer()
    {
        // No port is given, so the system picks a free one and root() reads it back. That lets two
        // servers run side by side in the redirect test.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
    }

    // The numeric address matters: the manager refuses "localhost" as a site, as the table of
    // sites further down shows.
    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    QString url(const QString& path) const { return root() + path; }

    QMap<QString, Route> routes;
    // Requests are counted per path, including paths without a route, so a test can tell that
    // something was asked for even if the answer was a 404.
    QMap<QString, int> hits;

private:
    void serve(QTcpSocket* socket)
    {
        // The buffer is shared by both handlers and outlives this call. The disconnected handler
        // frees it along with the socket.
        auto* request = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // A request may arrive in several pieces. The blank line marks the end of the headers,
            // and until it is there the bytes are only collected.
            if (!request->contains("\r\n\r\n"))
                return;
            // The second word of the request line is the path exactly as sent, still
            // percent-encoded. Keys in routes must therefore be written in encoded form, such as
            // "%20" for a space.
            const QString path = QString::fromLatin1(request->split(' ').value(1));
            request->clear();
            hits[path] += 1;
            const Route route = routes.value(path, Route{404, "not here", -1});
            const QByteArray reason = route.status == 200 ? "OK" : route.status == 302 ? "Found" : "Not Found";
            const QByteArray location = route.location.isEmpty() ? QByteArray() : "Location: " + route.location + "\r\n";
            // Content-Length gives the size of the full body even for a stalled route. With 200000
            // announced and 1000 sent, the client keeps waiting for the rest, which holds a
            // download in progress.
            socket->write("HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason + "\r\n" + location +
                          "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n" +
                          "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
            if (route.stallAfter >= 0) {
                socket->write(route.body.left(route.stallAfter));
                // Returning without closing the connection is what makes the stall. A disconnect
                // here would end the transfer early instead.
                return;
            }
            socket->write(route.body);
            // disconnectFromHost() closes only after the pending bytes have been written, so the
            // body is not cut off.
            socket->disconnectFromHost();
        });
    }

    QTcpServer server;
};

// Answers each box by its main text (the button text to press), records every
// box, and checks that server text can never be taken for markup.
struct UpdateDialogs : zvtest::ScriptedDialogs {
    // A box whose text has no entry gets an empty answer. The version test relies on this to
    // decline the offer.
    QMap<QString, QString> answers;
    QStringList markupBoxes;

    QAbstractButton* exec(QMessageBox& box) override
    {
        // QMessageBox has no accessor for the format of its informative text, so the label is
        // looked up by the object name Qt gives it. It is null when a box has no such text.
        const auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (box.textFormat() != Qt::PlainText || (informative && informative->textFormat() != Qt::PlainText))
            markupBoxes << box.text();
        // The answer has to be chosen before the base class runs the box.
        answer = answers.value(box.text());
        return ScriptedDialogs::exec(box);
    }
};

QByteArray description(const QString& version, const QString& link = QString(), const QByteArray& digest = {},
                       const QString& root = QStringLiteral("ZarvoParvex"), const QByteArray& packageDigest = {})
{
    // The arguments go into the XML unescaped, so a caller can put any text into the version, such
    // as the path used among the broken descriptions.
    QByteArray xml = "<" + root.toUtf8() + "><version>" + version.toUtf8() + "</version>";
    xml += "<link leopard_setup=\"" + link.toUtf8() + "\" tiger_setup=\"http://old.example/x.dmg\"/>";
    xml += "<notes>Faster <b>computes</b></notes>";
    // An empty installer digest leaves out the whole element, and the package digest with it. An
    // empty package digest alone still yields an empty attribute.
    if (!digest.isEmpty())
        xml += "<sha256 leopard_setup=\"" + digest + "\" leopard_package=\"" + packageDigest + "\"/>";
    return xml + "</" + root.toUtf8() + ">";
}

QByteArray sha256(const QByteArray& bytes)
{
    // The result is 64 lowercase hex digits, the form in which the description carries its
    // digests.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A test sets a route and the answers, calls check(), then reads the recorded box texts and opened
// addresses. Server and client share the test's event loop, so nothing is served unless the test
// waits. The tests loop over cases and clear the recorded texts themselves, since check() does
// not.
class UpdateCheck : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so without this test the
        // code below would go on without a prepared window.
        if (IsSkipped())
            return;
        open(120, 80, false);
        manager = std::make_unique<ZvUpdateManager>(window.get());
        ASSERT_TRUE(manager->setSiteForTesting(QUrl(server.root())));
        ASSERT_TRUE(volumes.isValid());
        // The poll for the installer volume looks in this folder, so a test can make a volume
        // appear by creating a directory.
        QSettings().setValue("VOLUMES_FOLDER", volumes.path());
    }
    void TearDown() override
    {
        // The manager was built on the window, so it goes first, before the base class tears its
        // part down.
        manager.reset();
        MainWindowTest::TearDown();
    }

    void serveDescription(const QByteArray& xml) { server.routes[kDescription] = {200, xml, -1}; }
    // Runs a manual check and waits until it has been answered.
    void check(bool automatic = false)
    {
        // Both counts are taken before the call, so boxes and requests from earlier checks are not
        // mistaken for this one's.
        const int before = int(boxes.texts.size());
        const int hits = server.hits.value(kDescription);
        manager->doUpdate(automatic);
        // A timeout is not an error here: the result is discarded and the caller's own
        // expectations decide. A check that shows no box uses up the full second of the next wait.
        if (server.hits.value(kDescription) == hits)
            (void)QTest::qWaitFor([&] { return server.hits.value(kDescription) > hits; }, 5000);
        // The server is local: an answer that shows a box does so at once.
        (void)QTest::qWaitFor([&] { return boxes.texts.size() > before; }, 1000);
        // The short extra wait lets whatever follows the box run, such as the start of a download.
        QTest::qWait(50);
    }

    static inline const QString kDescription = QStringLiteral("/updates/zarvoparvex2_mac.txt");
    // The path is in encoded form, since the server matches what is on the request line. Saved to
    // disk, the same name becomes Zarvo_Parvex_V206.dmg.
    static inline const QString kInstaller = QStringLiteral("/files/Zarvo%20Parvex%20V206.dmg");

    LoopbackServer server;
    UpdateDialogs boxes;
    QTemporaryDir volumes;
    std::unique_ptr<ZvUpdateManager> manager;
};

TEST_F(UpdateCheck, VersionsCompareAsTextAndOnlyAManualCheckReportsNothingNew)
{
    struct Case {
        const char* version;
        bool automatic;
        const char* box;  // nullptr: no box at all
    };
    // As text "2.0.10" sorts before "2.0.5", because '1' comes before '5', so it is not offered.
    // "2.1" sorts after it and is. An equal version counts as nothing new, and the automatic check
    // then shows no box.
    const Case cases[] = {
        {"2.0.6", false, "Updates available."},   {"2.1", true, "Updates available."},
        {"2.0.5", false, "Updates Not Available"}, {"2.0.4", false, "Updates Not Available"},
        {"2.0.10", false, "Updates Not Available"}, {"2.0.4", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        boxes.texts.clear();
        QSettings().setValue("ENABLE_AUTOUPD", true);
        // An automatic check that ran stores today's date, which would suppress the next one, so
        // the key is removed for every case.
        QSettings().remove("LAST_AUTOUPD");
        serveDescription(description(QString::fromLatin1(c.version), server.url(kInstaller)));
        check(c.automatic);
        EXPECT_EQ(boxes.texts, c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList());
        // The version is taken over from the description even when it is older and no box appears.
        EXPECT_EQ(manager->newestVersion, QString::fromLatin1(c.version));
        EXPECT_FALSE(manager->isDownloading());  // the offer was declined
    }
    EXPECT_TRUE(boxes.markupBoxes.isEmpty()) << boxes.markupBoxes.join(", ").toStdString();
}

// A description nested this deep is no description; the XML reader's time
// grows with the square of the depth, so it must be refused before the tree
// is built.
QByteArray deeplyNested(int depth)
{
    // Apart from its depth the description is well-formed and announces a newer version, so
    // accepting it would show an offer instead of a failure. At depth 8000 the tags alone take
    // 56000 bytes, 3 for each opening and 4 for each closing one.
    return "<ZarvoParvex><version>2.0.6</version><link leopard_setup=\"\"/><notes>" + QByteArray("<a>").repeated(depth) +
           QByteArray("</a>").repeated(depth) + "</notes></ZarvoParvex>";
}

// Ten levels of ten references each: 10^10 characters if it were expanded.
QByteArray entityBomb()
{
    QByteArray xml = "<!DOCTYPE ZarvoParvex [<!ENTITY e0 \"laugh\">";
    // Each level refers ten times to the one below, so the text sent stays short. Only the
    // reference to e10 in the notes would set off the whole expansion.
    for (int level = 1; level <= 10; ++level) {
        xml += "<!ENTITY e" + QByteArray::number(level) + " \"";
        for (int k = 0; k < 10; ++k)
            xml += "&e" + QByteArray::number(level - 1) + ';';
        xml += "\">";
    }
    return xml + "]><ZarvoParvex><version>2.0.6</version><link/><notes>&e10;</notes></ZarvoParvex>";
}

// Well-formed, but far larger than any description: the XML reader's time
// grows with the square of an element's attribute count.
QByteArray bloatedLink()
{
    QByteArray xml = "<ZarvoParvex><version>2.0.6</version><link";
    // The names a0 to a9999 all differ, as XML forbids a repeated attribute. Together they come to
    // 88890 bytes, more than the deeply nested description.
    for (int i = 0; i < 10000; ++i)
        xml += " a" + QByteArray::number(i) + "=\"\"";
    return xml + "/></ZarvoParvex>";
}

TEST_F(UpdateCheck, BrokenDescriptionsAreReportedOnlyWhenTheyShouldBe)
{
    // An external entity that would give a newer version if it were read.
    const QTemporaryDir local;
    // The file holds a version that would be offered. If the entity were resolved, the box would
    // read "Updates available." and the case would fail.
    const QString versionFile = local.filePath("version.txt");
    {
        QFile file(versionFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("2.0.6");
    }
    const QByteArray externalEntity = "<!DOCTYPE ZarvoParvex [<!ENTITY v SYSTEM \"" +
                                      QUrl::fromLocalFile(versionFile).toEncoded() +
                                      "\">]><ZarvoParvex><version>&v;</version></ZarvoParvex>";
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString box;          // empty: no box
        QString informative;  // part of the box's informative text
        std::string stderrLine;
    };
    // Two cases end without a box even for a manual check: a foreign root element, which only
    // writes a line to stderr, and a comment as the first child, which is passed over in silence
    // although a newer version follows. The oversized case leaves its informative text open,
    // because an empty string is contained in any text.
    const Case cases[] = {
        {"malformed", 200, "<ZarvoParvex><version>2.0.6</version>", QStringLiteral("Check For Update failed"),
         QStringLiteral("internal error"), ""},
        {"missing", 404, "", QStringLiteral("Check For Update failed"), QStringLiteral("Not Found"), ""},
        {"wrong root", 200, description("2.0.6", {}, {}, QStringLiteral("ZarvoOther")), QString(), QString(),
         "Zarvo Other is Not a ZarvoParvexupdate file, \n"},
        {"comment first", 200, "<ZarvoParvex><!-- x --><version>2.0.6</version></ZarvoParvex>", QString(),
         QString(), ""},
        {"path in version", 200, description("../../x"), QStringLiteral("Check For Update failed"),
         QStringLiteral("internal error"), ""},
        {"entity bomb", 200, entityBomb(), QStringLiteral("Check For Update failed"),
         QStringLiteral("internal error"), ""},
        {"external entity", 200, externalEntity, QStringLiteral("Check For Update failed"),
         QStringLiteral("internal error"), ""},
        {"deeply nested", 200, deeplyNested(8000), QStringLiteral("Check For Update failed"),
         QStringLiteral("internal error"), ""},
        {"oversized", 200, bloatedLink(), QStringLiteral("Check For Update failed"), QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        boxes.informativeTexts.clear();
        server.routes[kDescription] = {c.status, c.body, -1};
        // The capture spans the whole check and has to be ended before the next case starts
        // another.
        testing::internal::CaptureStderr();
        check();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.texts, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        if (!c.box.isEmpty()) {
            EXPECT_TRUE(boxes.informativeTexts.value(0).contains(c.informative))
                << boxes.informativeTexts.value(0).toStdString();
        }
        // The comparison is exact, so the cases with an empty line also prove that nothing was
        // written to stderr.
        EXPECT_EQ(err, c.stderrLine);
    }
    // The automatic check stays silent about the same failures.
    QSettings().setValue("ENABLE_AUTOUPD", true);
    boxes.texts.clear();
    // The root element is never closed, so this is malformed in the same way as the first case
    // above.
    server.routes[kDescription] = {200, "<ZarvoParvex>", -1};
    check(true);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(UpdateCheck, AutomaticCheckRunsOnceADayAndOnlyWhenEnabled)
{
    struct Case {
        const char* name;
        // An invalid QVariant stands for a missing key, which is a different case from a stored
        // false. Both must keep the check from running.
        QVariant enabled;  // invalid: key absent
        QVariant last;     // invalid: key absent
        bool asks;
    };
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    // A stored date that cannot be read counts as no earlier check, so the request is sent and the
    // date replaced by today's.
    const Case cases[] = {
        {"never enabled", QVariant(), QVariant(), false},
        {"disabled", false, QVariant(), false},
        {"done today", true, today, false},
        {"done yesterday", true, QDate::currentDate().addDays(-1).toString("yyyyMMdd"), true},
        {"unreadable date", true, QStringLiteral("someday"), true},
        {"first time", true, QVariant(), true},
    };
    // The served version is older than the running one, so the checks that do run have nothing to
    // show and the list of boxes stays empty.
    serveDescription(description("2.0.4"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().remove("ENABLE_AUTOUPD");
        QSettings().remove("LAST_AUTOUPD");
        if (c.enabled.isValid())
            QSettings().setValue("ENABLE_AUTOUPD", c.enabled);
        if (c.last.isValid())
            QSettings().setValue("LAST_AUTOUPD", c.last);
        const int hits = server.hits.value(kDescription);
        manager->doUpdate(true);
        if (c.asks) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.hits.value(kDescription) > hits; }, 5000));
        } else {
            // There is no event to wait for when nothing should happen. The pause gives a wrongly
            // sent request time to reach the server and be counted.
            QTest::qWait(200);
        }
        EXPECT_EQ(server.hits.value(kDescription) > hits, c.asks);
        if (c.asks) {
            // The date is stored by the check itself, which is what keeps a second one from
            // running on the same day.
            EXPECT_EQ(QSettings().value("LAST_AUTOUPD").toString(), today);
        }
    }
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(UpdateCheck, VerifiedInstallerIsOpenedAndItsVolumeEndsTheEditorAsCancel)
{
    const QByteArray installer(300000, 'z');
    const QByteArray package(20000, 'k');
    server.routes[kInstaller] = {200, installer, -1};
    serveDescription(
        description("2.0.6", server.url(kInstaller), sha256(installer), QStringLiteral("ZarvoParvex"), sha256(package)));
    // The first answer starts the download and the second has the finished disk image opened.
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                     {QStringLiteral("Download completed"), QStringLiteral("Install")}};
    check();
    // check() may return while the download is still running, so the test waits for the first
    // opened address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.urls.isEmpty(); }, 10000)) << boxes.texts.join(", ").toStdString();

    // Saved in the private folder under a cleaned name, with the right bytes.
    const QString folder = manager->privateFolder();
    // The spaces decoded from "%20" have become underscores.
    const QString saved = QDir(folder).filePath("Zarvo_Parvex_V206.dmg");
    EXPECT_EQ(boxes.urls.value(0), QUrl::fromLocalFile(saved));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installer);
    file.close();

    // The volume appears with the package: a private copy of it is opened,
    // the editor ends as Cancel and the disk image is deleted.
    const QString volume = volumes.filePath("Zarvo Parvex V2.0.6 Install");
    ASSERT_TRUE(QDir().mkpath(volume));
    {
        QFile onVolume(volume + "/Zarvo_Parvex_V206_install.mpkg");
        ASSERT_TRUE(onVolume.open(QIODevice::WriteOnly));
        onVolume.write(package);
    }
    // A result of 1 is the editor ending as Cancel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->result == 1; }, 5000));
    const QString copy = QDir(folder).filePath("Zarvo_Parvex_V206_install.mpkg");
    EXPECT_EQ(boxes.urls.value(1), QUrl::fromLocalFile(copy));
    QFile opened(copy);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), package);
    EXPECT_FALSE(QFile::exists(saved));
    EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download completed"}));
    // The copy outlives the editor for the installer's sake.
    manager.reset();
    EXPECT_TRUE(QFile::exists(copy));
    // The manager leaves its folder in place for the installer, so the test has to remove it.
    QDir(folder).removeRecursively();
}

// A disk that merely carries a volume of the expected name (any removable
// disk can) gets its package ignored, as does a package while the description
// published no digest for it, and a FIFO under the package's name, which is
// never opened for reading (an open would wait for a writer for good).
TEST_F(UpdateCheck, PackagesNotFromTheVerifiedDownloadAreNeverOpened)
{
    const QByteArray installer(4000, 'z');
    const QByteArray package(3000, 'k');
    QByteArray otherPackage = package;
    // One byte differs and the length stays the same, so only the digest can tell the two packages
    // apart.
    otherPackage[100] = 'X';
    struct Case {
        const char* what;
        QByteArray onVolume;
        QByteArray published;
        bool fifo;
        const char* reason;
    } cases[] = {
        {"a different package", otherPackage, sha256(package), false, "does not match its published digest"},
        {"no published package digest", package, QByteArray(), false, "does not match its published digest"},
        {"a FIFO", QByteArray(), sha256(package), true, "is not a regular file"},
    };
    server.routes[kInstaller] = {200, installer, -1};
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                     {QStringLiteral("Download completed"), QStringLiteral("Install")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.texts.clear();
        boxes.urls.clear();
        const QString volume = volumes.filePath("Zarvo Parvex V2.0.6 Install");
        // The package of the previous case must be gone before the next download ends, or the poll
        // could judge that one instead.
        QDir(volume).removeRecursively();
        serveDescription(
            description("2.0.6", server.url(kInstaller), sha256(installer), QStringLiteral("ZarvoParvex"), c.published));
        check();
        // The volume is created only after the verified disk image has been opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.urls.isEmpty(); }, 10000));
        ASSERT_TRUE(QDir().mkpath(volume));
        const QString onVolumePath = volume + "/Zarvo_Parvex_V206_install.mpkg";
        // A reader blocked on the FIFO is released after two seconds by a
        // writer that opens it, so that the fault shows as a failure, not
        // as a test that never ends.
        std::atomic<bool> stop{false}, readerWasBlocked{false};
        std::thread releaser;
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(onVolumePath).constData(), 0600), 0);
            releaser = std::thread([&, path = QFile::encodeName(onVolumePath)] {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                while (!stop) {
                    // Opening a FIFO for writing without blocking fails as long as nobody has it
                    // open for reading. A valid descriptor therefore proves that a reader was
                    // there, and the open itself lets that reader go on.
                    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        readerWasBlocked = true;
                        ::close(fd);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        } else {
            QFile onVolume(onVolumePath);
            ASSERT_TRUE(onVolume.open(QIODevice::WriteOnly));
            onVolume.write(c.onVolume);
        }
        testing::internal::CaptureStderr();
        // The third box is the one reporting the failed installation, after the offer and the
        // completed download.
        const bool answered = QTest::qWaitFor([&] { return boxes.texts.size() >= 3; }, 5000);
        const std::string err = testing::internal::GetCapturedStderr();
        stop = true;
        // The thread must be joined before the next assertion. A failing ASSERT returns from the
        // test, and destroying a std::thread that is still joinable ends the whole program.
        if (releaser.joinable())
            releaser.join();
        ASSERT_TRUE(answered);
        EXPECT_FALSE(readerWasBlocked) << "the poll waited on the FIFO";
        EXPECT_EQ(boxes.texts.value(2), QStringLiteral("Auto Installation failed"));
        EXPECT_EQ(boxes.urls.size(), 1) << "only the verified disk image was opened";
        EXPECT_NE(window->result, 1);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        // The rejected package must not be left behind as a private copy either.
        EXPECT_FALSE(QFile::exists(QDir(manager->privateFolder()).filePath("Zarvo_Parvex_V206_install.mpkg")));
    }
}

// Whatever the server calls its file, the download in progress and the
// installer saved from it are two different files.
TEST_F(UpdateCheck, InstallerNamedLikeTheDownloadInProgressIsInstalledWhole)
{
    const QByteArray installer(50000, 'p');
    // The download in progress is kept under a name with spaces, as the cancel test shows. Cleaned
    // names have underscores in their place, so no name from the server can equal it.
    const QString path = QStringLiteral("/files/download.part");
    server.routes[path] = {200, installer, -1};
    serveDescription(description("2.0.6", server.url(path),
                                 QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                     {QStringLiteral("Download completed"), QStringLiteral("Install")}};
    check();
    // A third box would report a failure, so waiting for either outcome ends the wait early when
    // the installation goes wrong.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.urls.isEmpty() || boxes.texts.size() >= 3; }, 10000));
    EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download completed"}));
    ASSERT_EQ(boxes.urls.size(), 1);
    QFile opened(boxes.urls.value(0).toLocalFile());
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), installer);
}

// A download without the published digest is neither offered for saving nor
// opened, and nothing invites the user to run it.
TEST_F(UpdateCheck, InstallerWithoutAMatchingDigestIsNeverOfferedOrOpened)
{
    const QByteArray installer(5000, 'q');
    QByteArray bad = sha256(installer);
    // Changing the first digit, to 'b' if it was 'a' and to 'a' otherwise, gives a digest of the
    // right form that is sure to differ.
    bad[0] = bad[0] == 'a' ? 'b' : 'a';
    const QTemporaryDir saveDir;
    server.routes[kInstaller] = {200, installer, -1};
    for (const QString& choice : {QStringLiteral("Install"), QStringLiteral("Save")})
        for (const QByteArray& digest : {bad, QByteArray("not a digest"), QByteArray()}) {
            SCOPED_TRACE((choice + QLatin1Char(' ') + QString::fromLatin1(digest)).toStdString());
            // The answer for a completed download is prepared although that box must not appear.
            // If it did, the choice would be carried out and the checks below would catch it.
            boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                             {QStringLiteral("Download completed"), choice}};
            boxes.texts.clear();
            boxes.informativeTexts.clear();
            boxes.saveName = saveDir.filePath(QStringLiteral("kept.dmg"));
            serveDescription(description("2.0.6", server.url(kInstaller), digest));
            check();
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 10000))
                << boxes.texts.join(", ").toStdString();
            // Time for an unwanted further box, or for a file being opened, to show up.
            QTest::qWait(50);
            EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download Failed"}));
            const QString said = boxes.informativeTexts.value(1);
            EXPECT_TRUE(said.contains(QStringLiteral("does not match the digest"))) << said.toStdString();
            // The words are searched for anywhere in the text and in either case, so even a longer
            // word containing one of them fails.
            EXPECT_FALSE(said.contains(QStringLiteral("run"), Qt::CaseInsensitive)) << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("install"), Qt::CaseInsensitive)) << said.toStdString();
            EXPECT_TRUE(boxes.urls.isEmpty());
            EXPECT_FALSE(QFile::exists(boxes.saveName));
            EXPECT_TRUE(QDir(manager->privateFolder()).entryList(QDir::Files).isEmpty());
        }
}

// Neither the description nor the installer may come from another site by a
// redirect; a redirect within the site is followed, and the file keeps the
// name of the address the description published.
TEST_F(UpdateCheck, RedirectsMayNotLeaveTheSite)
{
    LoopbackServer other;
    const QByteArray installer(3000, 'r');
    // The second server offers a complete and valid update, so following the redirect would
    // succeed visibly. It differs from the first only in its port, which makes the port part of
    // what counts as the site.
    other.routes[kDescription] = {200, description("2.0.6", server.url(kInstaller), sha256(installer)), -1};
    other.routes[kInstaller] = {200, installer, -1};
    const QString moved = QStringLiteral("/moved/description.xml");
    // The target has a different name and extension, so the check of fileName below shows which of
    // the two addresses the name comes from.
    const QString movedInstaller = QStringLiteral("/moved/setup.sh");
    const QTemporaryDir saveDir;
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                     {QStringLiteral("Download completed"), QStringLiteral("Save")}};

    // The description sent elsewhere: no offer.
    server.routes[kDescription] = {302, {}, -1, other.url(kDescription).toUtf8()};
    check();
    EXPECT_EQ(boxes.texts, QStringList{"Check For Update failed"});
    // Being refused is not enough: the other server must not even have been asked.
    EXPECT_TRUE(other.hits.isEmpty());

    // The installer sent elsewhere: the download fails, nothing is kept.
    boxes.texts.clear();
    // The description is served directly again, so that only the installer's redirect is under
    // test.
    serveDescription(description("2.0.6", server.url(kInstaller), sha256(installer)));
    server.routes[kInstaller] = {302, {}, -1, other.url(kInstaller).toUtf8()};
    check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 10000));
    EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download Failed"}));
    EXPECT_TRUE(other.hits.isEmpty());
    EXPECT_FALSE(manager->isDownloading());

    // Within the site both are followed.
    boxes.texts.clear();
    boxes.informativeTexts.clear();
    boxes.saveName = saveDir.filePath(QStringLiteral("kept.dmg"));
    server.routes[moved] = {200, description("2.0.6", server.url(kInstaller), sha256(installer)), -1};
    server.routes[kDescription] = {302, {}, -1, server.url(moved).toUtf8()};
    server.routes[kInstaller] = {302, {}, -1, server.url(movedInstaller).toUtf8()};
    server.routes[movedInstaller] = {200, installer, -1};
    check();
    // The saved file appears after the last box, so its existence marks the end of the whole run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(boxes.saveName); }, 10000))
        << boxes.texts.join(", ").toStdString();
    EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download completed"}));
    EXPECT_EQ(manager->fileName, QStringLiteral("Zarvo_Parvex_V206.dmg"));
    EXPECT_TRUE(boxes.informativeTexts.value(1).startsWith(QStringLiteral("The update Zarvo_Parvex_V206.dmg is")));
}

// Save keeps the download where the user chooses, under a name the server
// cannot use to reach elsewhere, and opens nothing.
TEST_F(UpdateCheck, SaveKeepsTheDownloadUnderACleanName)
{
    struct Case {
        const char* path;
        const char* name;
    };
    // A path without a file name falls back to "download". The last one decodes to "..hidden
    // <b>name.dmg": the leading dots are dropped, and the space, '<' and '>' each become an
    // underscore, which gives "hidden__b_name.dmg".
    const Case cases[] = {
        {"/files/ZarvoParvex_V206.dmg", "ZarvoParvex_V206.dmg"},
        {"/files/", "download"},
        {"/files/..hidden%20%3Cb%3Ename.dmg", "hidden__b_name.dmg"},
    };
    const QTemporaryDir saveDir;
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")},
                     {QStringLiteral("Download completed"), QStringLiteral("Save")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The body contains the path, so bytes left over from another case would not pass for this
        // one's.
        const QByteArray installer = QByteArray("bytes of ") + c.path;
        server.routes[QString::fromLatin1(c.path)] = {200, installer, -1};
        serveDescription(description("2.0.6", server.url(QString::fromLatin1(c.path)), sha256(installer)));
        boxes.texts.clear();
        boxes.informativeTexts.clear();
        boxes.saveName = saveDir.filePath(QString::fromLatin1(c.name) + ".saved");
        check();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(boxes.saveName); }, 10000))
            << boxes.texts.join(", ").toStdString();
        EXPECT_EQ(manager->fileName, QString::fromLatin1(c.name));
        // The user is shown the cleaned name, not the one in the address.
        EXPECT_TRUE(boxes.informativeTexts.value(1).startsWith(QStringLiteral("The update %1 is").arg(c.name)));
        QFile saved(boxes.saveName);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), installer);
    }
    EXPECT_TRUE(boxes.urls.isEmpty());
    EXPECT_TRUE(QDir(manager->privateFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateCheck, AddressesOffTheMakersSiteAreRefusedWithoutARequest)
{
    const QString port = QString::number(QUrl(server.root()).port());
    // Each link breaks one condition: another host, another scheme, the neighbouring port, a user
    // name in the address, a local file, and no address at all.
    const QString links[] = {
        QStringLiteral("http://example.com/files/x.dmg"),
        QStringLiteral("https://127.0.0.1:%1/files/x.dmg").arg(port),
        QStringLiteral("http://127.0.0.1:%1/files/x.dmg").arg(QUrl(server.root()).port() + 1),
        QStringLiteral("http://user@127.0.0.1:%1/files/x.dmg").arg(port),
        QStringLiteral("file:///etc/passwd"),
        QString(),
    };
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")}};
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        boxes.texts.clear();
        // The map is emptied so that its size afterwards is the number of different paths
        // requested for this link alone.
        server.hits.clear();
        serveDescription(description("2.0.6", link));
        check();
        // The refusal comes after the user has accepted the offer, so both boxes are shown.
        EXPECT_EQ(boxes.texts, (QStringList{"Updates available.", "Download Failed"}));
        EXPECT_FALSE(manager->isDownloading());
        EXPECT_EQ(server.hits.size(), 1);  // only the description was fetched
    }

    // Only https on the maker's host, or plain http on the loopback address,
    // can be the site at all.
    struct Site {
        const char* root;
        bool accepted;
    };
    // The IPv6 loopback address is accepted with a port of its own, whereas the name "localhost"
    // is refused and so is a private network address.
    const Site sites[] = {
        {"https://" ZV_MAKER_HOST, true}, {"http://" ZV_MAKER_HOST, false}, {"https://example.com", false},
        {"http://localhost:80", false},   {"http://[::1]:8080", true},      {"http://10.0.0.1", false},
    };
    for (const Site& s : sites)
        EXPECT_EQ(ZvUpdateManager(window.get()).setSiteForTesting(QUrl(QString::fromLatin1(s.root))), s.accepted)
            << s.root;
}

TEST_F(UpdateCheck, CancelMidwayAndASecondCheckDuringTheDownload)
{
    const QByteArray installer(200000, 'c');
    // The server stops after 1000 of 200000 bytes, so the download cannot finish before it is
    // cancelled.
    server.routes[kInstaller] = {200, installer, 1000};
    serveDescription(description("2.0.6", server.url(kInstaller),
                                 QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")}};
    check();
    ASSERT_TRUE(manager->isDownloading());
    const QString part = QDir(manager->privateFolder()).filePath("download in progress");
    // Once the file has 1000 bytes, everything the server will send has been written, and the
    // cancel below falls in the middle of the transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(part).size() == 1000; }, 5000));

    // "Check for Update..." while the download runs asks nothing of the server.
    const int hits = server.hits.value(kDescription);
    boxes.texts.clear();
    manager->doUpdate(false);
    EXPECT_EQ(boxes.texts, QStringList{"Download already started"});
    EXPECT_EQ(server.hits.value(kDescription), hits);

    manager->autoUpd_cancelled();
    // The wait gives a late failure box time to appear, so the check for silence means something.
    QTest::qWait(300);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(boxes.texts, QStringList{"Download already started"});  // a cancel ends silently
    EXPECT_TRUE(boxes.urls.isEmpty());

    // A fresh check offers the download again.
    check();
    // This download is still stalled when the test ends. TearDown() destroys the manager while the
    // server still exists.
    EXPECT_TRUE(manager->isDownloading());
}

// The progress figures come from the network layer: a total of 0 or -1 (not
// known), and counts at the ends of the 64-bit range, show 0..100 and never
// reach the percentage through a division that leaves the int range.
TEST_F(UpdateCheck, DownloadProgressShowsAPercentageForAnyFigures)
{
    const QByteArray installer(200000, 'p');
    // The stalled answer keeps the dialog open without further progress from the network, so the
    // values read below come from the direct calls.
    server.routes[kInstaller] = {200, installer, 1000};
    serveDescription(description("2.0.6", server.url(kInstaller), sha256(installer)));
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")}};
    check();
    ASSERT_TRUE(manager->isDownloading());
    QProgressDialog* dialog = nullptr;
    // The dialog is not reachable through the manager here, so it is searched for among the
    // application's top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w))
            dialog = d;
    ASSERT_NE(dialog, nullptr);
    dialog->setAutoReset(false);  // a value of 100 stays readable
    dialog->setAutoClose(false);

    // Percentages are cut, not rounded: 1000 of 200000 is 0.5 and shows 0. A negative count shows
    // 0 whatever the total, and a total of zero or less with any other count shows 100. The
    // smallest 64-bit value has no positive counterpart, so its sign cannot simply be turned
    // round.
    const struct {
        qint64 done, total;
        int percent;
    } rows[] = {
        {150, 200, 75},
        {1000, 200000, 0},
        {200, 200, 100},
        {0, 0, 100},
        {5, -1, 100},  // size not known
        {-500, 1000, 0},
        {-1000, -1, 0},
        {std::numeric_limits<qint64>::min(), 1, 0},
        {std::numeric_limits<qint64>::min(), -1, 0},
        {1, std::numeric_limits<qint64>::max(), 0},
        {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 100},
    };
    for (const auto& r : rows) {
        // No row expects 25, so a call that left the dialog untouched would fail.
        dialog->setValue(25);
        manager->autoUpd_Progress(r.done, r.total);
        EXPECT_EQ(dialog->value(), r.percent) << r.done << " of " << r.total;
    }
    manager->autoUpd_cancelled();
}

TEST_F(UpdateCheck, OversizedDownloadStopsWithAReason)
{
    const QByteArray installer(100000, 'o');
    server.routes[kInstaller] = {200, installer, -1};
    serveDescription(description("2.0.6", server.url(kInstaller),
                                 QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
    boxes.answers = {{QStringLiteral("Updates available."), QStringLiteral("&Yes")}};
    // The limit must be in place before the check, because accepting the offer starts the download
    // at once. The published digest is correct, so only the size can stop it.
    manager->setSizeLimit(4096);
    check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() >= 2; }, 10000));
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("Download Failed"));
    // Index 1 belongs to the second box, since the offer before it also takes a place in the list.
    EXPECT_TRUE(boxes.informativeTexts.value(1).contains("larger than 4096 bytes"));
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_TRUE(boxes.urls.isEmpty());
    EXPECT_TRUE(QDir(manager->privateFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateCheck, SaveToDiskReportsAFileItCannotOpen)
{
    QByteArray bytes("installer bytes");
    QBuffer data(&bytes);
    data.open(QIODevice::ReadOnly);
    testing::internal::CaptureStderr();
    // The parent folders do not exist and are not created, so opening the target fails and the
    // reason goes to stderr.
    EXPECT_FALSE(manager->saveToDisk(volumes.filePath("missing/folder/x.dmg"), &data));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not open " +
                                                          volumes.filePath("missing/folder/x.dmg").toStdString() +
                                                          " for writing: "),
              std::string::npos);
    const QString target = volumes.filePath("x.dmg");
    // The source is rewound so that the second call starts at the first byte, whatever the failed
    // one may have read.
    data.seek(0);
    ASSERT_TRUE(manager->saveToDisk(target, &data));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

} // namespace
