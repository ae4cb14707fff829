// The reach check: which device texts lead to a drive, and the one line that
// names a text that does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

class Reach : public ::testing::Test {
protected:
    void SetUp() override {
        manager = &scripted::install();
        manager->adapters = 16;
        scripted::Device device;
        device.inquiry = scripted::inquiryData(5, 31, "TEAC    CD-ROM CD-532S  1.0A");
        manager->devices[{2, 1}] = device;
        drive = scripted::installDrive("/scripted/cd0");
        platform::useVirtualTime();
    }
    void TearDown() override {
        platform::useRealTime();
        platform::clearRegisteredDevices();
    }

    // findDrive on a copy of text: its result, the text afterwards and what
    // it printed on standard error.
    struct Checked {
        int result;
        std::string text;
        std::string err;
    };
    static Checked check(const char* text) {
        char device[32];
        std::strcpy(device, text);
        testing::internal::CaptureStderr();
        const int result = findDrive(device);
        return {result, device, testing::internal::GetCapturedStderr()};
    }

    scripted::Manager* manager = nullptr;
    std::shared_ptr<scripted::Drive> drive;
};

TEST_F(Reach, EachFormOfText) {
    const std::string notFound =
        "no inquiry text on the ASPI bus holds it (a path begins with / or \\\\.\\)\n";
    const struct {
        const char* text;
        int result;
        const char* after;
        std::string err;
    } cases[] = {
        {"?", 255, "?", ""},
        {"2.1", 1, "2.1", ""},
        {"7.7", 0, "7.7",
         "-ERR: no drive at 7.7: it answers no INQUIRY through the ASPI manager (no device at that target)\n"},
        {"TEAC", 1, "2.1", ""},
        {"CD-532", 1, "2.1", ""},
        {"teac", 0, "teac", "-ERR: no drive found for \"teac\": " + notFound},
        {"sample.drive", 0, "sample.drive", "-ERR: no drive found for \"sample.drive\": " + notFound},
        {"/scripted/cd0", 1, "/scripted/cd0", ""},
        {"/no/such/drive", 0, "/no/such/drive", "-ERR: cannot open \"/no/such/drive\": No such file or directory\n"},
        {"D:", 0, "D:",
         "-ERR: no drive for \"D:\": a device text is ?, adapter.target, a path, or a vendor text of three "
         "characters or more\n"},
        {"", 0, "",
         "-ERR: no drive for \"\": a device text is ?, adapter.target, a path, or a vendor text of three "
         "characters or more\n"},
    };
    for (const auto& c : cases) {
        const Checked got = check(c.text);
        EXPECT_EQ(got.result, c.result) << c.text;
        EXPECT_EQ(got.text, c.after) << c.text;
        EXPECT_EQ(got.err, c.err) << c.text;
    }
    // The check sends INQUIRY, and nothing else, to a drive it reaches.
    ASSERT_EQ(drive->sent.size(), 1u);
    EXPECT_EQ(drive->sent[0].cdb, (std::vector<std::uint8_t>{0x12, 0, 0, 0, 36, 0}));
}

// An address is reached when a drive there ends INQUIRY, well or with a
// status of its own, within the road's wait of 900 ms; else its line says
// why: no adapter, no device, or no answer in time (on the virtual clock).
TEST_F(Reach, AnAddressIsAskedInquiryThroughTheManager) {
    scripted::Device refusing;
    refusing.status = SS_ERR;
    refusing.targetStatus = 2;  // CHECK CONDITION
    manager->devices[{3, 0}] = refusing;
    scripted::Device slow;
    slow.timing = scripted::Timing::late;
    slow.delayMs = 901;
    manager->devices[{4, 0}] = slow;
    scripted::Device inTime = slow;
    inTime.delayMs = 899;
    manager->devices[{4, 1}] = inTime;
    scripted::Device silent;
    silent.timing = scripted::Timing::never;
    manager->devices[{5, 0}] = silent;
    manager->adapters = 6;
    const struct {
        const char* text;
        int result;
        std::string err;
    } cases[] = {
        {"3.0", 1, ""},
        {"4.1", 1, ""},
        {"4.0", 0, "-ERR: the drive at 4.0 did not answer within 900 ms\n"},
        {"5.0", 0, "-ERR: the drive at 5.0 did not answer within 900 ms\n"},
        {"9.9", 0, "-ERR: no drive at 9.9: it answers no INQUIRY through the ASPI manager (no such host adapter)\n"},
    };
    for (const auto& c : cases) {
        manager->requests.clear();
        const Checked got = check(c.text);
        EXPECT_EQ(got.result, c.result) << c.text;
        EXPECT_EQ(got.err, c.err) << c.text;
        ASSERT_EQ(manager->requests.size(), 1u) << c.text;
        EXPECT_EQ(manager->requests[0].CDBByte[0], 0x12) << c.text;
        EXPECT_EQ(manager->requests[0].SRB_CDBLen, 6) << c.text;
    }
}

#ifndef _WIN32
// A path that opens but takes no SG_IO request is no SCSI device.
TEST_F(Reach, APathThatIsNoScsiDeviceIsNamed) {
    const Checked got = check("/dev/null");
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.err, "-ERR: \"/dev/null\" is no SCSI device: SG_IO refused (Inappropriate ioctl for device)\n");
}
#endif

TEST_F(Reach, AFoundTextServesTheRunWithoutASecondSearch) {
    char device[] = "TEAC";
    ASSERT_EQ(findDrive(device), 1);
    const std::size_t searched = manager->requests.size();
    Cdb cdb = {0x00};
    EXPECT_EQ(scsiExec(device, cdb, 12, nullptr, nullptr, 0, DIR_IN), 1);
    ASSERT_EQ(manager->requests.size(), searched + 1);
    EXPECT_EQ(manager->requests.back().CDBByte[0], 0x00);
}

}  // namespace
