#pragma once
// The shared-memory exchange between the host plug-in and the editor.
//
// A channel is a data segment of `count` elements of T followed by 16 guard
// bytes of value 8, and an info segment (the channel's name + "Info") holding
// the element count and a recursive inter-process lock. Both segments are
// plain files under /tmp/boost_interprocess_<user>/Zarvo_IPC/, mapped
// read-write and shared. The host creates the channels (count > 0), the
// editor opens them (count 0); whichever side destroys its channel object
// unmaps it and removes both files, as long as they are still the files it
// mapped (another session may have taken the names over since).
//
// The folders are private to the user (created 0700; an existing one must be
// a real folder owned by the user, open to it and not writable by its group
// or by others), the files are created exclusively with mode 0600 and never
// opened through a symbolic link, and a channel that claims no element or a
// data file whose size is not what its info record claims is refused.
#include <boost/interprocess/file_mapping.hpp>
#include <boost/interprocess/mapped_region.hpp>

#include <pthread.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Result codes of a channel: returned by lock, unlock and verifyMem, thrown
// (as plain ints) by the constructor.
enum ZvIpcCode : int {
    kIpcOk = 0,
    kIpcBusy = 1,              // lock: held by another thread or process
    kIpcOutOfMemory = -1000,   // create, open: out of memory while sizing or mapping
    kIpcNoInfo = -1001,        // lock/unlock: no mapped info record
    kIpcUnlockFailed = -1002,  // unlock: the release failed
    kIpcOpenFailed = -1004,    // open: a segment cannot be opened or mapped
    kIpcGuardChanged = -1005,  // verifyMem: a guard byte changed
    kIpcCreateFailed = -1006,  // create: a segment file cannot be created
};

// Channel names of the exchange.
inline constexpr const char* kIpcParamName = "__zarvoParvex_param";
inline constexpr const char* kIpcMaskName = "__zarvoParvex_mask";
inline constexpr const char* kIpcImageName = "__zarvoParvex_argb";

inline constexpr std::size_t kIpcGuardBytes = 16;
inline constexpr unsigned char kIpcGuardValue = 8;

// The whole content of an info segment. `spin` changes only by atomic
// compare-and-swap; the other lock fields are written only by the holder.
struct IPCInfo {
    unsigned long count;      // elements of T in the data segment
    std::uint32_t spin;       // 0 free, 1 held
    std::uint32_t recursion;  // how often the owner holds the lock
    std::int32_t ownerPid;    // 0 when free
    pthread_t ownerThread;    // all zero bits when free
};

// The record in the parameter segment. The host's own bytes are neither read
// nor written by the editor.
struct IPCParams {
    unsigned char hostHead[sizeof(void*) + 9];
    std::uint8_t status;    // 0 OK, 1 cancelled, 2 error (see message)
    char message[258];      // NUL-terminated, at most 257 characters
    std::int32_t width;
    std::int32_t height;
    std::int32_t argbRowBytes;
    std::int32_t maskRowBytes;
    unsigned char hostTail[4];
};

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(IPCInfo) == 32 && offsetof(IPCInfo, spin) == 8 && offsetof(IPCInfo, recursion) == 12 &&
              offsetof(IPCInfo, ownerPid) == 16 && offsetof(IPCInfo, ownerThread) == 24);
static_assert(sizeof(IPCParams) == 296 && offsetof(IPCParams, status) == 17 && offsetof(IPCParams, message) == 18 &&
              offsetof(IPCParams, width) == 276 && offsetof(IPCParams, height) == 280 &&
              offsetof(IPCParams, argbRowBytes) == 284 && offsetof(IPCParams, maskRowBytes) == 288);
#else
static_assert(sizeof(IPCInfo) == 20 && offsetof(IPCInfo, spin) == 4 && offsetof(IPCInfo, recursion) == 8 &&
              offsetof(IPCInfo, ownerPid) == 12 && offsetof(IPCInfo, ownerThread) == 16);
static_assert(sizeof(IPCParams) == 292 && offsetof(IPCParams, status) == 13 && offsetof(IPCParams, message) == 14 &&
              offsetof(IPCParams, width) == 272 && offsetof(IPCParams, height) == 276 &&
              offsetof(IPCParams, argbRowBytes) == 280 && offsetof(IPCParams, maskRowBytes) == 284);
#endif

// Copies text into the record's message, cut to 257 bytes and always
// terminated.
void setIpcMessage(IPCParams& params, const char* text);

// Null when the record's image size and row bytes fit the image and mask
// channels of the given element counts, else a text that says what is wrong.
// Checked before the host's buffers are wrapped.
const char* ipcLayoutError(const IPCParams& params, unsigned long argbCount, unsigned long maskCount);

