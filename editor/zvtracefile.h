#pragma once
// The file trace: one "label - value" line appended to /tmp/zvtrace.txt per
// call, only while the environment variable ZVTRACE is set (to anything, the
// empty value included). Each call opens, writes and closes the file, so the
// lines of several processes interleave whole. The file is only ever written
// when it is a regular file owned by this user (never through a link).

// The path of the file trace.
extern const char* const kZvTraceFilePath;

void ZVTRACE(const char* label, const char* value);
void ZVTRACE(const char* label, void* value);
void ZVTRACE(const char* label, double value);
void ZVTRACE(const char* label, int value);

// Starts a new file trace (truncating the file) with a block of system
// information headed by "<name> new session". The path is there for tests:
// the trace file itself is shared by every process of the user.
void ZVTRACE_INIT(const char* name, const char* path = kZvTraceFilePath);
