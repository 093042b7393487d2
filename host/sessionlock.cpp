/*
 * Holds a session claim as an flock on an open descriptor. take prepares the folder, opens and
 * checks the file, then locks it; fd is set only after all of that succeeds, so a failed claim
 * leaves nothing for the destructor to close.
 */
#include "sessionlock.h"

#include "editor/zvipc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SessionLock::~SessionLock()
{
    if (fd >= 0)
        ::close(fd);
}

std::string SessionLock::path()
{
    return ipcSegmentFolder() + "/session.lock";
}

SessionLock::Claim SessionLock::take(std::string& why)
{
    why = ipcPrepareFolders();
    if (!why.empty())
        return Claim::Failed;
    const std::string file = path();
    // Only this user can put anything into the checked folder, but a name
    // taken by something else must still not be followed or used.
    const int opened = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (opened < 0) {
        why = file + " cannot be opened as the session lock (" + std::strerror(errno) + "): remove it";
        return Claim::Failed;
    }
    struct stat st;
    // Checks the opened descriptor rather than the path, so the file examined is the very one that
    // gets locked.
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(opened);
        why = file + " is not a file of this user: remove it";
        return Claim::Failed;
    }
    int locked;
    do
        locked = ::flock(opened, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first because close may overwrite errno, which decides between Busy and Failed.
        const int error = errno;
        ::close(opened);
        if (error == EWOULDBLOCK)
            return Claim::Busy;
        why = "cannot lock " + file + ": " + std::strerror(error);
        return Claim::Failed;
    }
    fd = opened;
    return Claim::Taken;
}

void SessionLock::passToNextProgram()
{
    // Clears close-on-exec, set at open. The inherited descriptor shares the same open file, and
    // so the same lock.
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, 0);
}
