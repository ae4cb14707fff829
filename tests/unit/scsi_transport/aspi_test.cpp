// The ASPI road: the request block, sense handling, waiting and retiring.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/test_seams.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

// Sets up a manager with two adapters and one device at adapter 1, target 2, under virtual time. A
// test first adjusts device(), then calls aspiExec and looks at what the manager recorded and at
// the pauses.
class Aspi : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        manager = &scripted::install();
        manager->adapters = 2;
        scripted::Device device;
        // Three bytes against the tests' 8-byte buffer; a leading 9 shows that the answer arrived.
        device.answer = {9, 8, 7};
        device.sense = std::vector<std::uint8_t>(16, 0);
        device.sense[0] = 0x70;
        device.sense[2] = 0x05;
        device.sense[13] = 0x33;
        device.sense[14] = 0x44;  // beyond the 14 bytes handed on
        manager->devices[{1, 2}] = device;
    }
    // Gives a reference to the manager's own entry, so a test can change the device between two
    // requests.
    scripted::Device& device() { return manager->devices[{1, 2}]; }
    scripted::Manager* manager = nullptr;
    // The last four bytes are not zero, so a copy running past a length of 12 would show.
    std::uint8_t cdb[16] = {0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::array<std::uint8_t, 256> sense{};
    std::array<std::uint8_t, 8> data{};
};

TEST_F(Aspi, FillsTheRequestBlockAsPublished) {
    data.fill(0xEE);
    // Only the low byte of each address fits the block: 0x101 becomes 1 and 0x202 becomes 2.
    EXPECT_EQ(aspiExec(0x101, 0x202, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), SS_COMP);
    ASSERT_EQ(manager->requests.size(), 1u);
    const SRB_ExecSCSICmd& srb = manager->requests[0];
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_HaId, 1);
    EXPECT_EQ(srb.SRB_Target, 2);
    EXPECT_EQ(srb.SRB_Lun, 0);
    EXPECT_EQ(srb.SRB_Flags, SRB_DIR_IN | SRB_EVENT_NOTIFY);
    // Pointer fields of the packed block are read by value, never bound.
    const BYTE* buffer = srb.SRB_BufPointer;
    const void* event = srb.SRB_PostProc;
    const DWORD bufferLength = srb.SRB_BufLen;
    EXPECT_EQ(bufferLength, 8u);
    // The road's own data area, holding the caller's bytes: a request the
    // manager keeps past its abort never writes into the caller's buffer.
    EXPECT_NE(buffer, nullptr);
    EXPECT_NE(buffer, data.data());
    // The caller's bytes are copied in even for a read, so that bytes the drive does not move can
    // come back unchanged.
    EXPECT_EQ(manager->dataSent[0], std::vector<std::uint8_t>(8, 0xEE));
    EXPECT_EQ(srb.SRB_SenseLen, SENSE_LEN);
    EXPECT_EQ(srb.SRB_CDBLen, 12);
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(std::memcmp(srb.CDBByte, cdb, 12), 0);
    // The unused end is zero, not the caller's 12 to 15.
    for (int i = 12; i < 16; ++i) EXPECT_EQ(srb.CDBByte[i], 0) << i;
    const DWORD reserved = srb.SRB_Hdr_Rsvd;
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(data[0], 9);
}

TEST_F(Aspi, SenseBufferGetsFourteenBytesOfSenseAreaThenTheFill) {
    device().status = SS_ERR;
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, sense.data(), data.data(), 8, SRB_DIR_OUT), SS_ERR);
    EXPECT_EQ(manager->requests[0].SRB_Flags, SRB_DIR_OUT | SRB_EVENT_NOTIFY);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[13], 0x33);
    // The device's 0x44 at index 14 must not get through; the fill runs to the end of the 256
    // bytes.
    for (std::size_t i = 14; i < sense.size(); ++i) ASSERT_EQ(sense[i], 0x55) << i;
}

