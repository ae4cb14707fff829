#include <gtest/gtest.h>

#include "capture.h"
#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "platform/clock.h"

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

TEST_F(SectorReader, ListingDeviceTextListsFiveTimesAndFails) {
    char device[] = "?";
    const Captured run = captured([&] { return readSector(device, buffer, 16); });
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(fake::drive().log, std::vector<std::string>(5, "listing"));
    EXPECT_EQ(platform::pauseLog().size(), 5u);
    EXPECT_EQ(run.out, "");
}

}  // namespace
