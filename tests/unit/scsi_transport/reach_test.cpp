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
    }
    void TearDown() override { platform::clearRegisteredDevices(); }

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
        {"7.7", 1, "7.7", ""},  // an address is not checked
        {"TEAC", 1, "2.1", ""},
        {"CD-532", 1, "2.1", ""},
        {"teac", 0, "teac", "-ERR: no drive found for \"teac\": " + notFound},
        {"sample.drive", 0, "sample.drive", "-ERR: no drive found for \"sample.drive\": " + notFound},
        {"/scripted/cd0", 1, "/scripted/cd0", ""},
        {"/no/such/drive", 0, "/no/such/drive",
         "-ERR: cannot open \"/no/such/drive\": No such file or directory\n"},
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
    // The check itself sends no command to a drive.
    EXPECT_TRUE(drive->sent.empty());
}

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
