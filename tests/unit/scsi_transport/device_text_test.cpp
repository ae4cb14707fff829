// Every form of a device text (cdkit(7), "Device texts") and the road it
// takes: one table, each text sent one command, the road read back from
// where the command arrived (the scripted manager's bus, a scripted drive
// behind a path, the bus listing, or nowhere) and the text as it stands after.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

const char* const PATHS[] = {"/dev/sr0", "/dev/sg0", "/dev/D:", "/discs/disc.cue"};

class DeviceText : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        manager = &scripted::install();
        manager->adapters = 4;
        scripted::Device device;
        device.inquiry = scripted::inquiryData(5, 31, "TEAC    CD-ROM CD-532S  1.0A");
        manager->devices[{2, 1}] = device;
        for (const char* path : PATHS)
            drives[path] = scripted::installDrive(path);
    }
    void TearDown() override { platform::clearRegisteredDevices(); }

    // The road one TEST UNIT READY took from text: "listed", "aspi A.T",
    // "path P" or "nothing".
    std::string road(const std::string& before, int status) const {
        if (status == 255) return "listed";
        std::vector<std::string> reached;
        for (const SRB_ExecSCSICmd& srb : manager->requests) {
            if (srb.CDBByte[0] != 0x12)
                reached.push_back("aspi " + std::to_string(srb.SRB_HaId) + "." + std::to_string(srb.SRB_Target));
        }
        for (const auto& [path, drive] : drives) {
            if (!drive->sent.empty()) reached.push_back("path " + path);
        }
        if (reached.size() > 1) return "several roads from " + before;
        return reached.empty() ? "nothing" : reached[0];
    }

    scripted::Manager* manager = nullptr;
    std::map<std::string, std::shared_ptr<scripted::Drive>> drives;
};

TEST_F(DeviceText, EveryFormTakesItsRoad) {
    const struct {
        const char* text;
        const char* road;
        const char* after;  // the text once the command is sent
    } cases[] = {
        {"?", "listed", "?"},
        {"?.1", "listed", "?.1"},
        {"1.0", "aspi 1.0", "1.0"},
        {"2.1", "aspi 2.1", "2.1"},
        {"1.", "aspi 1.0", "1."},                       // two characters, the second a dot
        {"TEAC", "aspi 2.1", "2.1"},                    // a vendor text, found and rewritten
        {"CD-532S", "aspi 2.1", "2.1"},                 // any part of the inquiry text
        {"teac", "aspi 0.0", "teac"},                   // case matters: not found, read as an address
        {"disc.cue", "aspi 0.0", "disc.cue"},           // a relative path is a vendor text
        {"\\\\.\\sr0", "path /dev/sr0", "\\\\.\\sr0"},  // \\.\NAME is /dev/NAME
        {"\\\\.\\D:", "path /dev/D:", "\\\\.\\D:"},     // the Windows form, on POSIX
        {"/dev/sr0", "path /dev/sr0", "/dev/sr0"},
        {"/dev/sg0", "path /dev/sg0", "/dev/sg0"},
        {"/discs/disc.cue", "path /discs/disc.cue", "/discs/disc.cue"},  // an image path
        {"D:", "nothing", "D:"},
        {"12", "nothing", "12"},
        {"X", "nothing", "X"},
        {"", "nothing", ""},
    };
    for (const auto& c : cases) {
        manager->requests.clear();
        for (auto& entry : drives)
            entry.second->sent.clear();
        char device[32] = {};
        std::strcpy(device, c.text);
        testing::internal::CaptureStdout();
        const int status = testUnitReady(device);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(road(c.text, status), c.road) << c.text;
        EXPECT_STREQ(device, c.after) << c.text;
    }
}

}  // namespace
