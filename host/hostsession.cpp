#include "hostsession.h"

#include "editor/zvipc.h"
#include "hostimages.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr std::uint8_t kStatusNotWritten = 0xFF;

void fail(const QString& text)
{
    std::fprintf(stderr, "zvhost: %s\n", text.toLocal8Bit().constData());
}

// The host's own first bytes of the parameter record name the session's
// host: its process id and start time, so that a second host can tell a
// running session (whose editor may not have taken the locks yet) from the
// left-overs of one that crashed.
struct SessionMark {
    std::int32_t pid;
    std::uint64_t started;
};
constexpr std::size_t kMarkBytes = sizeof(std::int32_t) + sizeof(std::uint64_t);
static_assert(kMarkBytes <= sizeof(IPCParams::hostHead));

// The start time of a process in clock ticks since boot; 0 when it is gone.
std::uint64_t processStartTime(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 1));
    std::string field;
    // The start time is the 22nd field; the 3rd is the first after the name.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return 0;
    return std::strtoull(field.c_str(), nullptr, 10);
}

void writeMark(IPCParams& params)
{
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    const std::uint64_t started = processStartTime(pid);
    std::memcpy(params.hostHead, &pid, sizeof pid);
    std::memcpy(params.hostHead + sizeof pid, &started, sizeof started);
}

// The id of the running host that marked the parameter channel's file, or 0.
long markingHost()
{
    const int fd = ::open(ipcSegmentPath(kIpcParamName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char head[kMarkBytes];
    const bool complete = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    if (!complete)
        return 0;
    SessionMark mark;
    std::memcpy(&mark.pid, head, sizeof mark.pid);
    std::memcpy(&mark.started, head + sizeof mark.pid, sizeof mark.started);
    if (mark.pid <= 0 || mark.pid == ::getpid() || mark.started == 0)
        return 0;
    const bool alive = ::kill(mark.pid, 0) == 0 || errno == EPERM;
    return alive && processStartTime(mark.pid) == mark.started ? mark.pid : 0;
}

// Why the channel names are taken by another session of this user, or an
// empty text when they are free. The names are per user: creating ours
// would remove that session's files under its feet.
QString otherSession()
{
    for (const char* name : {kIpcParamName, kIpcMaskName, kIpcImageName})
        if (ipcProbeLock(name) == kIpcBusy)
            return QStringLiteral("its editor holds the lock of %1").arg(QLatin1String(name));
    if (const long host = markingHost())
        return QStringLiteral("host process %1 has started it").arg(host);
    return QString();
}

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
    const QString other = otherSession();
    if (!other.isEmpty()) {
        fail(QStringLiteral("another editor session of this user is running (%1); start this one when it has "
                            "ended")
                 .arg(other));
        return 2;
    }
    QString error;
    HostBuffer argb, mask;
    if (!loadArgb(options.image, options.rowPadding, argb, error)) {
        fail(error);
        return 2;
    }
    if (options.trimap.isEmpty())
        mask = computeEverywhere(argb.width, argb.height, options.rowPadding);
    else if (!loadTrimap(options.trimap, argb.width, argb.height, options.rowPadding, mask, error)) {
        fail(error);
        return 2;
    }

    std::unique_ptr<CZVIPC<IPCParams>> paramChannel;
    std::unique_ptr<CZVIPC<unsigned char>> maskChannel, imageChannel;
    try {
        paramChannel = createChannel<IPCParams>(options, kIpcParamName, "param", 1);
        maskChannel = createChannel<unsigned char>(options, kIpcMaskName, "mask", mask.bytes.size());
        imageChannel = createChannel<unsigned char>(options, kIpcImageName, "image", argb.bytes.size());
    } catch (int code) {
        fail(QStringLiteral("cannot create the shared-memory channels (code %1)").arg(code));
        return 2;
    }

    IPCParams* params = paramChannel ? paramChannel->getDataPtr() : nullptr;
    if (params) {
        std::memset(static_cast<void*>(params), 0, sizeof *params);
        params->status = kStatusNotWritten;
        writeMark(*params);
        params->width = argb.width;
        params->height = argb.height;
        params->argbRowBytes = argb.rowBytes;
        params->maskRowBytes = mask.rowBytes;
    }
    if (maskChannel)
        std::memcpy(maskChannel->getDataPtr(), mask.bytes.data(), mask.bytes.size());
    if (imageChannel) {
        std::memcpy(imageChannel->getDataPtr(), argb.bytes.data(), argb.bytes.size());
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
    if (options.holdParamLockMs > 0 && paramChannel)
        paramChannel->lock();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(editor, QStringList());
    if (!process.waitForStarted(-1)) {
        fail(QStringLiteral("cannot start the editor %1: %2").arg(editor, process.errorString()));
        return 2;
    }
    if (options.holdParamLockMs > 0 && paramChannel) {
        QThread::msleep(static_cast<unsigned long>(options.holdParamLockMs));
        paramChannel->unlock();
    }
    process.waitForFinished(-1);

    const bool crashed = process.exitStatus() != QProcess::NormalExit;
    const int exitCode = static_cast<signed char>(process.exitCode());
    const int status = params ? params->status : kStatusNotWritten;
    const QByteArray message =
        params ? QByteArray(params->message, static_cast<int>(::strnlen(params->message, sizeof params->message)))
               : QByteArray();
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
    if (status != 0 || crashed || !imageGuardOk || !maskGuardOk || options.cutMask)
        return 2;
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
