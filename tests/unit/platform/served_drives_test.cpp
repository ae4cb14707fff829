// Image paths served on the pass-through road: a drive keeps its state from
// one command of a run to the next although every command opens and closes
// the path, and a process that opens many paths keeps only the latest few.
// Images are devices only once image_devices::serveImages() was called, as
// the programs do at start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image_devices/image_devices.h"
#include "platform/devices.h"
#include "platform/pass_through.h"
#include "platform/test_seams.h"
#include "scsi_transport/scsi_transport.h"
#include "temp_folder.h"
#include "virtual_drive/virtual_drive.h"

namespace {

using cdkit_test::TempFolder;

constexpr int MANY_PATHS = 40;

class ServedDrives : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        image_devices::serveImages();
        folder.writeBytes("disc.iso", std::vector<std::uint8_t>(20 * 2048, 0));
    }
    void TearDown() override { platform::useRealTime(); }
    // TEST UNIT READY through the pass-through road: 1 when the drive is ready.
    int testUnitReady(const std::string& path) {
        std::string device = path;
        const std::uint8_t cdb[12] = {};
        std::uint8_t data[1];
        return scsiExec(device.data(), cdb, 12, nullptr, data, 0, DIR_IN);
    }
    std::string slowDrive(const std::string& name) { return folder.write(name, "image = disc.iso\nnot_ready = 2\n"); }
    TempFolder folder;
};

TEST_F(ServedDrives, AnImageIsADeviceOnlyWhenImagesAreServed) {
    const std::string image = folder.path() + "/disc.iso";
    platform::setDriveOpener(nullptr);
    EXPECT_NE(testUnitReady(image), 1);
    image_devices::serveImages();
    EXPECT_EQ(testUnitReady(image), 1);
}

TEST_F(ServedDrives, ADrivesFaultCountersLastFromOneCommandToTheNext) {
    const std::string drive = slowDrive("slow.drive");
    EXPECT_NE(testUnitReady(drive), 1);
    EXPECT_NE(testUnitReady(drive), 1);
    EXPECT_EQ(testUnitReady(drive), 1);
    EXPECT_EQ(testUnitReady(drive), 1);
}

// Two handles open on one image at once: distinct handles on the one drive,
// each usable after the other is closed.
TEST_F(ServedDrives, HandlesOnOneImageShareItsDrive) {
    const std::string drive = slowDrive("shared.drive");
    HANDLE first = CreateFileA(drive.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE second = CreateFileA(drive.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_NE(first, second);
    const std::uint8_t cdb[6] = {};  // TEST UNIT READY
    auto ready = [&](HANDLE handle) {
        platform::PassThroughReply reply;
        const platform::PassThroughOutcome outcome =
            platform::passThroughDirect(handle, {cdb, 6, nullptr, 0, SCSI_IOCTL_DATA_IN}, reply);
        return outcome.sent && outcome.scsiStatus == 0;
    };
    EXPECT_FALSE(ready(first));  // not_ready = 2, counted on the one drive
    EXPECT_EQ(CloseHandle(first), TRUE);
    EXPECT_FALSE(ready(first));
    EXPECT_FALSE(ready(second));
    EXPECT_TRUE(ready(second));
    EXPECT_EQ(CloseHandle(second), TRUE);
    EXPECT_EQ(testUnitReady(drive), 1);
}

// A drive that moves 3 of the 2048 bytes asked leaves the rest of the
// caller's buffer as it was, as SG_IO leaves it after a real drive's short
// transfer, and the record counts the 3.
TEST_F(ServedDrives, AShortTransferLeavesTheRestOfTheBufferAsItWas) {
    std::string drive = folder.write("short.drive", "image = disc.iso\nanswer = BE 01 02 03\n");
    const std::uint8_t cdb[12] = {0xBE, 0, 0, 0, 0, 3, 0, 0, 1, 0x10, 0, 0};
    std::vector<std::uint8_t> data(2048, 0xEE);
    CommandResult result{};
    EXPECT_EQ(scsiExecResult(drive.data(), cdb, 12, data.data(), 2048, DIR_IN, &result), 1);
    std::vector<std::uint8_t> expected(2048, 0xEE);
    expected[0] = 1, expected[1] = 2, expected[2] = 3;
    EXPECT_EQ(data, expected);
    EXPECT_EQ(result.bytesMoved, 3u);
}

TEST_F(ServedDrives, OnlyTheLatestPathsStayServed) {
    const std::string first = slowDrive("first.drive");
    EXPECT_NE(testUnitReady(first), 1);
    std::string error;
    const std::weak_ptr<virtual_drive::Drive> firstDrive = virtual_drive::openDrive(first, error);
    ASSERT_FALSE(firstDrive.expired()) << error;
    for (int n = 0; n < MANY_PATHS; ++n) {
        EXPECT_NE(testUnitReady(slowDrive("d" + std::to_string(n) + ".drive")), 1);
    }
    // The first path's drive was let go; opened again, it is a new drive
    // whose fault counters start afresh.
    EXPECT_TRUE(firstDrive.expired());
    EXPECT_NE(testUnitReady(first), 1);
    EXPECT_NE(testUnitReady(first), 1);
    EXPECT_EQ(testUnitReady(first), 1);
}

}  // namespace
