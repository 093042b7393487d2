#pragma once
// ZvUpdateManager: asks the maker's web site whether a newer version of the
// editor exists, offers it, downloads the installer with a progress dialog,
// and saves it where the user chooses or installs it.
//
// The description and the installer come over https only, with the default
// certificate checks, and a redirect may not leave the site it started from.
// The installer's address must be https on the maker's host, and the
// installer is offered for saving or opening only when its SHA-256 digest
// matches the one the description gives:
//
//   <ZarvoParvex>
//     <version>2.0.6</version>
//     <link leopard_setup="https://HOST/.../ZarvoParvex_V206.dmg" tiger_setup="..."/>
//     <notes>release notes</notes>
//     <sha256 leopard_setup="64 hex digits" leopard_package="64 hex digits" tiger_setup="..."/>
//   </ZarvoParvex>
//
// The first three children are read by position; "sha256" may stand anywhere
// under the root and carries one digest per installer attribute of "link",
// and ("..._package") one for the installer package on that disk image.
// The download streams into a private temporary folder under a cleaned file
// name (taken from the published address, whatever a redirect says) and stops
// at a size limit. Everything the server sends is shown as plain text.
//
// Installing opens the saved disk image with the system's opener and then
// waits for its volume to appear in the volumes folder (ZvUpdateVolumes). The
// installer package found there is copied into the private folder and opened
// only when the copy's digest is the published one (any disk can carry a
// volume of that name); then the editor ends as Cancel.
#include "mymainwindow.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;
class QTemporaryDir;
class QTimerEvent;

class ZvUpdateManager : public QObject, public ZvUpdateHooks
{
    Q_OBJECT
public:
    explicit ZvUpdateManager(MyMainWindow* window);
    ~ZvUpdateManager() override;

    // Points this manager at another site root for tests. Accepted: https on
    // the maker's host, or plain http on the loopback address (127.0.0.1 or
    // ::1), which never leaves the machine. Returns false (and changes
    // nothing) for anything else.
    bool setSiteForTesting(const QUrl& root);

    // Largest installer accepted (bytes); a larger one stops the download.
    void setSizeLimit(qint64 bytes) { sizeLimit = bytes; }

    void doUpdate(bool automatic) override;
    bool isDownloading() const override { return downloading; }

    // The editor's version and what the last description said.
    QString currentVersion = QStringLiteral("2.0.5");
    QString newestVersion;
    QString link;
    QString fileName;
    QString installerPath;
    QString productName;
    bool manual = true;

    // Copies everything data holds into the file name (created or truncated).
    // False, with a line on standard error, when the file cannot be written.
    bool saveToDisk(const QString& name, QIODevice* data);

    // Where the download and an installation's copy are kept (0700 folder).
    QString privateFolder() const;

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);
    void autoUpd_downloadFinished(QNetworkReply* finished);
    void autoUpd_Progress(qint64 done, qint64 total);
    void autoUpd_cancelled() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void parseDescription(QNetworkReply* updXml);
    void finishDownload(QNetworkReply* finished);
    void startDownload();
    void downloadReadyRead();
    void showBox(const QString& text, const QString& informative);
    void alreadyStartedBox();
    void installFailedBox();
    QString askSaveName() const;
    bool linkAllowed(const QUrl& url) const;
    // Copies from, which must be a regular file, into to (at most the size
    // limit) and keeps the copy only when its digest is `digest`. Null when
    // the copy was kept, else why it was refused.
    const char* copyVerified(const QString& from, const QString& to, const QByteArray& digest) const;
    void discardDownload();

    MyMainWindow* mainWindow;
    QUrl siteRoot;  // scheme, host and port the description and installer must come from
    QNetworkAccessManager* checkManager;
    QNetworkAccessManager* downloadManager;
    QPointer<QNetworkReply> reply;
    QPointer<QProgressDialog> progressDialog;
    bool downloading = false;
    int timerId = 0;
    int ticks = 0;

    QByteArray expectedDigest;  // lower-case hex from the description; empty when none was given
    QByteArray expectedPackageDigest;  // the same for the installer package on the volume
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QFile> partFile;  // the download as it streams in
    qint64 received = 0;
    qint64 sizeLimit = qint64(1) << 30;
    QString failure;  // why the download was stopped by us, shown in place of the network's text
};

// The installer volumes: where the system mounts an opened disk image. The
// folder comes from the setting "VOLUMES_FOLDER" when present, else the
// usual automount folder of the user ("/media/<user>").
namespace ZvUpdateVolumes {
QString folder();
// The folder a product's installer volume appears as.
QString volumePath(const QString& productName, const QString& version);
} // namespace ZvUpdateVolumes
