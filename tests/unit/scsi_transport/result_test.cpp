// scsiExecResult: what one command did, on the pass-through road (scripted
// drives behind a path) and on the ASPI road (the scripted manager).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "mmc/sense_names.h"
#include "platform/clock.h"
#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

// The sense bytes of a result, as far as it says they go, and that the rest is zero.
std::vector<std::uint8_t> senseOf(const CommandResult& result) {
    for (std::size_t i = result.senseLength; i < SENSE_BUFFER_SIZE; ++i) {
        EXPECT_EQ(result.sense[i], 0) << "sense byte " << i;
    }
    return {result.sense, result.sense + result.senseLength};
}

class PassThroughResult : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        drive = scripted::installDrive("/scripted/cd0");
    }
    void TearDown() override { platform::clearRegisteredDevices(); }
    int run(std::uint32_t length = 8, int direction = DIR_IN) {
        return scsiExecResult(path, cdb, CDB_SIZE, data.data(), length, direction, &result);
    }
    std::shared_ptr<scripted::Drive> drive;
    char path[16] = "/scripted/cd0";
    Cdb cdb = {0xBE};
    std::array<std::uint8_t, 8> data{};
    CommandResult result{};
};

TEST_F(PassThroughResult, AShortAnswerCountsTheBytesTheDriveMoved) {
    drive->answer = {1, 2, 3};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.scsiStatus, 0);
    EXPECT_EQ(result.bytesMoved, 3u);
    EXPECT_EQ(result.microseconds, 0u);
    EXPECT_TRUE(senseOf(result).empty());
}

TEST_F(PassThroughResult, CheckConditionCarriesTheDrivesSenseAndNothingElse) {
    drive->reply = scripted::checkCondition(0x05, 0x21, 0x00);
    EXPECT_EQ(run(), -2);
    EXPECT_EQ(result.status, -2);
    EXPECT_EQ(result.scsiStatus, 0x02);
    EXPECT_EQ(result.bytesMoved, 0u);
    EXPECT_EQ(senseOf(result),
              (std::vector<std::uint8_t>{0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x21, 0, 0, 0, 0, 0}));
}

TEST_F(PassThroughResult, ADriveThatAnswersLateTakesItsTimeOnTheClock) {
    drive->reply.delayMs = 120;
    drive->answer = std::vector<std::uint8_t>(8, 7);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(result.bytesMoved, 8u);
    EXPECT_EQ(result.microseconds, 120000u);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>{"busy 120"});
}

TEST_F(PassThroughResult, CommandsThatReachNoDriveCarryTheirStatusAlone) {
    const struct {
        const char* path;
        int direction;
        int status;
    } cases[] = {{"/no/such/device", DIR_IN, -1}, {"/scripted/cd0", 'b', -1}, {"AB", DIR_IN, 0}};
    for (const auto& c : cases) {
        std::strcpy(path, c.path);
        std::memset(&result, 0xEE, sizeof result);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(8, c.direction), c.status) << c.path;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.status, c.status) << c.path;
        EXPECT_EQ(result.scsiStatus, 0) << c.path;
        EXPECT_EQ(result.bytesMoved, 0u) << c.path;
        EXPECT_TRUE(senseOf(result).empty()) << c.path;
    }
    EXPECT_TRUE(drive->sent.empty());
}

TEST_F(PassThroughResult, WithoutARecordItIsScsiExec) {
    drive->reply = scripted::checkCondition(0x02, 0x3A, 0x00);
    EXPECT_EQ(scsiExecResult(path, cdb, CDB_SIZE, nullptr, 0, DIR_IN, nullptr), -2);
    EXPECT_EQ(drive->sent.size(), 1u);
}

class AspiResult : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        manager = &scripted::install();
        manager->adapters = 2;
        scripted::Device& d = manager->devices[{1, 2}];
        d.answer = {9, 8, 7};
        d.countsMoved = true;
    }
    scripted::Device& device() { return manager->devices[{1, 2}]; }
    int run(const char* address = "1.2") {
        std::strcpy(text, address);
        return scsiExecResult(text, cdb, CDB_SIZE, data.data(), 8, DIR_IN, &result);
    }
    scripted::Manager* manager = nullptr;
    char text[8] = {};
    Cdb cdb = {0xBE};
    std::array<std::uint8_t, 8> data{};
    CommandResult result{};
};

TEST_F(AspiResult, TheManagersCountOfBytesMovedIsTaken) {
    EXPECT_EQ(run(), SS_COMP);
    EXPECT_EQ(result.status, SS_COMP);
    EXPECT_EQ(result.scsiStatus, 0);
    EXPECT_EQ(result.bytesMoved, 3u);
    EXPECT_EQ(result.microseconds, 0u);
    EXPECT_TRUE(senseOf(result).empty());
}

TEST_F(AspiResult, AManagerThatLeavesTheLengthAsSentReportsTheLengthAskedFor) {
    device().countsMoved = false;
    EXPECT_EQ(run(), SS_COMP);
    EXPECT_EQ(result.bytesMoved, 8u);
}

