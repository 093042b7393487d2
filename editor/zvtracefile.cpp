#include "zvtracefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

const char* const kZvTraceFilePath = "/tmp/zvtrace.txt";

namespace {

// Opens the trace file when tracing is on and the file is safe to write: a
// regular file of ours, reached without following a link. Null otherwise.
FILE* openTraceFile(const char* path, bool truncate)
{
    if (std::getenv("ZVTRACE") == nullptr)
        return nullptr;
    // O_NONBLOCK: a pipe put in the file's place must not hold us up until
    // someone reads it; it is refused below like any other non-file.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (truncate ? 0 : O_APPEND);
    int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        ::close(fd);
        return nullptr;
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, truncate ? "w" : "a");
    if (file == nullptr)
        ::close(fd);
    return file;
}

void traceLine(const char* format, ...)
{
    FILE* file = openTraceFile(kZvTraceFilePath, false);
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fclose(file);
}

// The first "key : value" line of /proc/cpuinfo whose key starts with key.
std::string cpuInfoValue(const char* key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos
                                       ? line.size()
                                       : line.find_first_not_of(' ', colon + 1));
        }
    }
    return std::string();
}

int clampToInt(long long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

} // namespace

void ZVTRACE(const char* label, const char* value) { traceLine("%s - %s\n", label, value); }
void ZVTRACE(const char* label, void* value) { traceLine("%s - %p\n", label, value); }
void ZVTRACE(const char* label, double value) { traceLine("%s - %e\n", label, value); }
void ZVTRACE(const char* label, int value) { traceLine("%s - %d\n", label, value); }

void ZVTRACE_INIT(const char* name, const char* path)
{
    FILE* file = openTraceFile(path, true);
    if (file == nullptr)
        return;
    struct utsname system;
    if (::uname(&system) != 0)
        std::memset(&system, 0, sizeof system);
    long long pageSize = ::sysconf(_SC_PAGESIZE);
    long long physicalMemory = pageSize * ::sysconf(_SC_PHYS_PAGES);
    long long availableMemory = pageSize * ::sysconf(_SC_AVPHYS_PAGES);
    double megahertz = std::atof(cpuInfoValue("cpu MHz").c_str());

    std::fprintf(file, "%s new session\n", name);
    std::fprintf(file, "System Information\n");
    std::fprintf(file, "==================\n");
    std::fprintf(file, "Processor Architecture: %s\n", system.machine);
    std::fprintf(file, "Model: %s\n", cpuInfoValue("model name").c_str());
    std::fprintf(file, "OS Release: %s\n", system.release);
    std::fprintf(file, "Number of CPUs: %d\n", clampToInt(::sysconf(_SC_NPROCESSORS_ONLN)));
    const double hertz = megahertz * 1e6;
    // Clamped as a double first: a text that reads as an endless or absurd
    // clock must not reach the integer conversion.
    const int frequency = !(hertz > 0) ? 0 : hertz >= INT_MAX ? INT_MAX : static_cast<int>(hertz);
    std::fprintf(file, "CPU Frequency: %d\n", frequency);
    std::fprintf(file, "Physical Memory: %d\n", clampToInt(physicalMemory));
    std::fprintf(file, "User Memory: %d\n", clampToInt(availableMemory));
    std::fprintf(file, "==================\n");
    std::fclose(file);
}
