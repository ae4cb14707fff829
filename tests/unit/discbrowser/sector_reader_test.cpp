#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "platform/test_seams.h"

namespace {

class SectorReader : public testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        platform::useVirtualTime();
    }
    void TearDown() override { platform::useRealTime(); }
    std::uint8_t buffer[4096]{};
};

TEST_F(SectorReader, SectorThatReadsCostsOneCommandAndNoPause) {
    fake::drive().sectors[16] = std::vector<std::uint8_t>(2048, 0xA5);
    char device[] = "1.0";
    EXPECT_EQ(readSector(device, buffer, 16), 1);
    EXPECT_EQ(fake::drive().log, (std::vector<std::string>{"read 1.0 16"}));
    EXPECT_TRUE(platform::pauseLog().empty());
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[2047], 0xA5);
    EXPECT_EQ(buffer[2048], 0);
}

TEST_F(SectorReader, SectorThatNeverReadsCostsFiveCommandsAndFivePauses) {
    char device[] = "1.0";
    EXPECT_EQ(readSector(device, buffer, 99), -1);
    EXPECT_EQ(fake::drive().reads(), 5);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>(5, "sleep 500"));
}

TEST_F(SectorReader, EveryStatusOtherThanOneIsAFailure) {
    fake::drive().sectors[16] = std::vector<std::uint8_t>(2048, 0);
    fake::drive().unreadable.insert(16);
    char device[] = "1.0";
    for (int status : {0, 2, 4, 255, -1, -2}) {
        fake::drive().readFailureStatus = status;
        EXPECT_EQ(readSector(device, buffer, 16), -1) << status;
    }
}

// A transfer fills the buffer from its start: a GOOD answer that stops short
// of the sector's end is a failed try, and a sector that really ends in the
// reader's first fill (C3h) is read once more to tell it from a short one.
TEST_F(SectorReader, ShortTransferIsAFailedTryAndNeverReadsAsTheSector) {
    struct Case {
        std::uint8_t lastByte;
        std::size_t delivered;
        int result;
        int reads;
    } cases[] = {
        {0xC3, 2048, 1, 2},   // ends in the first fill: read again, whole
        {0x3C, 2048, 1, 1},   // ends in the second fill: whole at once
        {0x00, 2047, -1, 10}, // one byte short: two reads on each of five tries
        {0xC3, 2047, -1, 10},
        {0x00, 0, -1, 10},    // GOOD with nothing at all
    };
    char device[] = "1.0";
    for (const Case& c : cases) {
        fake::reset();
        platform::useVirtualTime();
        std::vector<std::uint8_t> sector(2048, 0x11);
        sector[2047] = c.lastByte;
        fake::drive().sectors[16] = sector;
        fake::drive().delivered[16] = c.delivered;
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(readSector(device, buffer, 16), c.result) << c.delivered;
        EXPECT_EQ(fake::drive().reads(), c.reads) << c.delivered;
        EXPECT_EQ(platform::pauseLog().size(), c.result == 1 ? 0u : 5u);
        if (c.result == 1) {
            EXPECT_TRUE(std::equal(sector.begin(), sector.end(), buffer));
        }
    }
}

TEST_F(SectorReader, ListingDeviceTextListsFiveTimesAndFails) {
    char device[] = "?";
    const Captured run = captured([&] { return readSector(device, buffer, 16); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(fake::drive().log, std::vector<std::string>(5, "listing"));
    EXPECT_EQ(platform::pauseLog().size(), 5u);
    EXPECT_EQ(run.out, "");
}

}  // namespace
