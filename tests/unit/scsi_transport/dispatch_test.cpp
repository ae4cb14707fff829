// Dispatch by the form of the device text, and the readiness wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        manager = &scripted::install();
        manager->adapters = 16;
        drive = scripted::installDrive("/scripted/cd0");
    }
    void TearDown() override { platform::clearRegisteredDevices(); }

    void addDevice(int adapter, int target, const char* text) {
        scripted::Device device;
        device.inquiry = scripted::inquiryData(5, 31, text);
        manager->devices[{adapter, target}] = device;
    }
    // Addresses of the commands other than INQUIRY, as "a.t".
    std::vector<std::string> commandsSent() const {
        std::vector<std::string> sent;
        for (const SRB_ExecSCSICmd& srb : manager->requests) {
            if (srb.CDBByte[0] != 0x12) sent.push_back(std::to_string(srb.SRB_HaId) + "." + std::to_string(srb.SRB_Target));
        }
        return sent;
    }
    int inquiries() const {
        int count = 0;
        for (const SRB_ExecSCSICmd& srb : manager->requests) count += srb.CDBByte[0] == 0x12;
        return count;
    }

    scripted::Manager* manager = nullptr;
    std::shared_ptr<scripted::Drive> drive;
    Cdb cdb = {0x00};
};

TEST_F(Dispatch, QuestionMarkListsTheBusWhateverTheDirection) {
    addDevice(1, 0, "TEAC    CD-ROM CD-532S  1.0A");
    for (const char* text : {"?", "?.?"}) {
        char device[8];
        std::strcpy(device, text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(scsiExec(device, nullptr, 0, nullptr, nullptr, 0, 0), 255);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n1.0 <-- TEAC    CD-ROM CD-532S  1.0A (5)\n");
    }
}

TEST_F(Dispatch, ShortTextsSendNothingAndLoadNoManager) {
    scripted::installMissing();  // loading would end the test process
    for (const char* text : {"D:", "12", "AB", "", "X"}) {
        char device[4];
        std::strcpy(device, text);
        EXPECT_EQ(scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN), 0) << text;
    }
    EXPECT_TRUE(drive->sent.empty());
}

TEST_F(Dispatch, BackslashAndSlashTextsTakeThePassThroughRoad) {
    scripted::installMissing();
    auto other = scripted::installDrive("\\.x");  // second character "." yet a path
    char slash[] = "/scripted/cd0";
    char backslash[] = "\\.x";
    EXPECT_EQ(scsiExec(slash, cdb, 12, nullptr, nullptr, 0, DIR_IN), 1);
    EXPECT_EQ(drive->sent.size(), 1u);
    // "\\.x" is not of the \\.\NAME form, so it is opened as it stands.
    EXPECT_EQ(scsiExec(backslash, cdb, 12, nullptr, nullptr, 0, DIR_IN), 1);
    EXPECT_EQ(other->sent.size(), 1u);
}

TEST_F(Dispatch, AspiAddressesReadAdapterAndTarget) {
    const struct {
        const char* text;
        const char* address;
    } cases[] = {{"1.2", "1.2"}, {"1.", "1.0"}, {"1.x", "1.0"}, {"7. 3", "7.3"}, {"3.-1", "3.255"}};
    for (const auto& c : cases) {
        manager->requests.clear();
        char device[8];
        std::strcpy(device, c.text);
        scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN);
        EXPECT_EQ(commandsSent(), std::vector<std::string>{c.address}) << c.text;
    }
}

TEST_F(Dispatch, BadDirectionCodesAreRefusedOnEveryRoad) {
    char aspi[] = "1.0";
    char path[] = "/scripted/cd0";
    for (int direction : {int{'b'}, int{'C'}, 0}) {
        EXPECT_EQ(scsiExec(aspi, cdb, 12, nullptr, nullptr, 0, direction), -1);
        EXPECT_EQ(scsiExec(path, cdb, 12, nullptr, nullptr, 0, direction), -1);
    }
    EXPECT_TRUE(manager->requests.empty());
    EXPECT_TRUE(drive->sent.empty());
}

