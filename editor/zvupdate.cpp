#include "zvupdate.h"

#include "zvdialogs.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr const char* kDescriptionPath = "/updates/zarvoparvex2_mac.txt";
constexpr const char* kRootTag = "ZarvoParvex";
// The installer attribute of "link" (and "sha256") for this system: only
// macOS 10.4 takes "tiger_setup", every other system "leopard_setup".
constexpr const char* kSetupAttribute = "leopard_setup";
// The attribute of "sha256" that holds the digest of the installer package on
// the disk image's volume.
constexpr const char* kPackageAttribute = "leopard_package";
// A description is a few hundred bytes. The cap also bounds the XML reader,
// whose time grows with the square of an element's attribute count.
constexpr qint64 kDescriptionLimit = 64 << 10;
// The description is three levels deep. The DOM reader's time grows with the
// square of the nesting depth, so a deeply nested answer is refused unread.
constexpr int kDescriptionDepth = 16;
// The download streams into this file; a cleaned file name has no blank, so an
// installer can never be saved over it.
constexpr const char* kPartFileName = "download in progress";
constexpr int kPollMs = 500;
constexpr int kPollTicks = 21;
constexpr int kMaxRedirects = 5;

QNetworkRequest makeRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // A redirect may only stay on the site it started from (same scheme, host
    // and port): neither the description nor the installer may come from
    // anywhere else, and https never falls back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(60000);
    return request;
}

// A file name the server cannot turn into a path elsewhere: letters, digits,
// dot, dash and underscore only, no leading dot, at most 120 characters.
QString cleanFileName(const QString& raw)
{
    QString name;
    for (QChar c : raw) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        name += plain ? c : QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name.truncate(120);
    return name.isEmpty() ? QStringLiteral("download") : name;
}

// A version becomes part of a folder name, so it must be a plain token.
bool plausibleVersion(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,31}$"));
    return pattern.match(version).hasMatch() && !version.contains(QStringLiteral(".."));
}

