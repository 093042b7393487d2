// The in-memory trace, its save, the fatal-error report and the file trace.
#include "editortestkit.h"
#include "zvtrace.h"
#include "zvtracefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>

#include <fstream>
#include <string>
#include <vector>

using zvtest::ScriptedDialogs;

namespace {

// Puts one value of each kind and compares the whole buffer, so the order of the lines, the " - "
// separator and the final newline all count.
TEST(Trace, LinesAreLabelDashValue)
{
    ZvTrace trace;
    trace.put("int", 5);
    trace.put("text", "begin");
    trace.put("qstring", QStringLiteral("Setup Connections end"));
    trace.put("null", static_cast<void*>(nullptr));
    int local = 0;
    trace.put("pointer", static_cast<void*>(&local));
    // The address of the local is known only at run time, so the expected text is built from it:
    // lower-case hex after 0x, without padding.
    const QByteArray expected = "int - 5\ntext - begin\nqstring - Setup Connections end\nnull - 0x0\npointer - 0x" +
                                QByteArray::number(reinterpret_cast<quintptr>(&local), 16) + "\n";
    EXPECT_EQ(trace.contents(), expected);
}

TEST(Trace, SaveWritesEverythingAndClosesTheTrace)
{
    QTemporaryDir dir;
    ZvTrace trace;
    trace.put("a", 1);
    trace.put("b", "two");
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    trace.saveToFile(path);
    // This line comes after the save and before the file is read, so a trace that kept writing to
    // the file would show a third line.
    trace.put("after", 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("a - 1\nb - two\n"));
}

TEST(Trace, FailedSaveKeepsTheTraceAndSaysWhy)
{
    ZvTrace trace;
    trace.put("kept", 1);
    testing::internal::CaptureStderr();
    // The folder does not exist, so opening the file fails whatever the rights of the user.
    trace.saveToFile(QStringLiteral("/nonexistent-folder/trace.txt"));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start. The reason after the colon comes from the
    // system and is left unchecked.
    EXPECT_EQ(err.rfind("Could not open /nonexistent-folder/trace.txt for writing: ", 0), 0u) << err;
    // Unlike a successful save, a failed one leaves the trace open: the earlier line is kept and
    // new ones still go in.
    trace.put("still", 2);
    EXPECT_EQ(trace.contents(), QByteArray("kept - 1\nstill - 2\n"));
}

// The box text is the main text, a dash and the code. An empty main text drops the dash too, so
// 2007 alone gives "Error Code: 2007".
TEST(ErrorReport, TextsOfTheBox)
{
    struct Case {
        int code;
        const char* main;
        const char* detail;
        const char* text;
    };
    const Case cases[] = {
        {2005, "IPC Memory Verify Failed", "", "IPC Memory Verify Failed - Error Code: 2005"},
        {2000, "Proc Engine Not Found", "cannot load image processing engine",
         "Proc Engine Not Found - Error Code: 2000"},
        {2007, "", "", "Error Code: 2007"},
    };
    for (const Case& c : cases) {
        // Must exist before reportError so that it can answer the box, and is made anew for each
        // row so that its records start empty.
        ScriptedDialogs dialogs;  // answers Cancel
        ZvTrace trace;
        trace.reportError(c.code, QString::fromUtf8(c.main), QString::fromUtf8(c.detail));
        ASSERT_EQ(dialogs.texts.size(), 1);
        EXPECT_EQ(dialogs.texts[0], QString::fromUtf8(c.text));
        EXPECT_TRUE(dialogs.informativeTexts[0].startsWith(QString::fromUtf8(c.detail) + QStringLiteral("<p>The plug-in has encounterred an error")))
            << dialogs.informativeTexts[0].toStdString();
        // The error also goes into the trace under the label "Error", with the same text as the
        // box.
        EXPECT_EQ(trace.contents(), "Error - " + QByteArray(c.text) + "\n");
        EXPECT_EQ(dialogs.saveDialogs, 0);
        EXPECT_TRUE(dialogs.urls.isEmpty());
    }
}

TEST(ErrorReport, DumpTraceSavesEveryLineWithTheErrorLast)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    // The answer is the text of the button to choose, and saveName below is the path given to the
    // save dialog that follows.
    dialogs.answer = QStringLiteral("Dump Trace");
    dialogs.saveName = dir.filePath(QStringLiteral("dump.txt"));
    ZvTrace trace;
    trace.put("ZQ-Main(), get param from IPC", "begin");
    trace.reportError(2007, QStringLiteral("Unknown Exception from GUI"), QString());
    EXPECT_EQ(dialogs.saveDialogs, 1);
    QFile file(dialogs.saveName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The error line is in the file, so reportError has to add it to the trace before it saves.
    EXPECT_EQ(file.readAll(), QByteArray("ZQ-Main(), get param from IPC - begin\n"
                                         "Error - Unknown Exception from GUI - Error Code: 2007\n"));
}

TEST(ErrorReport, SearchOpensTheKnowledgeBaseWithTheMainTextEncoded)
{
    ScriptedDialogs dialogs;
    dialogs.answer = QStringLiteral("Search Knowledge Base");
    ZvTrace trace;
    // Each of these signs has a meaning in a URL: a raw & would end the value after "A", and a raw
    // # would start the fragment and cut off the rest.
    trace.reportError(2005, QStringLiteral("A&B=C+D #1"), QString());
    ASSERT_EQ(dialogs.urls.size(), 1);
    const QUrl url = dialogs.urls[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral(ZV_MAKER_HOST));
    EXPECT_EQ(url.path(), QStringLiteral("/support/kb/index.php"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("View")), QStringLiteral("search"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("s")), QStringLiteral("1"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("sb")), QStringLiteral("Go"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("A&B=C+D #1 - Error Code: 2005"));
    // A server decodes "+" as a blank: the text's own plus must be escaped.
    EXPECT_TRUE(url.toEncoded().contains("C%2BD")) << url.toEncoded().constData();
    EXPECT_FALSE(url.toEncoded().contains('#'));
}

TEST(FileTrace, AppendsOneLinePerCallOnlyWhileEnabled)
{
    // lstat looks at the path itself and not at a link's target. A missing file is fine, as the
    // trace can create it; one of another user or of another kind skips the test.
    struct stat st;
    if (::lstat(kZvTraceFilePath, &st) == 0 && (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)))
        GTEST_SKIP() << kZvTraceFilePath << " belongs to someone else";
    // The file is shared by all processes that trace, so the process id in the label picks out the
    // lines written here.
    const std::string tag = "zvtest-filetrace-" + std::to_string(::getpid());
    // Reads the file afresh on each call and keeps the lines that start with the tag. A file that
    // cannot be opened gives an empty string.
    auto ourLines = [&] {
        std::ifstream in(kZvTraceFilePath);
        std::string line, all;
        while (std::getline(in, line))
            if (line.rfind(tag, 0) == 0)
                all += line + "\n";
        return all;
    };
    ::unsetenv("ZVTRACE");
    ZVTRACE((tag + " off").c_str(), "x");
    EXPECT_EQ(ourLines(), "");

    ::setenv("ZVTRACE", "", 1);
    // The variable is set but empty, which is enough to turn tracing on. It was unset for the call
    // before, so the setting cannot be fixed at first use.
    ZVTRACE((tag + " text").c_str(), "value");
    ZVTRACE((tag + " int").c_str(), -42);
    ZVTRACE((tag + " double").c_str(), 1.5);
    ZVTRACE((tag + " null").c_str(), static_cast<void*>(nullptr));
    ::unsetenv("ZVTRACE");
    char nullText[32];
    // The file trace prints pointers the way the C library's %p does, which differs between
    // libraries for null, so the expected text is made with the same format. The in-memory trace
    // writes 0x0 instead.
    std::snprintf(nullText, sizeof nullText, "%p", static_cast<void*>(nullptr));
    EXPECT_EQ(ourLines(), tag + " text - value\n" + tag + " int - -42\n" + tag + " double - 1.500000e+00\n" + tag +
                              " null - " + nullText + "\n");
    ASSERT_EQ(::stat(kZvTraceFilePath, &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A new file trace: the file is cut and starts with the system block, each
// line compared with the system's own answers read here. Sizes beyond an int
// show as the largest int.
TEST(FileTrace, NewSessionStartsWithTheSystemBlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("trace.txt")).toStdString();
    ::unsetenv("ZVTRACE");
    ZVTRACE_INIT("zvtest", path.c_str());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "written while tracing was off";

    // This old line must be gone after the next call; if it were kept, the count of 11 lines below
    // would be exceeded.
    std::ofstream(path) << "a line of the last session\n";
    ::setenv("ZVTRACE", "", 1);
    ZVTRACE_INIT("zvtest", path.c_str());
    ::unsetenv("ZVTRACE");
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 11u);

    // Returns the text after the colon of the first line starting with the key, without leading
    // blanks, or an empty string if no line matches. Later processors repeat the same keys and are
    // ignored.
    auto cpuInfo = [](const std::string& key) {
        std::ifstream in("/proc/cpuinfo");
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, key.size(), key) == 0 && line.find(':') != std::string::npos) {
                std::string value = line.substr(line.find(':') + 1);
                value.erase(0, value.find_first_not_of(' '));
                return value;
            }
        return std::string();
    };
    // Limits a size to the int range: 16 GiB is 17179869184 and becomes 2147483647, while 8
    // processors stay 8.
    auto asInt = [](long long v) { return std::to_string(std::min<long long>(v, INT_MAX)); };
    struct utsname system;
    ASSERT_EQ(::uname(&system), 0);
    const long long physical = static_cast<long long>(::sysconf(_SC_PAGESIZE)) * ::sysconf(_SC_PHYS_PAGES);
    const std::string expected[] = {"zvtest new session",
                                    "System Information",
                                    "==================",
                                    std::string("Processor Architecture: ") + system.machine,
                                    "Model: " + cpuInfo("model name"),
                                    std::string("OS Release: ") + system.release,
                                    "Number of CPUs: " + asInt(::sysconf(_SC_NPROCESSORS_ONLN)),
                                    "",
                                    "Physical Memory: " + asInt(physical),
                                    "",
                                    "=================="};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Empty entries stand for the two lines whose values change between reads; they are
        // checked by range below.
        if (!expected[i].empty()) {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    }