TEST_F(Aspi, AnAbsentDeviceEndsAtOnceWithItsStatusAndZeroSense) {
    // Adapter 0 exists but has no target 5, while adapter 3 is beyond the two adapters; the two
    // cases give different statuses.
    EXPECT_EQ(aspiExec(0, 5, cdb, 12, sense.data(), nullptr, 0, SRB_DIR_IN), SS_NO_DEVICE);
    EXPECT_EQ(aspiExec(3, 0, cdb, 12, nullptr, nullptr, 0, SRB_DIR_IN), SS_INVALID_HA);
    // This sense comes from the first call, as the second passes no buffer.
    for (std::size_t i = 0; i < 14; ++i) ASSERT_EQ(sense[i], 0) << i;
    EXPECT_TRUE(platform::pauseLog().empty());
}

TEST_F(Aspi, ARequestCompletedInsideTheCallIsNotWaitedFor) {
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), SS_COMP);
    EXPECT_TRUE(platform::pauseLog().empty());
    // The clock has not moved either, so no time was spent waiting.
    EXPECT_EQ(platform::nowMs(), 0u);
}

TEST_F(Aspi, ALateCompletionWithinTheWaitIsTaken) {
    device().timing = scripted::Timing::late;
    device().delayMs = 300;
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, sense.data(), data.data(), 8, SRB_DIR_IN), SS_COMP);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(sense[0], 0x70);
    // The wait may last 900 ms but ends with the signal at 300, so nothing is aborted.
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>{"wait 900 signalled after 300"});
    EXPECT_EQ(manager->aborts, 0);
}

TEST_F(Aspi, ARequestStillPendingAfter900msIsAbortedAndGivesZero) {
    // A completion due at 1200 ms misses the 900 ms wait just as one that never comes.
    for (scripted::Timing timing : {scripted::Timing::late, scripted::Timing::never}) {
        device().timing = timing;
        device().delayMs = 1200;
        data.fill(0xEE);
        // 0 cannot be taken for success, since SS_COMP is 1.
        EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), 0);
        // The manager let go of the block before it was released: nothing is
        // written into the caller's buffer later.
        platform::startTimer(5000, [](void*) {}, nullptr);
        // The late completion would have been due 300 ms after the timeout (1200 - 900), so 5000
        // ms is ample for a stray write to show.
        Sleep(5000);
        EXPECT_EQ(data[0], 0xEE);
    }
    // One abort for each pass of the loop.
    EXPECT_EQ(manager->aborts, 2);
    EXPECT_EQ(platform::pauseLog(),
              (std::vector<std::string>{"wait 900 timeout", "sleep 5000", "wait 900 timeout", "sleep 5000"}));
}

TEST_F(Aspi, AManagerThatKeepsARequestPastItsAbortIsLeftItAfter900msMore) {
    device().timing = scripted::Timing::never;
    // The abort does not take effect, so a second 900 ms wait follows it and the call gives up
    // after 1800 ms in all.
    device().abortable = false;
    data.fill(0xEE);
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, sense.data(), data.data(), 8, SRB_DIR_IN), 0);
    EXPECT_EQ(manager->aborts, 1);
    EXPECT_EQ(platform::pauseLog(), (std::vector<std::string>{"wait 900 timeout", "wait 900 timeout"}));
    // The device's 0x70 is missing because the request had not completed; the caller gets zeros
    // and the usual fill.
    for (std::size_t i = 0; i < 14; ++i)
        ASSERT_EQ(sense[i], 0) << i;
    for (std::size_t i = 14; i < sense.size(); ++i)
        ASSERT_EQ(sense[i], 0x55) << i;
    // The manager ends the request a day later, into the road's own area.
    Sleep(2u * 24u * 3600u * 1000u);
    // A late answer written here would have replaced the first three bytes with 9, 8, 7.
    EXPECT_EQ(data, (std::array<std::uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // A request left with the manager must not block the next one, which needs an area of its own.
    device().timing = scripted::Timing::now;
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), SS_COMP);
    EXPECT_EQ(data[0], 9);
}