bool nestedTooDeep(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd() && !reader.hasError()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kDescriptionDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

QByteArray digestFrom(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    const QString clean = text.trimmed().toLower();
    return hex.match(clean).hasMatch() ? clean.toLatin1() : QByteArray();
}

// Opens path for reading when it is a regular file. A volume can carry a
// FIFO or a device under any name, and opening or reading one of those can
// block the GUI thread for good: the file is opened without blocking and
// checked before anything is read from it.
bool openRegularFile(QFile& file, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QByteArray fileDigest(const QString& path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// Server text in a box is shown as it is, never as markup.
std::unique_ptr<QMessageBox> plainBox(const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    std::unique_ptr<QMessageBox> box(ZvDialogs::makeBox(text, buttons, defaultButton));
    box->setTextFormat(Qt::PlainText);
    return box;
}

void setPlainInformative(QMessageBox& box, const QString& text)
{
    box.setInformativeText(text);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

bool isLoopback(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

// --- the volumes folder ------------------------------------------------------

QString ZvUpdateVolumes::folder()
{
    const QString configured = QSettings().value(QStringLiteral("VOLUMES_FOLDER")).toString();
    if (!configured.isEmpty())
        return configured;
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QDir::home().dirName();
    return QStringLiteral("/media/") + user;
}

QString ZvUpdateVolumes::volumePath(const QString& productName, const QString& version)
{
    return folder() + QLatin1Char('/') + productName + QStringLiteral(" V") + version + QStringLiteral(" Install");
}

// --- construction -------------------------------------------------------------

ZvUpdateManager::ZvUpdateManager(MyMainWindow* window)
    : QObject(nullptr),
      mainWindow(window),
      siteRoot(QStringLiteral("https://" ZV_MAKER_HOST "/")),
      checkManager(new QNetworkAccessManager(this)),
      downloadManager(new QNetworkAccessManager(this))
{
    connect(checkManager, &QNetworkAccessManager::finished, this, &ZvUpdateManager::autoUpd_Parse);
    connect(downloadManager, &QNetworkAccessManager::finished, this, &ZvUpdateManager::autoUpd_downloadFinished);
}

ZvUpdateManager::~ZvUpdateManager()
{
    if (timerId)
        killTimer(timerId);
    checkManager->disconnect(this);
    downloadManager->disconnect(this);
    downloading = false;
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    // The progress dialog has no parent; it goes with the manager so that no
    // window outlives the editor's main window.
    delete progressDialog.data();
    discardDownload();
}

bool ZvUpdateManager::setSiteForTesting(const QUrl& root)
{
    const bool maker = root.scheme() == QLatin1String("https") &&
                       root.host().compare(QLatin1String(ZV_MAKER_HOST), Qt::CaseInsensitive) == 0;
    const bool loopback =
        (root.scheme() == QLatin1String("http") || root.scheme() == QLatin1String("https")) && isLoopback(root.host());
    if (!root.isValid() || !root.userInfo().isEmpty() || !(maker || loopback))
        return false;
    siteRoot = root.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return true;
}

bool ZvUpdateManager::linkAllowed(const QUrl& url) const
{
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const int defaultPort = siteRoot.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == siteRoot.scheme() && url.host().compare(siteRoot.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == siteRoot.port(defaultPort);
}

QString ZvUpdateManager::privateFolder() const
{
    return folder ? folder->path() : QString();
}

// --- the check ------------------------------------------------------------------

void ZvUpdateManager::doUpdate(bool automatic)
{
    manual = !automatic;
    const QUrl url = siteRoot.resolved(QUrl(QString::fromLatin1(kDescriptionPath)));
    if (automatic) {
        // No default: until the preferences have written the key, nothing is
        // checked automatically.
        if (!QSettings().value(QStringLiteral("ENABLE_AUTOUPD")).toBool())
            return;
        const QDate last = QDate::fromString(
            QSettings().value(QStringLiteral("LAST_AUTOUPD"), QStringLiteral("20100101")).toString(),
            QStringLiteral("yyyyMMdd"));
        const QDate today = QDate::currentDate();
        if (last.isValid() && today <= last)
            return;
        // Written before asking, so a failing check is not repeated today.
        QSettings().setValue(QStringLiteral("LAST_AUTOUPD"), today.toString(QStringLiteral("yyyyMMdd")));
    } else if (downloading) {
        alreadyStartedBox();
        return;
    }
    QNetworkReply* check = checkManager->get(makeRequest(url));
    // The description is a few lines; anything huge is not one.
    connect(check, &QNetworkReply::downloadProgress, check, [check](qint64 done, qint64) {
        if (done > kDescriptionLimit)
            check->abort();
    });
    if (!automatic)
        mainWindow->doProgressProc(10, 100);
}

void ZvUpdateManager::autoUpd_Parse(QNetworkReply* updXml)
{
    // A box must not open inside a running compute: wait until it returns.
    QPointer<QNetworkReply> guarded(updXml);
    mainWindow->runWhenIdle([this, guarded] {
        if (!guarded)
            return;
        guarded->deleteLater();
        parseDescription(guarded);
    });
}

void ZvUpdateManager::parseDescription(QNetworkReply* updXml)
{
    mainWindow->doProgressProc(100, 100);
    if (updXml->error() != QNetworkReply::NoError) {
        if (manual)
            showBox(QStringLiteral("Check For Update failed"), tr("%1. \n").arg(updXml->errorString()));
        return;
    }
    const QByteArray content = updXml->readAll();
    QDomDocument description;
    // Checked again after reading: a compressed answer is counted unpacked.
    if (content.size() > kDescriptionLimit || nestedTooDeep(content) || !description.setContent(content)) {
        if (manual)
            showBox(QStringLiteral("Check For Update failed"),
                    tr("The software has encountered an internal error with checking for updates. \n"));
        return;
    }
    const QDomElement root = description.documentElement();
    productName = root.tagName();
    productName.replace(QStringLiteral("Zarvo"), QStringLiteral("Zarvo "));
    if (root.tagName() != QLatin1String(kRootTag)) {
        std::cerr << productName.toLocal8Bit().constData() << " is Not a " << kRootTag << "update file, "
                  << std::endl;
        return;
    }

    QDomNode node = root.firstChild();
    if (node.isNull() || !node.isElement() || node.nodeName() != QLatin1String("version"))
        return;
    const QString version = node.toElement().text();
    if (!plausibleVersion(version)) {
        if (manual)
            showBox(QStringLiteral("Check For Update failed"),
                    tr("The software has encountered an internal error with checking for updates. \n"));
        return;
    }
    newestVersion = version;
    if (!(currentVersion < newestVersion)) {
        if (manual)
            showBox(QStringLiteral("Updates Not Available"), tr("You are running the latest version of the software. \n"));
        return;
    }

    node = node.nextSibling();
    if (node.isElement() && node.nodeName() == QLatin1String("link")) {
        link = node.toElement().attribute(QLatin1String(kSetupAttribute));
        const QDomElement digests = root.firstChildElement(QStringLiteral("sha256"));
        expectedDigest = digestFrom(digests.attribute(QLatin1String(kSetupAttribute)));
        expectedPackageDigest = digestFrom(digests.attribute(QLatin1String(kPackageAttribute)));
    }
    if (!node.isNull())
        node = node.nextSibling();
    const QString notes =
        node.isElement() && node.nodeName() == QLatin1String("notes") ? node.toElement().text() : QString();

    std::unique_ptr<QMessageBox> offer =
        plainBox(QStringLiteral("Updates available."), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    setPlainInformative(*offer, tr("Do you want to download version V%1 now?").arg(newestVersion));
    offer->setDetailedText(notes);
    QAbstractButton* answer = ZvDialogs::instance().exec(*offer);
    if (!answer || answer != offer->button(QMessageBox::Yes))
        return;
    if (downloading) {
        alreadyStartedBox();
        return;
    }
    startDownload();
}

// --- the download ---------------------------------------------------------------

void ZvUpdateManager::startDownload()
{
    const QUrl url(link, QUrl::StrictMode);
    auto refuse = [this](const QString& why) {
        showBox(QStringLiteral("Download Failed"),
                tr("Download of the update has encountered a problem. \nPlease refer to the error message below for possible cause. \n%1")
                    .arg(why));
    };
    if (!linkAllowed(url)) {
        refuse(tr("The update's address is not on the maker's secure web site."));
        return;
    }
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zarvoparvex-update-XXXXXX"));
        if (!folder->isValid()) {
            folder.reset();
            refuse(tr("No private temporary folder can be created."));
            return;
        }
    }
    discardDownload();
    partFile = std::make_unique<QFile>(folder->filePath(QString::fromLatin1(kPartFileName)));
    if (!partFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        refuse(partFile->errorString());
        partFile.reset();
        return;
    }
    received = 0;
    failure.clear();

    if (!progressDialog) {
        progressDialog = new QProgressDialog(nullptr, Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                                                          Qt::CustomizeWindowHint);
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        progressDialog->setLabel(label);
        progressDialog->setWindowTitle(tr("Download In Progress"));
        progressDialog->setWindowIcon(QIcon(QStringLiteral(":resources/myApp_icon.png")));
        progressDialog->setWindowOpacity(0.66667);
        progressDialog->setFixedSize(400, 80);
        progressDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        progressDialog->setRange(0, 100);
        progressDialog->setMinimumDuration(0);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            progressDialog->setGeometry(area.left(), area.bottom() - 80, 400, 80);
        }
        connect(progressDialog, &QProgressDialog::canceled, this, &ZvUpdateManager::autoUpd_cancelled);
    }
    progressDialog->reset();
    progressDialog->setLabelText(tr("Downloading %1 ...").arg(url.fileName()));

    downloading = true;
    reply = downloadManager->get(makeRequest(url));
    connect(reply, &QNetworkReply::downloadProgress, this, &ZvUpdateManager::autoUpd_Progress);
    connect(reply, &QNetworkReply::readyRead, this, &ZvUpdateManager::downloadReadyRead);
    QTimer::singleShot(0, progressDialog, [dialog = progressDialog] {
        if (dialog)
            dialog->show();
    });
}

void ZvUpdateManager::downloadReadyRead()
{
    if (!reply || !partFile || !failure.isEmpty())
        return;
    const QByteArray chunk = reply->readAll();
    received += chunk.size();
    if (received > sizeLimit)
        failure = tr("The update is larger than %1 bytes.").arg(sizeLimit);
    else if (partFile->write(chunk) != chunk.size())
        failure = partFile->errorString();
    if (!failure.isEmpty())
        QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

void ZvUpdateManager::autoUpd_Progress(qint64 done, qint64 total)
{
    if (!progressDialog)
        return;
    // Done or past the total (also a total of 0, or -1 when the size is not
    // known) shows 100; a count of 0 or less none. Between them 0 < done <
    // total, so the share lies below 1.
    progressDialog->setValue(done >= total ? 100 : done <= 0 ? 0 : int(double(done) / double(total) * 100.0));
}

void ZvUpdateManager::autoUpd_cancelled()
{
    downloading = false;
    if (reply)
        reply->abort();
    if (progressDialog)
        progressDialog->hide();  // close() would report a cancel
    discardDownload();
}

void ZvUpdateManager::discardDownload()
{
    if (!partFile)
        return;
    partFile->close();
    partFile->remove();
    partFile.reset();
}

void ZvUpdateManager::autoUpd_downloadFinished(QNetworkReply* finished)
{
    QPointer<QNetworkReply> guarded(finished);
    mainWindow->runWhenIdle([this, guarded] {
        if (guarded) {
            guarded->deleteLater();
            finishDownload(guarded);
        }
    });
}

void ZvUpdateManager::finishDownload(QNetworkReply* finished)
{
    if (finished != reply)
        return;  // an earlier, abandoned download
    if (progressDialog)
        progressDialog->hide();  // close() would report a cancel
    if (downloading)
        downloadReadyRead();
    if (finished->error() != QNetworkReply::NoError || !failure.isEmpty()) {
        if (downloading) {
            showBox(QStringLiteral("Download Failed"),
                    tr("Download of the update has encountered a problem. \nPlease refer to the error message below for possible cause. \n%1")
                        .arg(failure.isEmpty() ? finished->errorString() : failure));
            autoUpd_cancelled();
        }
        discardDownload();
        return;
    }
    downloading = false;
    // Named after the address the description published (what its digest
    // vouches for), not after wherever a redirect ended.
    fileName = cleanFileName(finished->request().url().fileName());
    if (!partFile || !partFile->flush()) {
        discardDownload();
        return;
    }
    partFile->close();

    // Nothing is offered for saving or opening unless its digest is the one
    // the description published.
    if (expectedDigest.isEmpty() || fileDigest(partFile->fileName()) != expectedDigest) {
        showBox(QStringLiteral("Download Failed"),
                tr("The downloaded file %1 does not match the digest published for it and has been deleted. \nPlease check for updates again later.")
                    .arg(fileName));
        discardDownload();
        return;
    }

    std::unique_ptr<QMessageBox> box = plainBox(QStringLiteral("Download completed"), QMessageBox::Cancel);
    setPlainInformative(*box, tr("The update %1 is completely downloaded. \nClick Install button to exit the plug-in and install the update, \nor click Save button to save the file.")
                                  .arg(fileName));
    QPushButton* install = box->addButton(tr("Install"), QMessageBox::ActionRole);
    QPushButton* save = box->addButton(tr("Save"), QMessageBox::ActionRole);
    box->setDefaultButton(install);
    QAbstractButton* answer = ZvDialogs::instance().exec(*box);

    if (answer && answer == save) {
        const QString name = askSaveName();
        if (partFile->open(QIODevice::ReadOnly))
            saveToDisk(name, partFile.get());
    } else if (answer && answer == install) {
        installerPath = folder->filePath(fileName);
        bool saved = false;
        if (partFile->open(QIODevice::ReadOnly))
            saved = saveToDisk(installerPath, partFile.get());
        // The copy lies in our private folder; it is checked again all the same
        // before the system opens it.
        if (saved && fileDigest(installerPath) == expectedDigest) {
            ZvDialogs::instance().openUrl(QUrl::fromLocalFile(installerPath));
            ticks = 0;
            timerId = startTimer(kPollMs);
        } else if (saved) {
            QFile::remove(installerPath);
        }
    }
    discardDownload();
}

bool ZvUpdateManager::saveToDisk(const QString& name, QIODevice* data)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", name.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = data->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        if (file.write(buffer, n) != n) {
            std::fprintf(stderr, "Could not write %s: %s\n", name.toLocal8Bit().constData(),
                         file.errorString().toLocal8Bit().constData());
            file.close();
            file.remove();
            return false;
        }
    }
    file.close();
    return true;
}

// --- installing -------------------------------------------------------------------

void ZvUpdateManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId || timerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    const QString volume = ZvUpdateVolumes::volumePath(productName, newestVersion);
    QString packageName = fileName;
    packageName.replace(QStringLiteral(".dmg"), QStringLiteral("_install.mpkg"));
    const QFileInfo package(volume + QLatin1Char('/') + packageName);
    // Any disk can carry a volume of that name: only a package whose digest
    // the description published is opened, and from a private copy, so that
    // what is opened is what was checked.
    if (QDir(volume).exists() && package.exists()) {
        killTimer(timerId);
        timerId = 0;
        const QString copy = folder ? folder->filePath(packageName) : QString();
        const char* refusal = copy.isEmpty() ? "cannot be copied" : copyVerified(package.filePath(), copy, expectedPackageDigest);
        if (refusal) {
            std::cerr << "The installer package on " << volume.toLocal8Bit().constData() << ' ' << refusal
                      << "; it is not opened." << std::endl;
            installFailedBox();
            return;
        }
        fileName = packageName;
        // The installer reads the package after the editor has ended.
        folder->setAutoRemove(false);
        ZvDialogs::instance().openUrl(QUrl::fromLocalFile(copy));
        mainWindow->cancelClicked();
        QFile::remove(installerPath);
        return;
    }
    if (++ticks >= kPollTicks) {
        killTimer(timerId);
        timerId = 0;
        installFailedBox();
    }
}

const char* ZvUpdateManager::copyVerified(const QString& from, const QString& to, const QByteArray& digest) const
{
    static const char* const kNoMatch = "does not match its published digest";
    if (digest.isEmpty())
        return kNoMatch;
    QFile source;
    if (!openRegularFile(source, from))
        return "is not a regular file";
    QFile target(to);
    if (source.size() > sizeLimit || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kNoMatch;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[1 << 16];
    qint64 total = 0;
    bool ok = true;
    for (;;) {
        const qint64 n = source.read(buffer, sizeof buffer);
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        total += n;
        hash.addData(QByteArrayView(buffer, n));
        if (total > sizeLimit || target.write(buffer, n) != n) {
            ok = false;
            break;
        }
    }
    target.close();
    if (!ok || hash.result().toHex() != digest) {
        target.remove();
        return kNoMatch;
    }
    return nullptr;
}

void ZvUpdateManager::installFailedBox()
{
    std::unique_ptr<QMessageBox> box = plainBox(QStringLiteral("Auto Installation failed"), QMessageBox::Cancel);
    setPlainInformative(*box, tr("The update could not be installed automatically. \nClick Save buton to save it to a file and run the installer maunually.\n"));
    QPushButton* save = box->addButton(tr("Save"), QMessageBox::ActionRole);
    box->setDefaultButton(save);
    QAbstractButton* answer = ZvDialogs::instance().exec(*box);
    if (answer && answer == save) {
        const QString name = askSaveName();
        if (!name.isEmpty()) {
            QFile::remove(name);  // rename never replaces a file the user chose to overwrite
            QFile::rename(installerPath, name);
        }
    }
}

// --- boxes ------------------------------------------------------------------------

void ZvUpdateManager::showBox(const QString& text, const QString& informative)
{
    std::unique_ptr<QMessageBox> box = plainBox(text, QMessageBox::Ok);
    setPlainInformative(*box, informative);
    ZvDialogs::instance().exec(*box);
}

void ZvUpdateManager::alreadyStartedBox()
{
    showBox(QStringLiteral("Download already started"),
            tr("Download of the update is already started and is not finished yet.\n"));
}

QString ZvUpdateManager::askSaveName() const
{
    const QString suggested = QDir::homePath() + QDir::separator() + QStringLiteral("Desktop") + QDir::separator() +
                              fileName;
    return ZvDialogs::instance().getSaveFileName(mainWindow, tr("Save File"), suggested, QString());
}