    // The clock and the free memory move between two reads: their ranges.
    ASSERT_EQ(lines[7].rfind("CPU Frequency: ", 0), 0u) << lines[7];
    // 15 is the length of "CPU Frequency: ", so only the number is parsed.
    const long long hertz = std::stoll(lines[7].substr(15));
    const std::string megahertz = cpuInfo("cpu MHz");
    if (megahertz.empty()) {
        EXPECT_EQ(hertz, 0);
    } else {
        // The clock may change a lot between the reads, so a factor of 8 either way is allowed.
        // For 2400 MHz the reference is 2.4e9: the value must be above 3e8 and at most INT_MAX, as
        // 1.92e10 is beyond an int.
        const double reference = std::stod(megahertz) * 1e6;
        EXPECT_GT(hertz, reference / 8) << megahertz;
        EXPECT_LE(hertz, std::min<double>(reference * 8, INT_MAX)) << megahertz;
    }
    ASSERT_EQ(lines[9].rfind("User Memory: ", 0), 0u) << lines[9];
    const long long user = std::stoll(lines[9].substr(13));
    EXPECT_GT(user, 0);
    EXPECT_LE(user, std::min<long long>(physical, INT_MAX));
}

// Another account can put a pipe where the trace file goes; a trace line must
// then be dropped at once, not wait for a reader. The child works on a private
// /tmp of its own so that the real trace file is never touched.
TEST(FileTrace, APipeInPlaceOfTheFileIsSkippedWithoutWaiting)
{
    // An exit code apart from 0, 2 and 3, by which the child tells the parent to skip and not to
    // fail.
    constexpr int kNoPrivateTmp = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Both ids are read before unshare, because inside a new user namespace they show as the
        // overflow id until the maps are written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        auto writeFile = [](const char* path, const std::string& text) {
            std::ofstream out(path);
            out << text;
            // The stream buffers the text, so a refusal by the kernel may only appear at close;
            // the result is tested after it.
            out.close();
            return !out.fail();
        };
        // The order matters. The new user namespace gives the rights to mount, setgroups must be
        // denied before an unprivileged gid_map is accepted, and the mounts are made private first
        // so that the new /tmp does not spread to the parent's namespace. Each map covers one id,
        // mapped to itself.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/tmp", "tmpfs", 0, nullptr) != 0)
            ::_exit(kNoPrivateTmp);
        // No process ever opens this pipe for reading, so a plain blocking open for writing would
        // wait without end.
        if (::mkfifo(kZvTraceFilePath, 0666) != 0)
            ::_exit(2);
        ::setenv("ZVTRACE", "1", 1);
        ::alarm(5);
        // If this call or the next one blocks, the alarm set above ends the child with SIGALRM
        // after 5 seconds, and the parent does not hang in waitpid.
        ZVTRACE("ZA-test", "a line nobody reads");
        ZVTRACE_INIT("zvtest");
        // The pipe must still be there afterwards: a trace that replaced it with a regular file
        // gives exit code 3. _exit keeps the child from returning into the test runner.
        struct stat st;
        ::_exit(::lstat(kZvTraceFilePath, &st) == 0 && S_ISFIFO(st.st_mode) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the expectations, which would otherwise count the skip code 77 as a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivateTmp)
        GTEST_SKIP() << "no private /tmp for the child (user namespaces are off)";
    // A timeout gets its own message here; the next check also fails for it, and for exit codes 2
    // and 3.
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the trace waited for a reader";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
