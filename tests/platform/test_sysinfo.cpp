// The container memory limit: where the cgroup hierarchies are mounted and
// which limit files bind this process, read from mount table and membership
// texts such as /proc/self/mountinfo and /proc/self/cgroup hold.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/zvp_sysinfo.h"
#include "support/address_space.h"

namespace {

// One machine as the process would see it: the two /proc texts, plus the limit files by full path.
// A file left out of the map reads as empty, and an expected limit of 0 means that no limit binds.
struct Case {
    const char* name;
    const char* mountinfo;
    const char* selfCgroup;
    std::map<std::string, std::string> files;
    std::uint64_t limit;
};

// Feeds the case to the parser through a reader callback, so no real cgroup file is touched. The
// result depends on the exact paths the parser builds: a wrongly joined path finds nothing and its
// limit is lost.
std::uint64_t limitOf(const Case& c)
{
    return zvp::cgroupMemoryLimit(c.mountinfo, c.selfCgroup, [&](const std::string& path) {
        const auto it = c.files.find(path);
        return it == c.files.end() ? std::string() : it->second;
    });
}

// 512 * 1048576 bytes, written out because the limit files hold the same decimal digits.
constexpr std::uint64_t kHalfGiB = 536870912;

TEST(CgroupMemoryLimit, ReadsTheHierarchiesWhereTheMountTableSaysTheyAre)
{
    // The path of a limit file is the mount point plus the membership path with the mount's root
    // taken off. With /user.slice mounted at /mnt/cg, the group /user.slice/app/run is read at
    // /mnt/cg/app/run, then its parents up to /mnt/cg; of max, 536870912 and 1073741824 the
    // smallest number binds. The v1 value 9223372036854771712 is 2^63 - 4096, which stands for
    // unlimited. In the last case the limit file exists, but no mount entry leads to it, so the
    // result is 0.
    const Case cases[] = {
        {"v1 memory mounted together with cpu",
         "30 22 0:26 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
         "32 30 0:28 / /sys/fs/cgroup/cpu,memory rw,nosuid shared:9 - cgroup cgroup rw,cpu,memory\n",
         "5:cpu,memory:/job/step\n",
         {{"/sys/fs/cgroup/cpu,memory/job/memory.limit_in_bytes", "536870912\n"},
          {"/sys/fs/cgroup/cpu,memory/job/step/memory.limit_in_bytes", "9223372036854771712\n"}},
         kHalfGiB},
        {"v1 mount of the container's own group",
         "40 30 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
         "4:memory:/docker/abc\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912"}},
         kHalfGiB},
        {"v2 below a mounted sub-folder, parent binds",
         "50 1 0:40 /user.slice /mnt/cg rw - cgroup2 cgroup2 rw\n",
         "0::/user.slice/app/run\n",
         {{"/mnt/cg/app/run/memory.max", "max"}, {"/mnt/cg/app/memory.max", "536870912"},
          {"/mnt/cg/memory.max", "1073741824"}},
         kHalfGiB},
        {"v2 in a cgroup namespace: the mount point is the group",
         "50 1 0:40 /../.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         "0::/\n",
         {{"/sys/fs/cgroup/memory.max", "536870912"}},
         kHalfGiB},
        {"escaped mount point, optional tags before the separator",
         "60 1 0:41 / /run/c\\040groups rw shared:1 master:2 - cgroup2 none rw\n",
         "0::/a\n",
         {{"/run/c groups/a/memory.max", "536870912"}},
         kHalfGiB},
        {"hybrid: v2 without memory, v1 memory with the limit",
         "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
         "35 31 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
         "4:memory:/p\n0::/p\n",
         {{"/sys/fs/cgroup/memory/p/memory.limit_in_bytes", "536870912"},
          {"/sys/fs/cgroup/unified/p/memory.max", ""}},
         kHalfGiB},
        {"v1 unlimited, v2 max and garbage are no limit",
         "35 31 0:32 / /cg1 rw - cgroup cgroup rw,memory\n41 31 0:38 / /cg2 rw - cgroup2 cgroup2 rw\n",
         "4:memory:/\n0::/x\n",
         {{"/cg1/memory.limit_in_bytes", "9223372036854771712"}, {"/cg2/x/memory.max", "12abc"},
          {"/cg2/memory.max", "max"}},
         0},
        {"memory controller not mounted",
         "32 30 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\nbroken line\n",
         "5:cpu:/job\n4:memory:/job\nnot a membership\n",
         {{"/sys/fs/cgroup/memory/job/memory.limit_in_bytes", "536870912"}},
         0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(limitOf(c), c.limit) << c.name;
}

TEST(AddressSpaceRoom, IsTheSoftLimitLessWhatIsMapped)
{
    constexpr std::uint64_t MiB = 1 << 20;
    // Room 0 is reserved for "no limit", so a limit that is used up reports 1 byte instead. In the
    // last row 500 - 700 MiB would wrap round in unsigned arithmetic to a huge room.
    const struct {
        const char* name;
        std::uint64_t limit, mapped, room;
    } cases[] = {
        {"no limit", RLIM_INFINITY, 700 * MiB, 0},
        {"room left", 2000 * MiB, 700 * MiB, 1300 * MiB},
        {"used up: still a limit", 700 * MiB, 700 * MiB, 1},
        {"mapped beyond a lowered limit", 500 * MiB, 700 * MiB, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvp::addressSpaceRoom(c.limit, c.mapped), c.room) << c.name;
}

// The process's own limit, read back and counted in the usable memory.
TEST(AddressSpaceRoom, ReadsTheProcessLimitAndBoundsTheUsableMemory)
{
    // Asked in the parent, since a skip has to be decided before the child process starts.
    const std::string refusal = zvtest::addressSpaceCapRefusal(std::size_t(300) << 20);
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    // The cap is set in a child process, so the lowered limit ends with it and later tests keep
    // theirs. Right after the cap the room should be 300 MiB less what the child has mapped since,
    // so 284 to 300 MiB counts as near. Usable memory must equal the room, which holds only while
    // no other bound, such as free memory, is smaller. Exit code 2 means that the cap could not be
    // set.
    EXPECT_EXIT(
        {
            omp_set_num_threads(1);   // no team stacks: see test_thread_room.cpp
            constexpr std::uint64_t extra = std::uint64_t(300) << 20;
            if (!zvtest::limitAddressSpace(extra))
                std::_Exit(2);
            const std::uint64_t usable = zvp::usableMemoryBytes();
            const std::uint64_t room = zvp::addressSpaceRoomBytes();
            const bool near = room <= extra && room + (std::uint64_t(16) << 20) >= extra;
            std::fprintf(stderr, "room %s usable %s\n", near ? "near" : "off",
                         usable == room ? "bounded" : "not bounded");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "room near usable bounded");
}

} // namespace
