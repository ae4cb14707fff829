// The timing model: seeks that grow with the distance, reads at the current
// speed, and the cache of the sectors read last; the drive's answers late by
// what they took, in whole milliseconds with the rest carried on.
#include <gtest/gtest.h>

#include "commands/read_timing.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

constexpr std::uint16_t MS_PER_SECTOR = 2352;  // kB/s at which a sector takes 1000 us

virtual_drive::TimingSettings timed(double shortMs, double fullMs, std::uint32_t cache) {
    virtual_drive::TimingSettings t;
    t.timed = true;
    t.seekShortMs = shortMs;
    t.seekFullMs = fullMs;
    t.cacheSectors = cache;
    return t;
}

TEST(ReadTiming, CacheSequentialReadsAndSeeks) {
    struct Step {
        const char* what;
        std::int32_t first;
        std::int64_t count;
        std::uint64_t micros;
    };
    // every seek 10 ms, 1 ms a sector, a cache of 4 sectors
    const Step steps[] = {
        {"LBA 0 under the head: no seek", 0, 1, 1000},
        {"LBA 0 again: in the cache", 0, 1, 0},
        {"1-3 follow the head", 1, 3, 3000},
        {"0-3 all cached", 0, 4, 0},
        {"4 follows: the cache keeps 1-4", 4, 1, 1000},
        {"0 fell out: seek back, read", 0, 1, 11000},
        {"100-101: seek, two sectors", 100, 2, 12000},
        {"101-102: one cached, one read", 101, 2, 1000},
        {"99: seek back", 99, 1, 11000},
        {"nothing", 99, 0, 0},
    };
    virtual_drive::ReadTiming timing;
    const auto t = timed(10, 10, 4);
    for (const Step& s : steps) {
        EXPECT_EQ(timing.read(t, s.first, s.count, MS_PER_SECTOR), s.micros) << s.what;
    }
}

TEST(ReadTiming, SeekGrowsWithTheDistance) {
    struct Case {
        std::int32_t to;
        std::uint64_t micros;
    };
    // 2 ms to a neighbour, 102 ms across 333000 sectors (74 minutes): 2 + 100 x sqrt(d / 333000)
    const Case cases[] = {
        {0, 0}, {83250, 52000}, {0, 52000}, {333000, 102000}, {0, 102000}, {400000, 102000}, {400001, 2173},
    };
    virtual_drive::ReadTiming timing;
    const auto t = timed(2, 102, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(timing.seek(t, c.to), c.micros) << c.to;
    }
}

TEST(ReadTiming, SpeedAndNoModel) {
    virtual_drive::ReadTiming timing;
    EXPECT_EQ(timing.read(timed(0, 0, 0), 0, 3, 176), 40091u);  // 3 x 2352000 / 176 us
    EXPECT_EQ(timing.read(timed(0, 0, 0), 3, 1, 7056), 333u);
    virtual_drive::ReadTiming untimed;
    EXPECT_EQ(untimed.read(virtual_drive::TimingSettings{}, 5000, 100, 176), 0u);
    EXPECT_EQ(untimed.seek(virtual_drive::TimingSettings{}, 300000), 0u);
}

TEST(ReadTiming, AnswersLateByWholeMilliseconds) {
    TempFolder folder;
    folder.writeBytes("disc.iso", isoBytes(3000));
    auto drive = open(folder.write("timed.drive", "image = disc.iso\nseek = 20 20\ncache = 0\n"));
    auto read = [&](std::int32_t lba) {
        return run(*drive, {0x28, 0, 0, 0, lba >> 8, lba & 0xFF, 0, 0, 1, 0}, 2048).reply.delayMs;
    };
    // 333 us a sector at 7056 kB/s: the fourth read carries the millisecond
    EXPECT_EQ(read(0), 0u);
    EXPECT_EQ(read(1), 0u);
    EXPECT_EQ(read(2), 0u);
    EXPECT_EQ(read(3), 1u);                                            // 1332 us, 332 carried
    EXPECT_EQ(read(1000), 20u);                                        // seek 20 ms + 333 us + 332: 665 carried
    run(*drive, {0xBB, 0, 0x00, 0xB0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});  // 176 kB/s
    EXPECT_EQ(read(1001), 14u);                                        // 13364 us + 665
    // a drive file's delay comes on top
    auto late = open(folder.write("late.drive", "image = disc.iso\nseek = 20 20\ndelay = 28 100\n"));
    EXPECT_EQ(run(*late, {0x28, 0, 0, 0, 0x03, 0xE8, 0, 0, 1, 0}, 2048).reply.delayMs, 120u);
    // the default drive answers at once
    auto instant = open(folder.file("disc.iso"));
    EXPECT_EQ(run(*instant, {0x28, 0, 0, 0, 0x0B, 0xB8 - 0x0B, 0, 0, 1, 0}, 2048).reply.delayMs, 0u);
}

}  // namespace
}  // namespace vdrive_test
