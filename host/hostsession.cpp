/*
 * Runs one editor session from start to finish. It claims the per-user lock, loads the inputs,
 * publishes them in three channels, starts the editor and blocks until it ends, then reads status,
 * message and mask back from the same channels. The mask is accepted only if the status is 0, the
 * process ended normally and the guard checks pass. The fault options alter single steps on
 * purpose, so channel pointers may be null and are tested before most uses.
 */
#include "hostsession.h"

#include "editor/zvipc.h"
#include "hostimages.h"
#include "sessionlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// Placed in the record before the start; finding it again afterwards means no status was written,
// which is printed as "none".
constexpr std::uint8_t kStatusNotWritten = 0xFF;

void fail(const QString& text)
{
    std::fprintf(stderr, "zvhost: %s\n", text.toLocal8Bit().constData());
}

// Returns null when the fault option names this channel, which callers treat as left out on
// purpose. Real creation failures arrive as a thrown int.
template <class T>
std::unique_ptr<CZVIPC<T>> createChannel(const HostOptions& options, const char* name, const char* shortName,
                                         unsigned long count)
{
    if (options.omitChannel == QLatin1String(shortName))
        return nullptr;
    return std::make_unique<CZVIPC<T>>(name, count);
}

} // namespace

int runEditorSession(const HostOptions& options)
{
    // One session per user: the folders are checked and the session lock is
    // taken before the image is read or any channel is made.
    SessionLock session;
    std::string why;
    switch (session.take(why)) {
    case SessionLock::Claim::Taken:
        break;
    case SessionLock::Claim::Busy:
        fail(QStringLiteral("another editor session of this user is running (it holds %1); start this one when it "
                            "has ended")
                 .arg(QString::fromStdString(SessionLock::path())));
        return 2;
    case SessionLock::Claim::Failed:
        fail(QStringLiteral("cannot create the shared-memory channels (code %1): %2")
                 .arg(kIpcCreateFailed)
                 .arg(QString::fromStdString(why)));
        return 2;
    }
    QString error;
    HostBuffer argb, mask;
    if (!loadArgb(options.image, options.rowPadding, argb, error)) {
        fail(error);
        return 2;
    }
    if (options.trimap.isEmpty()) {
        try {
            mask = computeEverywhere(argb.width, argb.height, options.rowPadding);
        } catch (const std::bad_alloc&) {
            fail(QStringLiteral("not enough memory for the trimap of %1").arg(options.image));
            return 2;
        }
    } else if (!loadTrimap(options.trimap, argb.width, argb.height, options.rowPadding, mask, error)) {
        fail(error);
        return 2;
    }

    std::unique_ptr<CZVIPC<IPCParams>> paramChannel;
    std::unique_ptr<CZVIPC<unsigned char>> maskChannel, imageChannel;
    try {
        paramChannel = createChannel<IPCParams>(options, kIpcParamName, "param", 1);
        // The counts are full buffer sizes with row padding, and the strides in the parameter
        // record describe the same layout.
        maskChannel = createChannel<unsigned char>(options, kIpcMaskName, "mask", mask.bytes.size());
        imageChannel = createChannel<unsigned char>(options, kIpcImageName, "image", argb.bytes.size());
    } catch (int code) {
        fail(QStringLiteral("cannot create the shared-memory channels (code %1): %2")
                 .arg(code)
                 .arg(QString::fromStdString(ipcCreateFailure())));
        return 2;
    }

    IPCParams* params = paramChannel ? paramChannel->getDataPtr() : nullptr;
    if (params) {
        // Clearing the whole record also empties message, so an editor that writes none yields an
        // empty string rather than leftovers.
        std::memset(static_cast<void*>(params), 0, sizeof *params);
        params->status = kStatusNotWritten;
        params->width = argb.width;
        params->height = argb.height;
        params->argbRowBytes = argb.rowBytes;
        params->maskRowBytes = mask.rowBytes;
    }
    if (maskChannel)
        std::memcpy(maskChannel->getDataPtr(), mask.bytes.data(), mask.bytes.size());
    if (imageChannel) {
        std::memcpy(imageChannel->getDataPtr(), argb.bytes.data(), argb.bytes.size());
        // Index size + 5 lies past the last image byte, in the guard area, so the pixels stay
        // intact and verifyMem should notice the change.
        if (options.corruptGuard)
            imageChannel->getDataPtr()[argb.bytes.size() + 5] = 0;
    }
    // After the info record was written: the editor must refuse the file
    // rather than read past its end. The host's own view then ends in the
    // same hole, so it skips the mask's guard below.
    if (options.cutMask && maskChannel &&
        ::truncate(ipcSegmentPath(kIpcMaskName).c_str(), static_cast<off_t>(mask.bytes.size() / 2)) != 0) {
        fail(QStringLiteral("cannot cut the mask channel's file"));
        return 2;
    }

    const QString editor = options.editor.isEmpty()
                               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zarvoparvex"))
                               : options.editor;
    // Taken before the start so that the editor finds the lock already held; locking afterwards
    // would be a race.
    if (options.holdParamLockMs > 0 && paramChannel)
        paramChannel->lock();
    QProcess process;
    // The editor's own output goes straight to the host's stdout and stderr.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Must come before start: the child receives its descriptors when it is launched, and a later
    // change would not reach it.
    session.passToNextProgram();
    process.start(editor, QStringList());
    if (!process.waitForStarted(-1)) {
        fail(QStringLiteral("cannot start the editor %1: %2").arg(editor, process.errorString()));
        return 2;
    }
    // The hold time counts from the moment the editor is known to have started, not from when the
    // lock was taken.
    if (options.holdParamLockMs > 0 && paramChannel) {
        QThread::msleep(static_cast<unsigned long>(options.holdParamLockMs));
        paramChannel->unlock();
    }
    // A value of -1 waits without limit, since a person may edit for as long as they like.
    process.waitForFinished(-1);

    const bool crashed = process.exitStatus() != QProcess::NormalExit;
    // Exit codes arrive as 0 to 255; the cast restores negative ones, so 255 prints as -1 and 254
    // as -2.
    const int exitCode = static_cast<signed char>(process.exitCode());
    const int status = params ? params->status : kStatusNotWritten;
    // The length is bounded by the field, so a message that fills it without a terminator is not
    // read beyond its end.
    const QByteArray message =
        params ? QByteArray(params->message, static_cast<int>(::strnlen(params->message, sizeof params->message)))
               : QByteArray();
    // An omitted channel has no guard to check and counts as intact. Both results are worked out
    // before the status line is printed, so that line appears even when a guard was damaged.
    const bool imageGuardOk = !imageChannel || imageChannel->verifyMem() == kIpcOk;
    const bool maskGuardOk = !maskChannel || options.cutMask || maskChannel->verifyMem() == kIpcOk;

    std::printf("status=%s exit=%s message=%s\n",
                status == kStatusNotWritten ? "none" : QByteArray::number(status).constData(),
                crashed ? "crash" : QByteArray::number(exitCode).constData(), message.constData());
    if (!imageGuardOk)
        fail(QStringLiteral("the guard bytes after the image were changed"));
    if (!maskGuardOk)
        fail(QStringLiteral("the guard bytes after the mask were changed"));

    if (status == 1)
        return 1;
    // Any single failure is enough to reject the mask. A session with a cut mask file is refused
    // whatever the editor reports, because its data is incomplete.
    if (status != 0 || crashed || !imageGuardOk || !maskGuardOk || options.cutMask)
        return 2;
    // Overwrites the trimap with the editor's result. The sizes match because the channel was
    // created with this buffer's byte count.
    std::memcpy(mask.bytes.data(), maskChannel->getDataPtr(), mask.bytes.size());
    if (!writeMaskPng(mask, options.maskOut, error) ||
        (!options.cutoutOut.isEmpty() && !writeCutoutPng(argb, mask, options.cutoutOut, error))) {
        fail(error);
        return 2;
    }
    std::printf("mask: %s\n", options.maskOut.toLocal8Bit().constData());
    if (!options.cutoutOut.isEmpty())
        std::printf("cutout: %s\n", options.cutoutOut.toLocal8Bit().constData());
    return 0;
}
