#include "zvipc.h"

#include "zvtracefile.h"

#include <boost/interprocess/exceptions.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bip = boost::interprocess;

namespace {

// A refusal of our own (unsafe folder or file, inconsistent sizes); the
// channel treats it like a failure of the mapping library.
struct IpcRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Why the last create of this thread failed, for ipcCreateFailure.
thread_local std::string lastCreateFailure;

std::string userName()
{
    if (const char* user = std::getenv("USER"))
        return user;
    if (const passwd* account = ::getpwuid(::geteuid()))
        return account->pw_name;
    return std::to_string(::geteuid());
}

// Creates the folder (0700) when missing; an existing one must be a real
// directory of ours that others cannot write into. A refusal names the path,
// what is wrong with it and what to do about it.
void preparePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw IpcRefused("cannot create the folder " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        throw IpcRefused("cannot read the folder " + path + ": " + std::strerror(errno));
    const std::string madeAnew = ": remove it (a private folder is made in its place)";
    if (S_ISLNK(st.st_mode))
        throw IpcRefused(path + " is a symbolic link, not a folder" + madeAnew);
    if (!S_ISDIR(st.st_mode))
        throw IpcRefused(path + " is not a folder" + madeAnew);
    if (st.st_uid != ::geteuid())
        throw IpcRefused(path + " belongs to another user: have it removed (a private folder is made in its place)");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw IpcRefused(path + " is writable by its group or by others: make it private (chmod 700 " + path +
                         ") or remove it");
    // Root passes any permission check, so the owner's bits are read here
    // rather than found out by a failing create.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        throw IpcRefused(path + " does not let this user read, write and enter it: chmod 700 " + path +
                         ", or remove it");
}

// Prepares the per-user folder and the fixed folder inside it; done before
// every open and every create of a segment file.
void prepareSegmentFolders()
{
    const std::string fixedFolder = ipcSegmentFolder();
    preparePrivateFolder(fixedFolder.substr(0, fixedFolder.rfind('/')));
    preparePrivateFolder(fixedFolder);
}

// Checks an opened segment file: a regular file of ours, at least minBytes.
std::uint64_t checkSegmentFile(int fd, const std::string& path, std::uint64_t minBytes)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw bip::interprocess_exception(bip::error_info(errno));
    if (!S_ISREG(st.st_mode))
        throw IpcRefused(path + " is not a regular file");
    if (st.st_uid != ::geteuid())
        throw IpcRefused(path + " is not owned by this user");
    if (static_cast<std::uint64_t>(st.st_size) < minBytes)
        throw IpcRefused(path + " is smaller than its content");
    return static_cast<std::uint64_t>(st.st_size);
}

