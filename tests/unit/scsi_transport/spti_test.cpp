// The pass-through road: status table, sense handling, open failures.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/scsi_pass_through.h"
#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scsi_transport/scsi_transport.h"

namespace {

class PassThrough : public ::testing::Test {
protected:
    void SetUp() override { drive = scripted::installDrive("/scripted/cd0"); }
    void TearDown() override { platform::clearRegisteredDevices(); }
    std::shared_ptr<scripted::Drive> drive;
    std::uint8_t cdb[16] = {0x00};
    std::array<std::uint8_t, 256> sense{};
};

TEST_F(PassThrough, SuccessLeavesTheSenseBufferUntouched) {
    sense.fill(0xA5);
    const std::array<std::uint8_t, 256> before = sense;
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 12, sense.data(), nullptr, 0, 1), 1);
    EXPECT_EQ(sense, before);
}

TEST_F(PassThrough, ACdbOf16IsSentAnd17IsRefusedWithoutOpening) {
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 16, nullptr, nullptr, 0, 1), 1);
    ASSERT_EQ(drive->sent.size(), 1u);
    EXPECT_EQ(drive->sent[0].cdb.size(), 16u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 17, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, -1, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "-ERR: invalid SRB_sz\n-ERR: invalid SRB_sz\n");
    EXPECT_EQ(drive->sent.size(), 1u);
}

TEST_F(PassThrough, ADeviceThatCannotBeOpenedIsNamed) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sptiExec("\\\\.\\Q:", cdb, 12, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(sptiExec("/no/such/device", cdb, 12, nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "-ERR: open device \\\\.\\Q:\n-ERR: open device /no/such/device\n");
}

TEST_F(PassThrough, CheckConditionFailsAndBringsItsSenseAfterTheRecord) {
    drive->reply = scripted::checkCondition(0x02, 0x3A, 0x00);
    sense.fill(0xA5);
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 12, sense.data(), nullptr, 0, 1), -2);
    // The sense bytes the drive gave, then the reply area's own fill.
    const std::array<std::uint8_t, 18> expected = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sense.begin()));
    for (std::size_t i = expected.size(); i < sense.size(); ++i) ASSERT_EQ(sense[i], 0x55) << i;
}

// A platform that counts only the record as returned (sense or not) still
// reports the drive's status in the record: the command fails all the same.
TEST_F(PassThrough, CheckConditionWithOnlyTheRecordReturnedFails) {
    drive->reply = scripted::checkCondition(0x05, 0x24, 0x00);
    drive->reply.senseLength = 0;
    sense.fill(0xA5);
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 12, sense.data(), nullptr, 0, 1), -2);
    for (std::size_t i = 0; i < sense.size(); ++i) ASSERT_EQ(sense[i], 0x55) << i;
}

TEST_F(PassThrough, CheckConditionFailsWithoutASenseBufferToo) {
    drive->reply = scripted::checkCondition(0x05, 0x20, 0x00);
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 12, nullptr, nullptr, 0, 1), -2);
}

TEST_F(PassThrough, DataComesStraightIntoTheCallersBufferWithTheDirectionMapped) {
    drive->answer = {1, 2, 3, 4};
    std::vector<std::uint8_t> data(8, 0xEE);
    EXPECT_EQ(sptiExec("/scripted/cd0", cdb, 12, nullptr, data.data(), 8, SCSI_IOCTL_DATA_IN), 1);
    // A short answer: the drive moved 4 bytes, the rest of the buffer is as it was.
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(drive->sent[0].direction, virtual_drive::Direction::in);
    sptiExec("/scripted/cd0", cdb, 12, nullptr, data.data(), 8, SCSI_IOCTL_DATA_OUT);
    EXPECT_EQ(drive->sent[1].direction, virtual_drive::Direction::out);
}

}  // namespace