// The image size and row bytes of a record in shared memory, read once and
// checked as ipcLayoutError does. Use the copy, never the record again: the
// host can change the record at any time.
struct IpcLayout {
    int width = 0;
    int height = 0;
    int argbRowBytes = 0;
    int maskRowBytes = 0;
};
// The checked copy; error is null, or says what is wrong (the copy is then
// all zero).
IpcLayout ipcTakeLayout(const IPCParams& shared, unsigned long argbCount, unsigned long maskCount,
                        const char*& error);

// How long the editor waits for a channel's lock before it gives up.
inline constexpr std::chrono::milliseconds kIpcLockWait{10000};

// The folder that holds every segment file of this user, and the file of one
// segment name. The user is $USER, or the account name when it is unset.
std::string ipcSegmentFolder();
std::string ipcSegmentPath(const char* name);

// Creates this user's folders when missing and checks them as every open
// and create does: an empty text when both are private folders of this user,
// else which path is wrong, what is wrong with it and what to do about it.
// Nothing is opened inside a folder before it has passed.
std::string ipcPrepareFolders();

// Why the last create of a channel on this thread failed: the path, what is
// wrong with it and, where the user can mend it, what to do. Empty when the
// last create succeeded.
const std::string& ipcCreateFailure();

// Marks every descriptor of this process above the standard three
// close-on-exec. The editor calls it first thing: what its host handed down
// (the session lock among it) stays with the editor and is not passed on to
// a browser or installer it opens, which could outlive the session.
void ipcKeepInheritedDescriptors();

// The part of a channel that does not depend on the element type.
class ZvIpcChannel {
public:
    ZvIpcChannel(const ZvIpcChannel&) = delete;
    ZvIpcChannel& operator=(const ZvIpcChannel&) = delete;

    // One try, never waits: 0 the caller now holds the lock (again), 1 held by
    // another thread or process, -1001 no info record. A lock whose owner
    // process no longer exists counts as free and is taken over.
    int lock();
    // Releases one level of the caller's hold: 0, -1001 or -1002.
    int unlock();
    // Retries lock until it succeeds or limit has passed, resting a
    // millisecond between tries so that a waiting editor does not keep a core
    // busy. 0, 1 when the lock is still held by a running process at the
    // end, or -1001.
    int lockWaiting(std::chrono::milliseconds limit = kIpcLockWait);

    unsigned long getCount() const { return count; }
    IPCInfo* getInfoPtr() const { return info; }
    const char* getName() const { return name; }

protected:
    ZvIpcChannel(const char* name, unsigned long count, std::size_t elementSize);
    ~ZvIpcChannel();

    void* rawData() const { return data; }
    int verifyGuard() const;

private:
    void openSharedMem();
    void createSharedMem();
    void release() noexcept;

    const char* name;   // borrowed from the caller
    std::string infoName;
    std::string dataPath;  // where the two segment files lie, fixed at construction
    std::string infoPath;
    std::uint64_t dataDevice = 0, dataInode = 0;  // the files this channel opened or created
    std::uint64_t infoDevice = 0, infoInode = 0;
    unsigned long count;
    void* data = nullptr;
    IPCInfo* info = nullptr;
    std::size_t elementSize;
    std::unique_ptr<boost::interprocess::file_mapping> infoObject;
    std::unique_ptr<boost::interprocess::file_mapping> dataObject;
    std::unique_ptr<boost::interprocess::mapped_region> infoView;
    std::unique_ptr<boost::interprocess::mapped_region> dataView;
};

// A typed channel: count 0 opens the host's channel (the editor's use), any
// other count creates it (the host's use). Throws the int codes above: on the
// open path -1000 when the process has no room to map a segment, -1004 for
// every other failure.
template <class T>
class CZVIPC : public ZvIpcChannel {
public:
    CZVIPC(const char* name, unsigned long count) : ZvIpcChannel(name, count, sizeof(T)) {}

    T* getDataPtr() const { return static_cast<T*>(rawData()); }

    // 0 when the 16 bytes after the data all hold 8, else -1005.
    int verifyMem() const
        requires std::same_as<T, unsigned char>
    {
        return verifyGuard();
    }
};

// Opens one of the host's byte channels (mask or image) for the editor. The
// channel's int codes pass, except that a channel this process has no room
// to map becomes a text naming it ("not enough memory to map the host's
// image channel"), which the editor hands to the host as its message.
std::unique_ptr<CZVIPC<unsigned char>> openHostChannel(const char* name);
