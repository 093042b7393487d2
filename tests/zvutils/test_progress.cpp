#include <gtest/gtest.h>

#include <omp.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/zvp_sysinfo.h"
#include "zvutils/zvimg.h"
#include "zvutils/zvlibutils.h"

namespace {

struct Recorder {
    std::vector<std::pair<int, int>> calls;  // (done, total)
    int result = 7;
};

int record(int done, int total, void* user)
{
    auto* r = static_cast<Recorder*>(user);
    r->calls.emplace_back(done, total);
    return r->result;
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override { progressClear(); }
    void TearDown() override { progressClear(); }
    Recorder rec;
};

} // namespace

TEST_F(Progress, CounterFallsBackToHalfTheTotalInsteadOfReachingIt)
{
    progressInit(record, &rec, 10000, 10);
    for (int i = 0; i < 1001; ++i)
        progressKick();
    ASSERT_EQ(rec.calls.size(), 1001u);
    EXPECT_EQ(rec.calls[998].first, 9990);
    EXPECT_EQ(rec.calls[999].first, 5000);
    EXPECT_EQ(rec.calls[1000].first, 5010);
    EXPECT_EQ(rec.calls[1000].second, 10000);
}

TEST_F(Progress, WrapValueIsHalfTheTotalTruncatedTowardZero)
{
    struct Case { int total; int step; int wrapped; };
    for (const Case c : {Case{9999, 9999, 4999}, Case{-5, 1, -2}, Case{1, 1, 0}}) {
        rec.calls.clear();
        progressInit(record, &rec, c.total, c.step);
        progressKick();
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].first, c.wrapped) << "total " << c.total;
    }
}

TEST_F(Progress, KickReturnsTheCallbackResultOrOneWithoutACallback)
{
    progressInit(record, &rec, 100, 1);
    EXPECT_EQ(progressKick(), 7);

    // Callback without a user pointer: never called, counter unchanged.
    progressInit(record, nullptr, 100, 5);
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(progressRearm(100, 5), 0);
    progressInit(nullptr, &rec, 100, 5);
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(rec.calls.size(), 1u);

    // A cleared state (as after library load) calls nothing.
    progressClear();
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(Progress, RearmKeepsTheCounter)
{
    progressInit(record, &rec, 100, 10);
    progressKick();
    progressKick();
    progressKick();
    EXPECT_EQ(progressRearm(10000, 909), 30);
    progressKick();
    EXPECT_EQ(rec.calls.back(), std::make_pair(939, 10000));
}

TEST_F(Progress, KicksFromParallelThreadsAreSerialisedAndAllCounted)
{
    // Each callback sees the counter it produced: with a total beyond reach
    // the reported values are exactly 1..n in some order, with no repeats.
    const int n = 4000;
    progressInit(record, &rec, 1 << 30, 1);
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < n; ++i)
        progressKick();
    ASSERT_EQ(static_cast<int>(rec.calls.size()), n);
    std::vector<bool> seen(n + 1, false);
    for (auto [done, total] : rec.calls) {
        ASSERT_GE(done, 1);
        ASSERT_LE(done, n);
        EXPECT_FALSE(seen[done]) << done;
        seen[done] = true;
    }
}

TEST(MemoryBudget, FollowsThePhysicalMemory)
{
    struct Case { std::uint64_t bytes; int budget; };
    const std::uint64_t MiB = 1024ull * 1024, GiB = 1024 * MiB;
    const Case cases[] = {
        {512 * MiB, 400000},   {800000000ull, 400000}, {1 * GiB, 618993},       {2 * GiB, 1477986},
        {3200000000ull, 2320000}, {8 * GiB, 2320000},  {24 * GiB, 2320000},     {0, 400000},
    };
    for (const Case c : cases) {
        EXPECT_EQ(memoryBudgetFor(c.bytes), c.budget) << c.bytes;
        zvp::overridePhysicalMemory(c.bytes);
        EXPECT_EQ(getMemoryBudget(), c.budget) << c.bytes;
        // The byte figure callers compare against must not wrap.
        EXPECT_EQ(memoryBudgetBytes(), static_cast<std::int64_t>(c.budget) * 1000);
    }
    zvp::overridePhysicalMemory(2 * GiB);
    double a = 0, b = 0;
    EXPECT_EQ(getMemorySize(&a, &b), 1);
    EXPECT_DOUBLE_EQ(a, 2147483648.0 - 300000000.0);
    EXPECT_DOUBLE_EQ(b, a);
    zvp::overridePhysicalMemory(std::nullopt);
    const int real = getMemoryBudget();
    EXPECT_GE(real, 400000);
    EXPECT_LE(real, 2320000);
}