TEST_F(AspiResult, CheckConditionCarriesTheFourteenBytesOfTheSenseArea) {
    device().status = SS_ERR;
    device().targetStatus = 0x02;
    device().sense = std::vector<std::uint8_t>(16, 0x11);  // the last two bytes are not sense
    device().sense[2] = 0x03;
    EXPECT_EQ(run(), SS_ERR);
    EXPECT_EQ(result.scsiStatus, 0x02);
    EXPECT_EQ(result.bytesMoved, 0u);
    std::vector<std::uint8_t> expected(14, 0x11);
    expected[2] = 0x03;
    EXPECT_EQ(senseOf(result), expected);
}

TEST_F(AspiResult, ALateAnswerTakesItsTimeAndOneThatNeverComesTheWholeWait) {
    device().timing = scripted::Timing::late;
    device().delayMs = 300;
    EXPECT_EQ(run(), SS_COMP);
    EXPECT_EQ(result.microseconds, 300000u);
    EXPECT_EQ(result.bytesMoved, 3u);
    device().timing = scripted::Timing::never;
    EXPECT_EQ(run(), SS_PENDING);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.microseconds, 900000u);
    EXPECT_EQ(result.bytesMoved, 0u);
}

TEST_F(AspiResult, ARequestThatNoDeviceEndedMovesNothing) {
    device().countsMoved = false;
    EXPECT_EQ(run("0.5"), SS_NO_DEVICE);
    EXPECT_EQ(result.status, SS_NO_DEVICE);
    EXPECT_EQ(result.bytesMoved, 0u);
    EXPECT_EQ(result.scsiStatus, 0);
}

}  // namespace

namespace {

// After a program's own message: the CDB of the last command that failed and
// the drive's sense with its names, once; a command that succeeds since
// leaves nothing to report.
TEST_F(PassThroughResult, AFailedCommandIsReportedOnceWithItsSenseNamed) {
    drive->reply = scripted::checkCondition(0x05, 0x21, 0x00);
    Cdb read = {0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0x10, 0, 0};
    EXPECT_EQ(scsiExec(path, read, CDB_SIZE, nullptr, data.data(), 8, DIR_IN), -2);
    testing::internal::CaptureStderr();
    reportFailedCommand();
    reportFailedCommand();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  CDB: BE 00 00 00 00 10 00 00 01 10 00 00\n"
              "  sense: 05/21/00 ILLEGAL REQUEST, LOGICAL BLOCK ADDRESS OUT OF RANGE\n");
    scsiExec(path, read, CDB_SIZE, nullptr, data.data(), 8, DIR_IN);
    drive->reply = {};
    scsiExec(path, read, CDB_SIZE, nullptr, data.data(), 8, DIR_IN);
    testing::internal::CaptureStderr();
    reportFailedCommand();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A run of failures: reportNewFailedCommand tells a failure like the one it
// told last (the same CDB and sense) no more, and a different one again.
TEST_F(PassThroughResult, ARunOfLikeFailuresIsReportedOnceWhereOnlyNewOnesAreAsked) {
    Cdb read = {0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0x10, 0, 0};
    const std::string first =
        "  CDB: BE 00 00 00 00 10 00 00 01 10 00 00\n"
        "  sense: 05/21/00 ILLEGAL REQUEST, LOGICAL BLOCK ADDRESS OUT OF RANGE\n";
    const std::string second =
        "  CDB: BE 00 00 00 00 10 00 00 01 10 00 00\n"
        "  sense: 03/11/00 MEDIUM ERROR, UNRECOVERED READ ERROR\n";
    // Whatever this thread reported before, the last report is now this one.
    drive->reply = scripted::checkCondition(0x02, 0x3A, 0x00);
    scsiExec(path, read, CDB_SIZE, nullptr, data.data(), 8, DIR_IN);
    testing::internal::CaptureStderr();
    reportFailedCommand();
    for (auto [key, asc] :
         {std::pair{0x05, 0x21}, std::pair{0x05, 0x21}, std::pair{0x03, 0x11}, std::pair{0x05, 0x21}}) {
        drive->reply = scripted::checkCondition(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(asc), 0x00);
        EXPECT_EQ(scsiExec(path, read, CDB_SIZE, nullptr, data.data(), 8, DIR_IN), -2);
        reportNewFailedCommand();
    }
    const std::string noMedium =
        "  CDB: BE 00 00 00 00 10 00 00 01 10 00 00\n"
        "  sense: 02/3A/00 NOT READY, MEDIUM NOT PRESENT\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), noMedium + first + second + first);
}

TEST(SenseNames, FixedAndDescriptorFormatsAndCodesNotKnown) {
    const std::uint8_t fixed[18] = {0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(mmc::describeSense(fixed, 18), "03/11/00 MEDIUM ERROR, UNRECOVERED READ ERROR");
    const std::uint8_t descriptor[8] = {0x72, 0x02, 0x3A, 0x02, 0, 0, 0, 0};
    EXPECT_EQ(mmc::describeSense(descriptor, 8), "02/3A/02 NOT READY, MEDIUM NOT PRESENT - TRAY OPEN");
    const std::uint8_t unknown[18] = {0x70, 0, 0x25, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(mmc::describeSense(unknown, 18), "05/80/01 ILLEGAL REQUEST, ASC/ASCQ not known");
    EXPECT_EQ(mmc::describeSense(fixed, 13), "none");
}

}  // namespace
