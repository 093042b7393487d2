#pragma once
// One editor session per user at a time.
//
// The channel names are per user: a second session would remove the first
// one's files, and its editor could open the other session's photo. So a
// session claims this user's channel folder before it checks, loads or
// creates anything: an exclusive flock on a lock file there, taken without
// waiting. The kernel holds such a lock for the open file and drops it when
// the last process holding it ends, crashed or not, so no left-over file and
// no reused process id can pass for a live session. The editor inherits the
// lock, so the claim lasts until both the host and its editor have ended.
// The lock file itself stays: removing it would let two sessions lock two
// different files of the same name.
#include <string>

class SessionLock {
public:
    enum class Claim { Taken, Busy, Failed };

    SessionLock() = default;
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    // Prepares and checks the folders first, as the channels do; then takes
    // the lock. Called once. Busy: another session holds it. Failed: why says which path
    // is wrong, what is wrong with it and what to do.
    Claim take(std::string& why);

    // Lets the next program this process starts (the editor) inherit the
    // lock: the session then lasts as long as that program too.
    void passToNextProgram();

    // The lock file, in the channel folder of this user.
    static std::string path();

private:
    int fd = -1;
};
