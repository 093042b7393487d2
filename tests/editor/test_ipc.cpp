// The shared-memory channel: files, sizes and guard bytes, the lock protocol
// between threads and processes, the open and create failures (including the
// refusals of unsafe folders and files) and the parameter record helpers.
#include "editortestkit.h"
#include "support/address_space.h"
#include "zvipc.h"
#include "zvtracefile.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::uintmax_t fileSize(const char* name)
{
    return fs::file_size(ipcSegmentPath(name));
}

int openErrorCode(const char* name)
{
    try {
        CZVIPC<unsigned char> channel(name, 0);
    } catch (int code) {
        return code;
    }
    return 0;
}

int createErrorCode(const char* name, unsigned long count)
{
    try {
        CZVIPC<unsigned char> channel(name, count);
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(IpcChannel, CreateSizesFilesAndOpenSeesTheSameMemory)
{
    {
        CZVIPC<IPCParams> host(kIpcParamName, 1);
        EXPECT_EQ(fileSize(kIpcParamName), sizeof(IPCParams) + 16);
        EXPECT_EQ(fileSize("__zarvoParvex_paramInfo"), sizeof(IPCInfo));
        EXPECT_EQ(sizeof(IPCParams) + 16, 312u);
        EXPECT_EQ(sizeof(IPCInfo), 32u);
    }
    CZVIPC<unsigned char> host(kIpcMaskName, 1000);
    EXPECT_EQ(fileSize(kIpcMaskName), 1016u);
    EXPECT_EQ(host.getInfoPtr()->count, 1000u);
    const unsigned char* guard = host.getDataPtr() + 1000;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(guard[i], 8) << i;
    const IPCInfo& info = *host.getInfoPtr();
    EXPECT_EQ(info.spin, 0u);
    EXPECT_EQ(info.recursion, 0u);
    EXPECT_EQ(info.ownerPid, 0);

    std::memset(host.getDataPtr(), 0x5A, 1000);
    CZVIPC<unsigned char> editor(kIpcMaskName, 0);
    EXPECT_EQ(editor.getCount(), 1000u);
    EXPECT_EQ(editor.getDataPtr()[999], 0x5A);
    editor.getDataPtr()[3] = 0x11;
    EXPECT_EQ(host.getDataPtr()[3], 0x11);
    EXPECT_EQ(editor.verifyMem(), kIpcOk);
}

TEST(IpcChannel, FoldersAndFilesArePrivateAndOtherEntriesSurvive)
{
    const fs::path userFolder = fs::path(ipcSegmentFolder()).parent_path();
    fs::create_directories(userFolder);
    ::chmod(userFolder.c_str(), 0700);
    std::ofstream(userFolder / "someone-elses-entry") << "keep";
    {
        CZVIPC<unsigned char> host("zvtest_private", 10);
        struct stat st;
        ASSERT_EQ(::stat(ipcSegmentFolder().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(ipcSegmentPath("zvtest_private").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ipcSegmentPath("zvtest_private"),
                  "/tmp/boost_interprocess_" + std::string(std::getenv("USER")) + "/Zarvo_IPC/zvtest_private");
    }
    EXPECT_TRUE(fs::exists(userFolder / "someone-elses-entry"));
    EXPECT_FALSE(fs::exists(ipcSegmentPath("zvtest_private")));
    EXPECT_FALSE(fs::exists(ipcSegmentPath("zvtest_privateInfo")));
}

TEST(IpcChannel, VerifyMemWatchesOnlyTheGuardBytes)
{
    CZVIPC<unsigned char> host(kIpcImageName, 64);
    CZVIPC<unsigned char> editor(kIpcImageName, 0);
    host.getDataPtr()[63] = 1;  // the data itself is not watched
    EXPECT_EQ(editor.verifyMem(), kIpcOk);
    for (int i : {0, 7, 15}) {
        host.getDataPtr()[64 + i] = 9;
        EXPECT_EQ(editor.verifyMem(), kIpcGuardChanged) << "guard byte " << i;
        host.getDataPtr()[64 + i] = 8;
    }
    EXPECT_EQ(editor.verifyMem(), kIpcOk);
}

TEST(IpcChannel, LockIsRecursiveForItsOwnerOnly)
{
    CZVIPC<IPCParams> host(kIpcParamName, 1);
    CZVIPC<IPCParams> editor(kIpcParamName, 0);
    ASSERT_EQ(editor.lock(), kIpcOk);
    ASSERT_EQ(editor.lock(), kIpcOk);
    const IPCInfo& info = *editor.getInfoPtr();
    EXPECT_EQ(info.recursion, 2u);
    EXPECT_EQ(info.spin, 1u);
    EXPECT_EQ(info.ownerPid, static_cast<int>(::getpid()));

    // Another thread of the same process is not the owner.
    int otherLock = -99, otherUnlock = -99;
    std::thread([&] {
        otherLock = host.lock();
        otherUnlock = host.unlock();
    }).join();
    EXPECT_EQ(otherLock, kIpcBusy);
    EXPECT_EQ(otherUnlock, kIpcUnlockFailed);

    // Another process gets 1 at once, as long as the lock is held.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(host.lock() == kIpcBusy ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(editor.unlock(), kIpcOk);
    EXPECT_EQ(info.spin, 1u);
    EXPECT_EQ(editor.unlock(), kIpcOk);
    EXPECT_EQ(info.spin, 0u);
    EXPECT_EQ(info.recursion, 0u);
    EXPECT_EQ(info.ownerPid, 0);
    const pthread_t zero{};
    EXPECT_EQ(std::memcmp(&info.ownerThread, &zero, sizeof zero), 0);
    EXPECT_EQ(editor.unlock(), kIpcUnlockFailed);  // not held any more

    // Free again: the waiting form takes it at once.
    EXPECT_EQ(editor.lockWaiting(), kIpcOk);
    EXPECT_EQ(info.recursion, 1u);
}

TEST(IpcChannel, LockWaitingWaitsForTheHolderToRelease)
{
    CZVIPC<IPCParams> host(kIpcParamName, 1);
    CZVIPC<IPCParams> editor(kIpcParamName, 0);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        host.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.unlock();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(editor.lock(), kIpcBusy);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    EXPECT_EQ(editor.lockWaiting(), kIpcOk);
    EXPECT_TRUE(release.load());
    releaser.join();
    holder.join();
    EXPECT_EQ(editor.unlock(), kIpcOk);
}

// A process that ends while it holds a lock leaves the record naming it: the
// lock is free for the next caller, while one held by a running process (here
// another thread) makes the waiting form give up after its limit.
TEST(IpcChannel, LockOfAnEndedProcessIsFreeAndWaitingIsBounded)
{
    CZVIPC<IPCParams> host(kIpcParamName, 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CZVIPC<IPCParams> crashed(kIpcParamName, 0);
        ::_exit(crashed.lock() == kIpcOk ? 0 : 1);  // ends holding the lock, files left in place
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const IPCInfo& info = *host.getInfoPtr();
    ASSERT_EQ(info.spin, 1u);
    ASSERT_EQ(info.ownerPid, static_cast<int>(child));

    CZVIPC<IPCParams> editor(kIpcParamName, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(editor.lockWaiting(std::chrono::milliseconds(5000)), kIpcOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(info.ownerPid, static_cast<int>(::getpid()));
    EXPECT_EQ(info.recursion, 1u);
    EXPECT_EQ(editor.lock(), kIpcOk);  // now ours, and recursive as ever
    EXPECT_EQ(editor.unlock(), kIpcOk);
    EXPECT_EQ(editor.unlock(), kIpcOk);
    EXPECT_EQ(info.spin, 0u);

    // A running holder: the wait ends after its limit with 1.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        host.lock();
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.unlock();
    });
    while (!held)
        std::this_thread::yield();
    const auto waitStart = std::chrono::steady_clock::now();
    EXPECT_EQ(editor.lockWaiting(std::chrono::milliseconds(150)), kIpcBusy);
    const auto waited = std::chrono::steady_clock::now() - waitStart;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    release = true;
    holder.join();
    EXPECT_EQ(editor.lockWaiting(std::chrono::milliseconds(150)), kIpcOk);
}

TEST(IpcChannel, OpenFailsWithoutTheHostsChannelAndAfterItIsDestroyed)
{
    EXPECT_EQ(openErrorCode("zvtest_never_created"), kIpcOpenFailed);
    {
        CZVIPC<unsigned char> host("zvtest_gone", 4);
    }
    EXPECT_EQ(openErrorCode("zvtest_gone"), kIpcOpenFailed);
}

// A channel the host made but this process has no room to map is not a
// missing channel: the editor names the channel that could not be mapped.
TEST(IpcChannel, ChannelWithoutRoomToMapIsNamed)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(64) << 20);
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {kIpcMaskName, "not enough memory to map the host's mask channel"},
        {kIpcImageName, "not enough memory to map the host's image channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZVIPC<unsigned char> host(c.name, 256ul << 20);  // a sparse file: no memory taken here
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!zvtest::limitAddressSpace(64u << 20))
                std::_Exit(10);
            try {
                CZVIPC<unsigned char> plain(c.name, 0);
                std::_Exit(11);
            } catch (int code) {
                if (code != kIpcOutOfMemory)
                    std::_Exit(12);
            }
            try {
                openHostChannel(c.name);
            } catch (const char* text) {
                std::_Exit(std::strcmp(text, c.says) == 0 ? 0 : 13);
            } catch (...) {
            }
            std::_Exit(14);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no cap, 11 mapped, 12 other code, 13 other text, 14 no text";
    }
}

// A second session that creates the names anew: the first session's channel
// objects, host's and editor's, remove only their own files when they go.
TEST(IpcChannel, DestroyingAChannelRemovesOnlyTheFilesItMapped)
{
    auto first = std::make_unique<CZVIPC<unsigned char>>("zvtest_twice", 4);
    auto firstEditor = std::make_unique<CZVIPC<unsigned char>>("zvtest_twice", 0);
    CZVIPC<unsigned char> second("zvtest_twice", 9);
    firstEditor.reset();
    first.reset();
    EXPECT_EQ(fileSize("zvtest_twice"), 9u + 16u);
    CZVIPC<unsigned char> secondEditor("zvtest_twice", 0);
    EXPECT_EQ(secondEditor.getCount(), 9u);
}

TEST(IpcChannel, CreateReplacesLeftOversOfAnEarlierRun)
{
    fs::create_directories(ipcSegmentFolder());
    std::ofstream(ipcSegmentPath("zvtest_left")) << "old";
    std::ofstream(ipcSegmentPath("zvtest_leftInfo")) << "old";
    CZVIPC<unsigned char> host("zvtest_left", 5);
    EXPECT_EQ(fileSize("zvtest_left"), 21u);
    CZVIPC<unsigned char> editor("zvtest_left", 0);
    EXPECT_EQ(editor.getCount(), 5u);
}

TEST(IpcChannel, UnsafeFoldersAndFilesAreRefused)
{
    struct Case {
        const char* what;
        void (*spoil)();
    };
    const Case cases[] = {
        {"fixed folder writable by others", [] { ::chmod(ipcSegmentFolder().c_str(), 0777); }},
        {"fixed folder writable by its group", [] { ::chmod(ipcSegmentFolder().c_str(), 0770); }},
        {"data file replaced by a link",
         [] {
             const std::string path = ipcSegmentPath("zvtest_unsafe");
             fs::rename(path, path + ".real");
             fs::create_symlink(path + ".real", path);
         }},
        {"data file shorter than count + guard",
         [] { fs::resize_file(ipcSegmentPath("zvtest_unsafe"), 10); }},
        {"data file longer than count + guard (another session's file)",
         [] { fs::resize_file(ipcSegmentPath("zvtest_unsafe"), 100 + 16 + 1); }},
        {"info file claims more elements than the data file holds",
         [] {
             std::fstream info(ipcSegmentPath("zvtest_unsafeInfo"), std::ios::in | std::ios::out | std::ios::binary);
             const unsigned long huge = ULONG_MAX / 2;
             info.write(reinterpret_cast<const char*>(&huge), sizeof huge);
         }},
        {"info file truncated", [] { fs::resize_file(ipcSegmentPath("zvtest_unsafeInfo"), 4); }},
        {"info file claims no element at all",
         [] {
             // A record read from such a channel would lie past the end of its file.
             std::fstream info(ipcSegmentPath("zvtest_unsafeInfo"), std::ios::in | std::ios::out | std::ios::binary);
             const unsigned long none = 0;
             info.write(reinterpret_cast<const char*>(&none), sizeof none);
         }},
    };
    for (const Case& c : cases) {
        CZVIPC<unsigned char> host("zvtest_unsafe", 100);
        c.spoil();
        EXPECT_EQ(openErrorCode("zvtest_unsafe"), kIpcOpenFailed) << c.what;
        if (std::string(c.what).starts_with("fixed folder")) {
            // Nothing in a folder others control is removed, not even a
            // left-over under a channel's name.
            std::ofstream(ipcSegmentPath("zvtest_other")) << "theirs";
            std::ofstream(ipcSegmentPath("zvtest_otherInfo")) << "theirs";
            EXPECT_EQ(createErrorCode("zvtest_other", 3), kIpcCreateFailed) << c.what;
            EXPECT_TRUE(fs::exists(ipcSegmentPath("zvtest_other"))) << c.what;
            EXPECT_TRUE(fs::exists(ipcSegmentPath("zvtest_otherInfo"))) << c.what;
            ::chmod(ipcSegmentFolder().c_str(), 0700);
            fs::remove(ipcSegmentPath("zvtest_other"));
            fs::remove(ipcSegmentPath("zvtest_otherInfo"));
        }
        std::error_code ignored;
        fs::remove(ipcSegmentPath("zvtest_unsafe") + ".real", ignored);
    }
    // A per-user folder that is a plain file stops both paths.
    const fs::path userFolder = fs::path(ipcSegmentFolder()).parent_path();
    fs::remove_all(userFolder);
    std::ofstream(userFolder.string()) << "not a folder";
    EXPECT_EQ(createErrorCode("zvtest_x", 3), kIpcCreateFailed);
    EXPECT_EQ(openErrorCode("zvtest_x"), kIpcOpenFailed);
    fs::remove(userFolder);
}

// Whatever is wrong with the folders is said with the path and what to do,
// alike before anything is opened and when a channel is created; nothing is
// made or removed through a folder that fails.
TEST(IpcChannel, FolderRefusalsSayWhichPathWhatIsWrongAndWhatToDo)
{
    const std::string fixed = ipcSegmentFolder();
    const std::string user = fs::path(fixed).parent_path().string();
    const std::string elsewhere = user + "-elsewhere";
    struct Case {
        const char* what;
        void (*spoil)(const std::string& user, const std::string& fixed, const std::string& elsewhere);
        bool aboutUser;  // the per-user folder is named, else the fixed one
        const char* wrong;
        const char* toDo;
    };
    const Case cases[] = {
        {"fixed folder is a link to another private folder",
         [](const std::string&, const std::string& fixed, const std::string& elsewhere) {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             fs::remove_all(fixed);
             fs::create_directory_symlink(elsewhere, fixed);
         },
         false, " is a symbolic link, not a folder", ": remove it (a private folder is made in its place)"},
        {"fixed folder is a file",
         [](const std::string&, const std::string& fixed, const std::string&) {
             fs::remove_all(fixed);
             std::ofstream(fixed) << "not a folder";
         },
         false, " is not a folder", ": remove it"},
        {"per-user folder writable by others",
         [](const std::string& user, const std::string&, const std::string&) { ::chmod(user.c_str(), 0777); }, true,
         " is writable by its group or by others", ": make it private (chmod 700 "},
        {"fixed folder without its owner's write bit",
         [](const std::string&, const std::string& fixed, const std::string&) { ::chmod(fixed.c_str(), 0500); },
         false, " does not let this user read, write and enter it", ": chmod 700 "},
        {"fixed folder of another user",
         [](const std::string&, const std::string& fixed, const std::string&) {
             ASSERT_EQ(::chown(fixed.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
         },
         false, " belongs to another user", ": have it removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).ends_with("another user") && ::geteuid() != 0)
            continue;  // only root can give a folder away
        ASSERT_EQ(ipcPrepareFolders(), "");
        c.spoil(user, fixed, elsewhere);
        const std::string said = ipcPrepareFolders();
        const std::string path = c.aboutUser ? user : fixed;
        EXPECT_EQ(said.rfind(path + c.wrong, 0), 0u) << said;
        EXPECT_NE(said.find(c.toDo), std::string::npos) << said;
        EXPECT_EQ(createErrorCode("zvtest_refused", 3), kIpcCreateFailed);
        EXPECT_EQ(ipcCreateFailure(), said);
        EXPECT_EQ(openErrorCode("zvtest_refused"), kIpcOpenFailed);
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made through the link";
        }
        std::error_code ignored;
        ::chmod(user.c_str(), 0700);
        ::chmod(fixed.c_str(), 0700);
        fs::remove_all(fixed, ignored);
        fs::remove_all(elsewhere, ignored);
    }
    ASSERT_EQ(ipcPrepareFolders(), "");
    EXPECT_EQ(createErrorCode("zvtest_refused", 3), 0);
    EXPECT_EQ(ipcCreateFailure(), "");

    // A channel's name taken by a folder: the name cannot be freed, and the
    // folder to remove is named.
    const std::string info = ipcSegmentPath("zvtest_refusedInfo");
    fs::create_directory(info);
    EXPECT_EQ(createErrorCode("zvtest_refused", 3), kIpcCreateFailed);
    EXPECT_EQ(ipcCreateFailure(), info + " is a folder where a channel file belongs: remove the folder " + info);
    fs::remove(info);
}

// The editor keeps what its host handed down to itself: every descriptor
// above the standard three is closed in programs it starts.
TEST(IpcHandOver, InheritedDescriptorsAreClosedInStartedPrograms)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int standardFlags = ::fcntl(2, F_GETFD);
    ASSERT_EQ(::fcntl(pipeEnds[0], F_GETFD) & FD_CLOEXEC, 0);
    ipcKeepInheritedDescriptors();
    EXPECT_NE(::fcntl(pipeEnds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(pipeEnds[1], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(2, F_GETFD), standardFlags);
    // And a started program finds the pipe closed: its write end is gone,
    // so only ours keeps the pipe open.
    const std::string writeIntoIt = "exec 2>/dev/null; echo x >&" + std::to_string(pipeEnds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", writeIntoIt.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeEnds[1]);
    char byte;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0) << "the started program wrote into an inherited descriptor";
    ::close(pipeEnds[0]);
}

TEST(IpcChannel, FailedOpenWritesOneFileTraceLineOnlyWhenTracing)
{
    struct stat st;
    if (::lstat(kZvTraceFilePath, &st) == 0 && (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)))
        GTEST_SKIP() << kZvTraceFilePath << " belongs to someone else";
    const std::string name = "zvtest_missing_" + std::to_string(::getpid());
    auto linesNaming = [&] {
        std::ifstream in(kZvTraceFilePath);
        std::string line, found;
        int n = 0;
        while (std::getline(in, line))
            if (line.find(name) != std::string::npos || line.find("ZA-OpenSharedMem()") == 0) {
                // Lines of other processes may interleave: count ours by the
                // label and keep the last one.
                found = line;
                ++n;
            }
        return std::make_pair(n, found);
    };
    ::unsetenv("ZVTRACE");
    const int before = linesNaming().first;
    EXPECT_EQ(openErrorCode(name.c_str()), kIpcOpenFailed);
    EXPECT_EQ(linesNaming().first, before);

    ::setenv("ZVTRACE", "", 1);
    EXPECT_EQ(openErrorCode(name.c_str()), kIpcOpenFailed);
    ::unsetenv("ZVTRACE");
    auto [after, last] = linesNaming();
    EXPECT_GE(after, before + 1);
    EXPECT_NE(last.find("ZA-OpenSharedMem(), exception CZVIPC_SHM_OPEN_NOT_READY - "), std::string::npos) << last;
    EXPECT_NE(last.find(std::strerror(ENOENT)), std::string::npos) << last;
}

TEST(IpcRecord, MessageIsCutTo257BytesAndTerminated)
{
    IPCParams params;
    std::memset(&params, 'x', sizeof params);
    setIpcMessage(params, "IPC memory verify fail");
    EXPECT_STREQ(params.message, "IPC memory verify fail");
    const std::string longText(400, 'a');
    setIpcMessage(params, longText.c_str());
    EXPECT_EQ(std::strlen(params.message), 257u);
    EXPECT_EQ(params.width, static_cast<std::int32_t>(0x78787878));  // nothing written past the message
}

TEST(IpcRecord, LayoutIsCheckedBeforeTheBuffersAreWrapped)
{
    struct Case {
        int width, height, argbRowBytes, maskRowBytes;
        unsigned long argbCount, maskCount;
        bool ok;
    };
    const Case cases[] = {
        {10, 5, 40, 10, 200, 50, true},
        {10, 5, 48, 12, 240, 60, true},            // padded rows
        {0, 5, 40, 10, 200, 50, false},            // no width
        {10, -1, 40, 10, 200, 50, false},          // negative height
        {10, 5, 39, 10, 200, 50, false},           // image rows too short
        {10, 5, 40, 9, 200, 50, false},            // mask rows too short
        {10, 5, 40, 10, 199, 50, false},           // image channel too small
        {10, 5, 40, 10, 200, 49, false},           // mask channel too small
        {0x40000000, 0x40000000, INT_MAX, INT_MAX, 1000, 1000, false},  // would overflow 32 bits
    };
    for (const Case& c : cases) {
        IPCParams params{};
        params.width = c.width;
        params.height = c.height;
        params.argbRowBytes = c.argbRowBytes;
        params.maskRowBytes = c.maskRowBytes;
        const char* error = ipcLayoutError(params, c.argbCount, c.maskCount);
        EXPECT_EQ(error == nullptr, c.ok) << c.width << "x" << c.height << " " << (error ? error : "");
    }
}

// The editor works from one checked copy of the record's sizes: a host that
// rewrites them meanwhile can never hand it sizes that do not fit.
TEST(IpcRecord, TakenLayoutIsACheckedCopy)
{
    IPCParams shared{};
    shared.width = 10;
    shared.height = 5;
    shared.argbRowBytes = 40;
    shared.maskRowBytes = 10;
    const char* error = "unset";
    const IpcLayout layout = ipcTakeLayout(shared, 200, 50, error);
    EXPECT_EQ(error, nullptr);
    shared.height = 1 << 20;
    EXPECT_EQ(layout.height, 5);
    EXPECT_EQ(layout.width * 4, layout.argbRowBytes);
    const IpcLayout refused = ipcTakeLayout(shared, 200, 50, error);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(refused.width | refused.height | refused.argbRowBytes | refused.maskRowBytes, 0);

    // A host that keeps flipping the height: every accepted copy fits.
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i)
            *static_cast<volatile std::int32_t*>(&shared.height) = i % 2 ? 5 : 1 << 20;
    });
    // Until both answers have come often (or, on a busy machine, time is up).
    int accepted = 0, refusedCount = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((accepted < 1000 || refusedCount < 1000) && std::chrono::steady_clock::now() < until) {
        const IpcLayout taken = ipcTakeLayout(shared, 200, 50, error);
        if (error) {
            ++refusedCount;
            continue;
        }
        ++accepted;
        ASSERT_LE(std::int64_t(taken.argbRowBytes) * taken.height, 200);
        ASSERT_LE(std::int64_t(taken.maskRowBytes) * taken.height, 50);
    }
    stop = true;
    flipper.join();
}

TEST(IpcPaths, UserComesFromTheAccountWhenUnset)
{
    const std::string saved = std::getenv("USER");
    ::unsetenv("USER");
    const std::string folder = ipcSegmentFolder();
    ::setenv("USER", saved.c_str(), 1);
    EXPECT_EQ(folder.rfind("/tmp/boost_interprocess_", 0), 0u);
    EXPECT_EQ(folder.find(saved), std::string::npos);
    EXPECT_NE(folder, "/tmp/boost_interprocess_/Zarvo_IPC");
}

} // namespace