// Opens an existing segment file without following links and checks it.
int openSegmentFile(const std::string& path, std::uint64_t minBytes)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw bip::interprocess_exception(bip::error_info(errno));
    try {
        checkSegmentFile(fd, path, minBytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

// The file mapping of path, which must still be the file that fd holds.
std::unique_ptr<bip::file_mapping> mapSameFile(const std::string& path, int fd)
{
    auto mapping = std::make_unique<bip::file_mapping>(path.c_str(), bip::read_write);
    struct stat ours, theirs;
    if (::fstat(fd, &ours) != 0 || ::fstat(mapping->get_mapping_handle().handle, &theirs) != 0 ||
        ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino)
        throw IpcRefused(path + " changed while it was opened");
    return mapping;
}

struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool isOutOfMemory(const bip::interprocess_exception& e)
{
    return e.get_error_code() == bip::out_of_memory_error || e.get_native_error() == ENOMEM ||
           e.get_native_error() == ENOSPC;
}

bool callerOwns(const IPCInfo* info)
{
    return info->ownerPid == static_cast<std::int32_t>(::getpid()) && ::pthread_equal(info->ownerThread, ::pthread_self());
}

// True when pid names no running process: a lock it holds was left behind by
// a crash. A process of another user still counts as running.
bool processGone(std::int32_t pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The file identity of an open segment, kept so that a channel removes only
// the files it opened or created, never ones another session has put under
// the same names since.
void rememberFile(int fd, std::uint64_t& device, std::uint64_t& inode)
{
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        device = static_cast<std::uint64_t>(st.st_dev);
        inode = static_cast<std::uint64_t>(st.st_ino);
    }
}

void unlinkIfSameFile(const std::string& path, std::uint64_t device, std::uint64_t inode)
{
    struct stat st;
    if (inode != 0 && ::lstat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device &&
        static_cast<std::uint64_t>(st.st_ino) == inode)
        ::unlink(path.c_str());
}

// The lock protocol on a mapped info record (see ZvIpcChannel::lock).
int lockRecord(IPCInfo* info)
{
    if (callerOwns(info)) {
        if (info->recursion == 0xFFFFFFFFu)
            throw bip::lock_exception();
        ++info->recursion;
        return kIpcOk;
    }
    std::uint32_t expected = 0;
    std::atomic_ref<std::uint32_t> spin(info->spin);
    if (spin.compare_exchange_strong(expected, 1, std::memory_order_seq_cst) && spin.load() == 1) {
        info->ownerPid = static_cast<std::int32_t>(::getpid());
        info->ownerThread = ::pthread_self();
        info->recursion = 1;
        return kIpcOk;
    }
    // Held by a process that has ended without releasing it: the lock is free.
    // The record names the owner; of several callers that find it gone, the
    // one whose swap of the owner's id succeeds takes the lock over.
    std::atomic_ref<std::int32_t> owner(info->ownerPid);
    std::int32_t holder = owner.load();
    if (expected == 1 && processGone(holder) &&
        owner.compare_exchange_strong(holder, static_cast<std::int32_t>(::getpid()), std::memory_order_seq_cst)) {
        info->ownerThread = ::pthread_self();
        info->recursion = 1;
        return kIpcOk;
    }
    return kIpcBusy;
}

int unlockRecord(IPCInfo* info)
{
    if (!callerOwns(info) || info->recursion == 0)
        return kIpcUnlockFailed;
    if (--info->recursion > 0)
        return kIpcOk;
    info->ownerPid = 0;
    std::memset(static_cast<void*>(&info->ownerThread), 0, sizeof info->ownerThread);
    std::uint32_t expected = 1;
    std::atomic_ref<std::uint32_t> spin(info->spin);
    return spin.compare_exchange_strong(expected, 0, std::memory_order_seq_cst) ? kIpcOk : kIpcUnlockFailed;
}

} // namespace

std::string ipcSegmentFolder()
{
    return "/tmp/boost_interprocess_" + userName() + "/Zarvo_IPC";
}

std::string ipcSegmentPath(const char* name)
{
    return ipcSegmentFolder() + "/" + name;
}

std::string ipcPrepareFolders()
{
    try {
        prepareSegmentFolders();
    } catch (const IpcRefused& e) {
        return e.what();
    }
    return std::string();
}

const std::string& ipcCreateFailure()
{
    return lastCreateFailure;
}

void ipcKeepInheritedDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    std::vector<int> open;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd > 2 && fd != ::dirfd(folder))
            open.push_back(static_cast<int>(fd));
    }
    ::closedir(folder);
    for (const int fd : open)
        if (const int flags = ::fcntl(fd, F_GETFD); flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void setIpcMessage(IPCParams& params, const char* text)
{
    std::size_t length = text ? ::strnlen(text, sizeof params.message - 1) : 0;
    std::memcpy(params.message, text ? text : "", length);
    params.message[length] = '\0';
}

const char* ipcLayoutError(const IPCParams& params, unsigned long argbCount, unsigned long maskCount)
{
    const std::int64_t width = params.width, height = params.height;
    const std::int64_t argbRowBytes = params.argbRowBytes, maskRowBytes = params.maskRowBytes;
    if (width <= 0 || height <= 0)
        return "invalid image size in the parameter record";
    if (argbRowBytes < 4 * width)
        return "image row bytes in the parameter record are smaller than the image width";
    if (maskRowBytes < width)
        return "mask row bytes in the parameter record are smaller than the image width";
    if (static_cast<std::uint64_t>(argbRowBytes * height) > argbCount)
        return "the image channel is smaller than the image in the parameter record";
    if (static_cast<std::uint64_t>(maskRowBytes * height) > maskCount)
        return "the mask channel is smaller than the mask in the parameter record";
    return nullptr;
}

ZvIpcChannel::ZvIpcChannel(const char* name_, unsigned long count_, std::size_t elementSize_)
    : name(name_), infoName(std::string(name_) + "Info"), dataPath(ipcSegmentPath(name_)),
      infoPath(ipcSegmentPath(infoName.c_str())), count(count_), elementSize(elementSize_)
{
    if (count == 0)
        openSharedMem();
    else
        createSharedMem();
}

ZvIpcChannel::~ZvIpcChannel()
{
    release();
    unlinkIfSameFile(dataPath, dataDevice, dataInode);
    unlinkIfSameFile(infoPath, infoDevice, infoInode);
}

void ZvIpcChannel::release() noexcept
{
    infoView.reset();
    dataView.reset();
    infoObject.reset();
    dataObject.reset();
    info = nullptr;
    data = nullptr;
}

void ZvIpcChannel::openSharedMem()
{
    if (infoObject)
        return;
    try {
        prepareSegmentFolders();
        FileCloser infoFile{openSegmentFile(infoPath, sizeof(IPCInfo))};
        prepareSegmentFolders();
        FileCloser dataFile{openSegmentFile(dataPath, kIpcGuardBytes)};

        infoObject = mapSameFile(infoPath, infoFile.fd);
        dataObject = mapSameFile(dataPath, dataFile.fd);
        infoView = std::make_unique<bip::mapped_region>(*infoObject, bip::read_write, 0, sizeof(IPCInfo));
        auto* record = static_cast<IPCInfo*>(infoView->get_address());
        const unsigned long claimed = record->count;
        // The host never creates an empty channel; an element read from one
        // would lie past the end of its file.
        if (claimed == 0)
            throw IpcRefused(dataPath + " claims no element");
        if (claimed > (std::numeric_limits<std::size_t>::max() - kIpcGuardBytes) / elementSize)
            throw IpcRefused(dataPath + " claims an impossible element count");
        // The data file must be the one its info record describes: any other
        // size means a file of another session or one cut short, and reading
        // past its end would end the editor with a bus error.
        const std::uint64_t dataBytes = static_cast<std::uint64_t>(claimed) * elementSize + kIpcGuardBytes;
        if (checkSegmentFile(dataFile.fd, dataPath, dataBytes) != dataBytes)
            throw IpcRefused(dataPath + " is larger than its info record says");
        dataView = std::make_unique<bip::mapped_region>(*dataObject, bip::read_write, 0,
                                                        static_cast<std::size_t>(dataBytes));
        // Cut between the check and the mapping: the view would reach past
        // the file's end.
        checkSegmentFile(dataFile.fd, dataPath, dataBytes);
        data = dataView->get_address();
        info = record;
        count = claimed;
        rememberFile(infoFile.fd, infoDevice, infoInode);
        rememberFile(dataFile.fd, dataDevice, dataInode);
    } catch (const bip::interprocess_exception& e) {
        release();
        ZVTRACE("ZA-OpenSharedMem(), exception CZVIPC_SHM_OPEN_NOT_READY", e.what());
        // The host made the channel, but this process has no room to map it:
        // a different answer than a channel that is not there.
        if (isOutOfMemory(e))
            throw static_cast<int>(kIpcOutOfMemory);
        throw static_cast<int>(kIpcOpenFailed);
    } catch (const std::bad_alloc&) {
        release();
        ZVTRACE("ZA-OpenSharedMem(), exception", "CZVIPC_MEMALLOC_FAILURE");
        throw static_cast<int>(kIpcOutOfMemory);
    } catch (const IpcRefused& e) {
        release();
        ZVTRACE("ZA-OpenSharedMem(), exception CZVIPC_SHM_OPEN_NOT_READY", e.what());
        throw static_cast<int>(kIpcOpenFailed);
    } catch (...) {
        release();
        ZVTRACE("ZA-OpenSharedMem(), exception", "CZVIPC_SHM_OPEN_NOT_READY");
        throw static_cast<int>(kIpcOpenFailed);
    }
}

void ZvIpcChannel::createSharedMem()
{
    lastCreateFailure.clear();
    if (count > (std::numeric_limits<std::size_t>::max() - kIpcGuardBytes) / elementSize) {
        ZVTRACE("ZA-createSharedMem(), exception", "CZVIPC_MEMALLOC_FAILURE");
        lastCreateFailure = dataPath + " cannot hold " + std::to_string(count) + " elements";
        throw static_cast<int>(kIpcOutOfMemory);
    }
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(count) * elementSize + kIpcGuardBytes;

    int infoFd = -1, dataFd = -1;
    try {
        auto create = [](const std::string& path) {
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                return fd;
            const int error = errno;
            // The left-over was removed just before, so whatever still holds
            // the name is something unlink cannot remove.
            struct stat st;
            if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                throw IpcRefused(path + " is a folder where a channel file belongs: remove the folder " + path);
            throw IpcRefused("cannot create " + path + ": " + std::strerror(error));
        };
        // Left-overs of an earlier run go, but only from a folder that has
        // passed the checks: nothing is removed from a folder others control.
        prepareSegmentFolders();
        ::unlink(dataPath.c_str());
        ::unlink(infoPath.c_str());
        infoFd = create(infoPath);
        prepareSegmentFolders();
        dataFd = create(dataPath);
    } catch (const std::exception& e) {
        if (infoFd >= 0) {
            ::close(infoFd);
            ::unlink(infoPath.c_str());
        }
        ZVTRACE("ZA-createSharedMem(), CZVIPC_NEWALLOC_FAILURE", e.what());
        lastCreateFailure = e.what();
        throw static_cast<int>(kIpcCreateFailed);
    }
    FileCloser infoFile{infoFd}, dataFile{dataFd};

    try {
        if (::ftruncate(infoFd, sizeof(IPCInfo)) != 0 || ::ftruncate(dataFd, static_cast<off_t>(dataBytes)) != 0)
            throw bip::interprocess_exception(bip::error_info(errno));
        infoObject = mapSameFile(infoPath, infoFd);
        dataObject = mapSameFile(dataPath, dataFd);
        infoView = std::make_unique<bip::mapped_region>(*infoObject, bip::read_write);
        dataView = std::make_unique<bip::mapped_region>(*dataObject, bip::read_write);
    } catch (const bip::interprocess_exception& e) {
        release();
        ::unlink(dataPath.c_str());
        ::unlink(infoPath.c_str());
        lastCreateFailure = "cannot size or map the files of " + dataPath + ": " + e.what();
        if (isOutOfMemory(e)) {
            ZVTRACE("ZA-createSharedMem(), exception", "CZVIPC_MEMALLOC_FAILURE");
            throw static_cast<int>(kIpcOutOfMemory);
        }
        throw;
    } catch (const std::bad_alloc&) {
        release();
        ::unlink(dataPath.c_str());
        ::unlink(infoPath.c_str());
        ZVTRACE("ZA-createSharedMem(), exception", "CZVIPC_MEMALLOC_FAILURE");
        lastCreateFailure = "no memory to map " + dataPath;
        throw static_cast<int>(kIpcOutOfMemory);
    } catch (...) {
        release();
        ::unlink(dataPath.c_str());
        ::unlink(infoPath.c_str());
        throw;
    }

    data = dataView->get_address();
    rememberFile(infoFd, infoDevice, infoInode);
    rememberFile(dataFd, dataDevice, dataInode);
    std::memset(static_cast<unsigned char*>(data) + dataBytes - kIpcGuardBytes, kIpcGuardValue, kIpcGuardBytes);
    auto* record = static_cast<IPCInfo*>(infoView->get_address());
    std::memset(static_cast<void*>(record), 0, sizeof(IPCInfo));
    record->count = count;
    info = record;
}

int ZvIpcChannel::verifyGuard() const
{
    const unsigned char* guard = static_cast<const unsigned char*>(data) + static_cast<std::uint64_t>(count) * elementSize;
    for (std::size_t i = 0; i < kIpcGuardBytes; ++i)
        if (guard[i] != kIpcGuardValue)
            return kIpcGuardChanged;
    return kIpcOk;
}

int ZvIpcChannel::lock()
{
    return info == nullptr ? kIpcNoInfo : lockRecord(info);
}

int ZvIpcChannel::unlock()
{
    return info == nullptr ? kIpcNoInfo : unlockRecord(info);
}

int ZvIpcChannel::lockWaiting(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int result = lock();
        if (result != kIpcBusy || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

IpcLayout ipcTakeLayout(const IPCParams& shared, unsigned long argbCount, unsigned long maskCount,
                        const char*& error)
{
    // Each field is read once, through volatile, so that neither the checks
    // nor the caller can see a value the host wrote after the other reads.
    auto readOnce = [](const std::int32_t& field) { return *static_cast<const volatile std::int32_t*>(&field); };
    IPCParams copy{};
    copy.width = readOnce(shared.width);
    copy.height = readOnce(shared.height);
    copy.argbRowBytes = readOnce(shared.argbRowBytes);
    copy.maskRowBytes = readOnce(shared.maskRowBytes);
    error = ipcLayoutError(copy, argbCount, maskCount);
    if (error)
        return {};
    return {copy.width, copy.height, copy.argbRowBytes, copy.maskRowBytes};
}

std::unique_ptr<CZVIPC<unsigned char>> openHostChannel(const char* name)
{
    try {
        return std::make_unique<CZVIPC<unsigned char>>(name, 0);
    } catch (int code) {
        if (code != kIpcOutOfMemory)
            throw;
        if (std::strcmp(name, kIpcMaskName) == 0)
            throw "not enough memory to map the host's mask channel";
        if (std::strcmp(name, kIpcImageName) == 0)
            throw "not enough memory to map the host's image channel";
        throw "not enough memory to map a channel of the host";
    }
}