// A container's memory limit below the physical memory sizes the budget, read
// from cgroup v2 (memory.max along the path, parents included) or v1
// (memory.limit_in_bytes of the memory controller, here mounted together with
// cpu); "max" and v1's huge "unlimited" value leave the physical memory in
// charge.
TEST(MemoryBudget, FollowsTheContainerLimitWhenLower)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zv_cgroup_" + std::to_string(::getpid()));
    auto put = [&](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    };
    const std::uint64_t GiB = 1024ull * 1024 * 1024;
    struct Case {
        const char* self;
        std::vector<std::pair<std::string, std::string>> files;
        int budget;
    };
    const Case cases[] = {
        {"0::/job/step\n", {{"job/step/memory.max", "max"}, {"job/memory.max", "1073741824"}}, 618993},
        {"0::/job\n", {{"memory.max", "max"}, {"job/memory.max", "max"}}, 2320000},
        {"0::/\n", {{"memory.max", "2147483648"}}, 1477986},
        {"4:memory:/pod/c1\n0::/\n", {{"memory/pod/c1/memory.limit_in_bytes", "1073741824"}}, 618993},
        {"4:cpu,memory:/pod\n", {{"memory/pod/memory.limit_in_bytes", "9223372036854771712"}}, 2320000},
        // A limit above the physical memory changes nothing; garbage is no limit.
        {"0::/big\n", {{"big/memory.max", "68719476736"}}, 2320000},
        {"0::/odd\n", {{"odd/memory.max", "12abc"}}, 2320000},
    };
    zvp::overridePhysicalMemory(8 * GiB);
    for (const Case& c : cases) {
        fs::remove_all(root);
        put(root / "self", c.self);
        for (const auto& [file, text] : c.files)
            put(root / "fs" / file, text);
        const std::string fsRoot = (root / "fs").string();
        put(root / "mountinfo", "24 1 0:22 / " + fsRoot + " rw - cgroup2 cgroup2 rw\n" + "25 24 0:23 / " + fsRoot +
                                    "/memory rw - cgroup cgroup rw,cpu,memory");
        zvp::overrideCgroupFiles((root / "mountinfo").string(), (root / "self").string());
        EXPECT_EQ(getMemoryBudget(), c.budget) << c.self;
    }
    zvp::overrideCgroupFiles(std::nullopt, std::nullopt);
    zvp::overridePhysicalMemory(std::nullopt);
    fs::remove_all(root);
}

// The room under an address-space limit (less what is mapped) counts like a
// container's limit: the lowest known limit sizes the budget.
TEST(MemoryBudget, FollowsTheAddressSpaceRoomWhenLower)
{
    const std::uint64_t GiB = 1024ull * 1024 * 1024;
    const struct {
        std::uint64_t physical, room;
        int budget;
    } cases[] = {
        {8 * GiB, 1 * GiB, 618993},
        {8 * GiB, 2 * GiB, 1477986},
        {1 * GiB, 2 * GiB, 618993},   // the physical memory is lower
        {8 * GiB, 0, 2320000},        // no limit
        {8 * GiB, 1, 400000},         // used up: the floor
    };
    for (const auto& c : cases) {
        zvp::overridePhysicalMemory(c.physical);
        zvp::overrideAddressSpaceRoom(c.room);
        EXPECT_EQ(getMemoryBudget(), c.budget) << c.physical << " " << c.room;
    }
    zvp::overrideAddressSpaceRoom(std::nullopt);
    zvp::overridePhysicalMemory(std::nullopt);
}

TEST(CountZeroPixels, CountsZerosOfTheRegion)
{
    GIMG<unsigned char> mask(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            mask.row(y)[x] = 9;  // outside the region: must not count
    const unsigned char region[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 0}};
    mask.shiftRoi(1, 1);
    mask.roiWidth = 4;
    mask.roiHeight = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            mask.roiRow(y)[x] = region[y][x];
    EXPECT_EQ(countZeroPixels(&mask), 5);
    mask.roiRow(0)[1] = 128;  // a middle value counts fractionally: 8 - (3*255+128)/255 = 4.498
    EXPECT_EQ(countZeroPixels(&mask), 4);
}