TEST_F(Dispatch, VendorTextIsRewrittenOnceAndLaterCallsGoStraightThere) {
    addDevice(0, 3, "SONY    CD-ROM");
    addDevice(2, 1, "TEAC    CD-ROM CD-532S  1.0A");
    char device[] = "TEAC";
    EXPECT_EQ(scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN), 1);
    EXPECT_STREQ(device, "2.1");
    const int searched = inquiries();
    EXPECT_EQ(scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN), 1);
    EXPECT_EQ(inquiries(), searched);
    EXPECT_EQ(commandsSent(), (std::vector<std::string>{"2.1", "2.1"}));
}

TEST_F(Dispatch, VendorSearchIsCaseSensitiveAndAnUnmatchedTextGoesToZeroZero) {
    addDevice(2, 1, "TEAC    CD-ROM CD-532S  1.0A");
    char device[] = "teac";
    scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN);
    EXPECT_STREQ(device, "teac");
    EXPECT_EQ(commandsSent(), std::vector<std::string>{"0.0"});
    EXPECT_EQ(inquiries(), 128);
}

TEST_F(Dispatch, AVendorTextWithABadDirectionIsStillSearchedAndRewritten) {
    addDevice(2, 1, "TEAC    CD-ROM");
    char device[] = "TEAC";
    EXPECT_EQ(scsiExec(device, cdb, 12, nullptr, nullptr, 0, 'b'), -1);
    EXPECT_STREQ(device, "2.1");
}

TEST_F(Dispatch, AMatchOnAdapterTwelveIsWrittenAndReadAsAOneDigitAddress) {
    addDevice(12, 1, "TEAC    CD-ROM");
    char device[] = "TEAC";
    scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN);
    EXPECT_STREQ(device, "12.1");
    scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN);
    EXPECT_EQ(commandsSent(), (std::vector<std::string>{"12.0", "12.0"}));
}

TEST_F(Dispatch, AThreeLetterTextFoundOnAdapterTwelveIsNeverOverrun) {
    addDevice(12, 1, "TEAC    CD-ROM");
    char storage[5] = {'E', 'A', 'C', '\0', '#'};
    scsiExec(storage, cdb, 12, nullptr, nullptr, 0, DIR_IN);
    EXPECT_STREQ(storage, "EAC");
    EXPECT_EQ(storage[4], '#');
    EXPECT_EQ(commandsSent(), std::vector<std::string>{"12.1"});
}

TEST_F(Dispatch, TestUnitReadySendsTwelveZeroBytesWithoutData) {
    char device[] = "/scripted/cd0";
    EXPECT_EQ(testUnitReady(device), 1);
    EXPECT_EQ(drive->sent[0].cdb, std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(drive->sent[0].dataLength, 0u);
}

TEST_F(Dispatch, WaitUnitReadyOnAReadyDriveCostsOneCommandAndNoPause) {
    char device[] = "/scripted/cd0";
    testing::internal::CaptureStdout();
    EXPECT_EQ(waitUnitReady(device), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(drive->sent.size(), 1u);
    EXPECT_TRUE(platform::pauseLog().empty());
}

TEST_F(Dispatch, WaitUnitReadyOnADriveThatStaysNotReadyGivesUpAfterFourTries) {
    drive->reply = scripted::checkCondition(0x02, 0x3A, 0x00);
    char device[] = "/scripted/cd0";
    testing::internal::CaptureStdout();
    EXPECT_EQ(waitUnitReady(device), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a\a\a");
    EXPECT_EQ(drive->sent.size(), 4u);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>(4, "sleep 600"));
}

TEST_F(Dispatch, WaitUnitReadyPassesTheListingOn) {
    char device[] = "?";
    testing::internal::CaptureStdout();
    EXPECT_EQ(waitUnitReady(device), 255);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::pauseLog().empty());
}

// CDKIT_TRACE is read once, at the process's first command: a trace named
// after that (here, whatever test ran first) is not started.
TEST_F(Dispatch, ATraceNamedAfterTheFirstCommandIsNotStarted) {
    char device[] = "/scripted/cd0";
    EXPECT_EQ(testUnitReady(device), 1);
    const std::string trace = ::testing::TempDir() + "dispatch_trace_after_start.log";
    std::filesystem::remove(trace);
    setenv("CDKIT_TRACE", trace.c_str(), 1);
    EXPECT_EQ(testUnitReady(device), 1);
    unsetenv("CDKIT_TRACE");
    EXPECT_EQ(drive->sent.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

}  // namespace