TEST_F(Aspi, ADriveThatMovesFewerBytesLeavesTheRestOfTheBufferAsItWas) {
    // The device now reports how many bytes it moved, 3 of 8, and only those may reach the caller.
    device().countsMoved = true;
    // Completion inside the call and completion after a wait must both keep to the moved count.
    for (scripted::Timing timing : {scripted::Timing::now, scripted::Timing::late}) {
        device().timing = timing;
        device().delayMs = 100;
        data.fill(0xEE);
        EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), SS_COMP);
        EXPECT_EQ(data, (std::array<std::uint8_t, 8>{9, 8, 7, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    }
}

TEST_F(Aspi, DataOutGoesFromTheCallersBytesAndLeavesThemAsTheyWere) {
    data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_OUT), SS_COMP);
    EXPECT_EQ(manager->dataSent[0], (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The device still has 9, 8, 7 as its answer, but with SRB_DIR_OUT nothing is copied back.
    EXPECT_EQ(data, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Aspi, CompletionSignalledFromAnotherThreadInRealTime) {
    // Under the real clock the completion comes from another thread, so the event itself has to
    // wake the waiting call, here after about 5 ms of the 900.
    platform::useRealTime();
    device().timing = scripted::Timing::late;
    device().delayMs = 5;
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, nullptr, data.data(), 8, SRB_DIR_IN), SS_COMP);
    EXPECT_EQ(data[0], 9);
    platform::useVirtualTime();
}

TEST_F(Aspi, ACdbLongerThan16IsRefused) {
    testing::internal::CaptureStderr();
    // The length is checked before a request is built: 17 gives -1 and sends nothing, while 16
    // just fills the block's command bytes.
    EXPECT_EQ(aspiExec(1, 2, cdb, 17, sense.data(), nullptr, 0, SRB_DIR_IN), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "-ERR: invalid SRB_sz\n");
    EXPECT_TRUE(manager->requests.empty());
    EXPECT_EQ(aspiExec(1, 2, cdb, 16, nullptr, nullptr, 0, SRB_DIR_IN), SS_COMP);
}

TEST_F(Aspi, AnEventThatCannotBeCreatedGivesFourAndSendsNothing) {
    // 0xA5 differs from both the zeros and the 0x55 fill, so it shows that the sense buffer was
    // not touched at all.
    sense.fill(0xA5);
    // Only the next creation fails, which is why the second call below succeeds.
    platform::failEventCreations(1);
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, sense.data(), data.data(), 8, SRB_DIR_IN), 4);
    EXPECT_TRUE(manager->requests.empty());
    for (std::uint8_t byte : sense) ASSERT_EQ(byte, 0xA5);
    EXPECT_EQ(aspiExec(1, 2, cdb, 12, sense.data(), data.data(), 8, SRB_DIR_IN), SS_COMP);
}

TEST_F(Aspi, LoadsTheManagerOnce) {
    // The result tells a first load (3) from a repeated one (1).
    EXPECT_EQ(aspiLoad(), 3);
    EXPECT_EQ(aspiLoad(), 1);
}

using AspiDeathTest = Aspi;

// EXPECT_EXIT runs its block in a child process, so the exit does not end the test run; the
// pattern is matched against the child's standard error. googletest runs suites whose names end in
// DeathTest before the others.
TEST_F(AspiDeathTest, AMissingManagerEndsTheRunAfterWritingOutWhatWasPrinted) {
    scripted::installMissing();
    EXPECT_EXIT(
        {
            std::fputs("printed before", stdout);
            aspiExec(0, 0, cdb, 12, nullptr, nullptr, 0, SRB_DIR_IN);
        },
        ::testing::ExitedWithCode(1), "-ERR:ASPI32 library not found\a\n");
}

TEST_F(AspiDeathTest, AManagerWithoutAnEntryPointCountsAsMissing) {
    // Each entry point is left out in turn, so finding just one of them is not enough for a load.
    for (const char* missing : {"SendASPI32Command", "GetASPI32SupportInfo"}) {
        scripted::installWithout(missing);
        EXPECT_EXIT(aspiLoad(), ::testing::ExitedWithCode(1), "-ERR:ASPI32 library not found") << missing;
    }
}

}  // namespace
