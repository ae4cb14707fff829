// maxTransfer: the longest transfer the road to a drive carries, as the port
// driver or the host adapter tells it, with no command sent to the drive.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

TEST(TransferLimit, ThePassThroughRoadTellsThePortDriversLimit) {
    const auto drive = scripted::installDrive("/scripted/cd0");
    char path[] = "/scripted/cd0";
    EXPECT_EQ(maxTransfer(path), UINT32_MAX);  // a drive in the process: no bound
    drive->limit = 65536;
    EXPECT_EQ(maxTransfer(path), 65536u);
    EXPECT_TRUE(drive->sent.empty());
    char missing[] = "/no/such/device";
    EXPECT_EQ(maxTransfer(missing), 0u);
    platform::clearRegisteredDevices();
}

TEST(TransferLimit, TheAspiRoadTellsTheHostAdaptersLimit) {
    scripted::Manager& manager = scripted::install();
    manager.adapters = 2;
    manager.maxTransfer = 0x00020000;
    char address[] = "1.3";
    EXPECT_EQ(maxTransfer(address), 131072u);
    manager.maxTransfer = 0;
    EXPECT_EQ(maxTransfer(address), 0u);  // the adapter tells none
    char beyond[] = "2.0";
    EXPECT_EQ(maxTransfer(beyond), 0u);
    EXPECT_TRUE(manager.requests.empty());
}

}  // namespace
