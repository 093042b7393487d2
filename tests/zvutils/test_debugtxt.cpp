/*
 * Checks the text dump writers and readers against exact file contents, both by writing images and
 * comparing the text and by feeding handmade text to the readers. A file starts with width, height
 * and channel count, followed by one line of values per image row. Calls report 1 for success and
 * 0 for failure. The tests share a fixture that gives each of them a temporary directory and
 * deletes the paths it handed out. The log test also changes the working directory of the whole
 * process and has to restore it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zvutils/zvdebugtxt.h"

namespace {

class DebugText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/zvdebugtxt_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so anything a test creates directly in dir_ must
        // get its name from path(). Names that were never created just make remove fail, which is
        // ignored.
        for (const auto& f : files_)
            std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const char* name)
    {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    std::string fileWith(const char* name, const std::string& text)
    {
        const std::string p = path(name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a reader opens the path.
        std::ofstream(p) << text;
        return p;
    }
    static std::string contents(const std::string& p)
    {
        // A file that cannot be opened gives an empty string, which then fails the caller's
        // comparison.
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

} // namespace

TEST_F(DebugText, WritersProduceTheExactTextFormat)
{
    GIMG<float> f(2, 1);
    f.row(0)[0] = 1.0f;
    f.row(0)[1] = -0.5f;
    const std::string pf = path("f.txt");
    ASSERT_EQ(writeTxt_32f(pf.c_str(), &f), 1);
    EXPECT_EQ(contents(pf), "2 1 1\n1.000000e+00 -5.000000e-01 \n");

    IMG3<float> c3(1, 1);
    // Values beyond 1000 in magnitude are limited on writing: 1500 becomes 1000 and -2000 becomes
    // -1000, while 0.25 passes unchanged.
    c3.row(0)[0] = 1500.0f;
    c3.row(0)[1] = -2000.0f;
    c3.row(0)[2] = 0.25f;
    const std::string pc = path("c3.txt");
    ASSERT_EQ(writeTxt_32f_C3(pc.c_str(), &c3), 1);
    EXPECT_EQ(contents(pc), "1 1 3\n1.000000e+03 -1.000000e+03 2.500000e-01 \n");

    // Region only: the 8-bit writer sees the 2x2 region of a 4x3 image.
    GIMG<unsigned char> g(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            g.row(y)[x] = static_cast<unsigned char>(10 * y + x);
    // Each value encodes its place as 10 * y + x, so a region starting at (1, 1) must print 11 12
    // and 21 22.
    g.shiftRoi(1, 1);
    g.roiWidth = 2;
    g.roiHeight = 2;
    const std::string pg = path("g.txt");
    ASSERT_EQ(writeTxt_8u(pg.c_str(), &g), 1);
    EXPECT_EQ(contents(pg), "2 2 1\n11 12 \n21 22 \n");

    short raw[2][3] = {{-7, 300, 9}, {1, 2, 3}};
    const std::string pr = path("raw.txt");
    // The step of 6 is in bytes, three shorts per row, while the width is 2. The third value of
    // each row, 9 and 3, must not appear.
    ASSERT_EQ(writeTxtRaw_16s(pr.c_str(), &raw[0][0], 6, 2, 2), 1);
    EXPECT_EQ(contents(pr), "2 2 1\n-7 300 \n1 2 \n");

    GIMG<float> a(2, 1), b(2, 1);
    a.row(0)[0] = 1; a.row(0)[1] = 2; b.row(0)[0] = 3000; b.row(0)[1] = 4;
    // The planes are interleaved by pixel: a's and b's first values, then their second ones. The
    // 3000 in b is limited to 1000 here too.
    GIMG<float>* planes[2] = {&a, &b};
    const std::string pp = path("planes.txt");
    ASSERT_EQ(writeTxtPlanes_32f(pp.c_str(), planes, 2), 1);
    EXPECT_EQ(contents(pp), "2 1 2\n1.000000e+00 1.000000e+03 2.000000e+00 4.000000e+00 \n");

    EXPECT_EQ(writeTxt_32f("/nonexistent-dir/x.txt", &f), 0);
}

TEST_F(DebugText, WriteThenReadGivesTheValuesBack)
{
    // Each writer's exact text, and its reader restoring every value into an
    // image of its own (values that the text holds exactly).
    IMG3<unsigned char> rgb(2, 1);
    const unsigned char rgbValues[6] = {0, 128, 255, 7, 8, 9};
    std::copy(rgbValues, rgbValues + 6, rgb.row(0));
    GIMG<short> s16(2, 2);
    s16.row(0)[0] = -32768; s16.row(0)[1] = 32767; s16.row(1)[0] = 0; s16.row(1)[1] = -5;
    // Three of four floats per row: the fourth lies outside the width.
    float raw[2][4] = {{1.5f, -0.25f, 1e6f, 99.0f}, {3.0f, 0.0078125f, -2.0f, 99.0f}};

    struct RoundTrip {
        const char* name;
        std::function<int(const char*)> write;
        const char* text;
        std::function<void(const char*)> readBack;
    };
    const RoundTrip cases[] = {
        {"rgb8", [&](const char* p) { return writeTxt_8u_C3(p, &rgb); }, "2 1 3\n0 128 255 7 8 9 \n",
         [&](const char* p) {
             IMG3<unsigned char> back(2, 1);
             ASSERT_EQ(readTxt_8u_C3(p, &back), 1);
             EXPECT_EQ(std::vector<unsigned char>(back.row(0), back.row(0) + 6),
                       std::vector<unsigned char>(rgbValues, rgbValues + 6));
             GIMG<unsigned char> grey(2, 1);
             EXPECT_EQ(readTxt_8u_C1(p, &grey), 0) << "three channels are not one";
         }},
        {"s16", [&](const char* p) { return writeTxt_16s(p, &s16); }, "2 2 1\n-32768 32767 \n0 -5 \n",
         [&](const char* p) {
             GIMG<short> back(2, 2);
             ASSERT_EQ(readTxt_16s(p, &back), 1);
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 2; ++x)
                     EXPECT_EQ(back.row(y)[x], s16.row(y)[x]) << x << "," << y;
         }},
        {"raw32f", [&](const char* p) { return writeTxtRaw_32f(p, &raw[0][0], 16, 3, 2); },
         "3 2 1\n1.500000e+00 -2.500000e-01 1.000000e+06 \n3.000000e+00 7.812500e-03 -2.000000e+00 \n",
         [&](const char* p) {
             GIMG<float> back(3, 2);
             ASSERT_EQ(readTxtChannel_32f(p, &back, 1), 1);
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 3; ++x)
                     EXPECT_EQ(back.row(y)[x], raw[y][x]) << x << "," << y;
         }},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path(c.name);
        ASSERT_EQ(c.write(p.c_str()), 1);
        EXPECT_EQ(contents(p), c.text);
        // A failed ASSERT inside readBack leaves only that lambda, so the loop goes on, whereas
        // one in this loop body ends the test.
        c.readBack(p.c_str());
        EXPECT_EQ(c.write("/nonexistent-dir/x.txt"), 0);
    }
}

TEST_F(DebugText, DebugLogAppendsLinesToItsFixedRelativePath)
{
    // The log's path is relative on this system: run in a directory of the
    // test's own, where it can be made and removed.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // path() also registers the directory for TearDown, where remove deletes it as long as it is
    // empty.
    const std::string dir = path("logdir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // This call must come before the folders exist, as it checks that a missing folder makes the
    // log call return 0.
    const int withoutFolder = appendDebugLog("lost");
    // "C:" is an ordinary directory name here. mkdir creates one level at a time, so the outer
    // folder comes first.
    const bool made = mkdir("C:", 0700) == 0 && mkdir("C:/temp", 0700) == 0;
    const int first = appendDebugLog("first line");
    const int second = appendDebugLog("second");
    const std::string log = contents("C:/temp/dbg.log");
    std::remove("C:/temp/dbg.log");
    rmdir("C:/temp");
    rmdir("C:");
    // Results are kept in variables and checked only after this return. An ASSERT failing earlier
    // would leave the process in the temporary directory for the tests that follow.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(withoutFolder, 0);
    ASSERT_TRUE(made);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(log, "first line\nsecond\n");
}

TEST_F(DebugText, ReadersConvertValuesAsTheirTypeRequires)
{
    GIMG<short> s(3, 1);
    // Shorts saturate: 40000 becomes 32767 and -40000 becomes -32768.
    ASSERT_EQ(readTxt_16s(fileWith("s.txt", "3 1 1\n40000 -40000 -5\n").c_str(), &s), 1);
    EXPECT_EQ(std::vector<short>(s.row(0), s.row(0) + 3), (std::vector<short>{32767, -32768, -5}));

    GIMG<unsigned char> u(2, 1);
    // Bytes wrap modulo 256 instead: 300 - 256 = 44, and -1 becomes 255. The text also lacks a
    // final newline, which must not matter.
    ASSERT_EQ(readTxt_8u_C1(fileWith("u.txt", "2 1 1\n300 -1").c_str(), &u), 1);
    EXPECT_EQ(u.row(0)[0], 44);
    EXPECT_EQ(u.row(0)[1], 255);

    GIMG<short> q(3, 1);
    // Floats are scaled by 32767 and truncated toward zero: 0.5 gives 16383.5, stored as 16383,
    // and -0.25 gives -8191.75, stored as -8191. 2.0 ends at the limit.
    ASSERT_EQ(readTxt_32f16s(fileWith("q.txt", "3 1 1\n0.5 2.0 -0.25\n").c_str(), &q, 1), 1);
    EXPECT_EQ(std::vector<short>(q.row(0), q.row(0) + 3), (std::vector<short>{16383, 32767, -8191}));

    IMG3<float> rgb(1, 2);
    ASSERT_EQ(readTxt_32f_C3(fileWith("rgb.txt", "1 2 3\n1 2 3\n4e0 5 6.5\n").c_str(), &rgb), 1);
    EXPECT_EQ(std::vector<float>(rgb.row(1), rgb.row(1) + 3), (std::vector<float>{4, 5, 6.5f}));
}

TEST_F(DebugText, ChannelSelectionSkipsTheOtherChannels)
{
    const std::string p = fileWith("ch.txt", "2 1 3\n1 2 3 4 5 6 \n");
    struct Case { int channel; float first; float second; };
    // Channels count from 1, and 0 acts like 1. With three values per pixel, channel 2 picks the 2
    // and the 5.
    for (const Case c : {Case{0, 1, 4}, Case{1, 1, 4}, Case{2, 2, 5}, Case{3, 3, 6}}) {
        GIMG<float> g(2, 1);
        ASSERT_EQ(readTxtChannel_32f(p.c_str(), &g, c.channel), 1) << c.channel;
        EXPECT_EQ(g.row(0)[0], c.first) << c.channel;
        EXPECT_EQ(g.row(0)[1], c.second) << c.channel;
    }
    GIMG<float> g(2, 1);
    EXPECT_EQ(readTxtChannel_32f(p.c_str(), &g, 4), 0);  // the file has only 3
    // The last pixel's trailing channels are part of the file too.
    EXPECT_EQ(readTxtChannel_32f(fileWith("chshort.txt", "2 1 3\n1 2 3 4 5\n").c_str(), &g, 2), 0);
}

TEST_F(DebugText, BadFilesFailAndLeaveTheImageAlone)
{
    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        {"channels", "4 4 1\n"},                    // readTxt_32f_C3 wants 3 channels
        {"size", "2 2 3\n1 2 3 4 5 6 7 8 9 10 11 12\n"},
        {"short", "4 4 3\n1 2 3\n"},
        {"garbled", "4 4 3\n1 2 x 4\n"},
        {"header", "four 4 3\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // The fill of 7 exposes partial writes: "short" and "garbled" both offer valid values
        // before they break off. A row holds 4 pixels of 3 channels, hence 12 floats.
        IMG3<float> img(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                img.row(y)[x] = 7.0f;
        EXPECT_EQ(readTxt_32f_C3(fileWith(c.name, c.text).c_str(), &img), 0) << c.name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(img.row(y)[x], 7.0f) << c.name;
    }
    IMG3<float> img(1, 1);
    EXPECT_EQ(readTxt_32f_C3(path("missing.txt").c_str(), &img), 0);
}

TEST_F(DebugText, FitReadFillsTheOverlapAndZeroesTheRest)
{
    const std::string p = fileWith("fit.txt", "3 3 1\n1 2 3\n4 5 6\n7 8 9\n");
    GIMG<float> g(2, 4);
    ASSERT_EQ(readTxtFit_32f(p.c_str(), &g), 1);
    // The file is one column wider and one row shorter than the image, so 3, 6 and 9 are dropped
    // and the last row becomes zero.
    const float expected[4][2] = {{1, 2}, {4, 5}, {7, 8}, {0, 0}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(g.row(y)[x], expected[y][x]) << x << "," << y;

    // A shifted region: only the 2x2 region is written, the guard row survives.
    GIMG<float> h(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            h.row(y)[x] = -1.0f;
    h.shiftRoi(2, 2);
    ASSERT_EQ(readTxtFit_32f(p.c_str(), &h), 1);
    // row() still counts from the whole image after the shift, while roiRow() counts from the
    // region. These two pixels lie just above and just left of it.
    EXPECT_EQ(h.row(1)[3], -1.0f);
    EXPECT_EQ(h.row(2)[1], -1.0f);
    EXPECT_EQ(h.roiRow(0)[0], 1.0f);
    EXPECT_EQ(h.roiRow(1)[1], 5.0f);
    EXPECT_TRUE(h.guardIntact());

    GIMG<float> s(3, 3);
    // Zero filling covers only rows outside the file's stated size. This header promises nine
    // values and four follow, so the read fails.
    EXPECT_EQ(readTxtFit_32f(fileWith("fitshort.txt", "3 3 1\n1 2 3\n4\n").c_str(), &s), 0);
}
