// The bus scan in its listing, buffer, search and type-list modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/test_seams.h"
#include "scripted_manager.h"
#include "scsi_transport/scsi_transport.h"

namespace {

class BusScan : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useVirtualTime();
        manager = &scripted::install();
        manager->adapters = 2;
    }
    void add(int adapter, int target, int type, int additionalLength, const std::string& text) {
        scripted::Device device;
        device.inquiry = scripted::inquiryData(type, additionalLength, text.c_str());
        manager->devices[{adapter, target}] = device;
    }
    std::string listing() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(scanBus(nullptr, nullptr), 1);
        return testing::internal::GetCapturedStdout();
    }
    scripted::Manager* manager = nullptr;
};

TEST_F(BusScan, ListsEachDeviceAfterABlankLine) {
    add(1, 0, 5, 31, "TEAC    CD-ROM CD-532S  1.0A");
    add(0, 6, 0x85, 31, "DISK");  // qualifier bits are not the type
    EXPECT_EQ(listing(), "\n0.6 <-- DISK (5)\n1.0 <-- TEAC    CD-ROM CD-532S  1.0A (5)\n");
    EXPECT_EQ(manager->requests.size(), 128u);  // every address, whatever the adapter count
    const SRB_ExecSCSICmd& inquiry = manager->requests[0];
    const std::uint8_t expected[12] = {0x12, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(inquiry.CDBByte, expected, 12), 0);
    EXPECT_EQ(inquiry.SRB_BufLen, 255u);
    EXPECT_EQ(inquiry.SRB_CDBLen, 12);
}

TEST_F(BusScan, TextRunsFortyEightBytesOrTheAdditionalLengthAndEndsAtAZero) {
    const std::string sixty(60, 'x');
    add(0, 0, 5, 60, sixty + "TAIL");
    add(0, 1, 5, 255, std::string(250, 'y'));  // capped at the buffer's 248
    add(0, 2, 5, 31, std::string(52, 'z'));  // 48 bytes although 31 announced
    EXPECT_EQ(listing(), "\n0.0 <-- " + sixty + " (5)\n0.1 <-- " + std::string(247, 'y') + " (5)\n0.2 <-- " +
                             std::string(48, 'z') + " (5)\n");
}

TEST_F(BusScan, AShortAnswerNeverShowsAnotherDevicesBytes) {
    add(0, 0, 5, 60, std::string(60, 'A'));
    add(0, 1, 5, 31, "SHORT");
    EXPECT_EQ(listing(), "\n0.0 <-- " + std::string(60, 'A') + " (5)\n0.1 <-- SHORT (5)\n");
}

TEST_F(BusScan, NoHostAdapterPrintsNothingAndGivesZero) {
    manager->adapters = 0;
    add(0, 0, 5, 31, "TEAC");
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanBus(nullptr, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    char device[] = "?";
    testing::internal::CaptureStdout();
    EXPECT_EQ(scsiExec(device, nullptr, 0, nullptr, nullptr, 0, 0), 255);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(BusScan, AnEmptyBusListsTheBlankLineAloneWithoutWaiting) {
    EXPECT_EQ(listing(), "\n");
    EXPECT_TRUE(platform::pauseLog().empty());
}

TEST_F(BusScan, SearchFindsTheFirstMatchInScanOrder) {
    add(1, 0, 5, 31, "TEAC    CD-ROM");
    add(0, 3, 5, 31, "SONY    TEAC-COMPATIBLE");
    char out[16] = "unchanged";
    EXPECT_EQ(scanBus(out, "TEAC"), 1);
    EXPECT_STREQ(out, "0.3");
}

TEST_F(BusScan, SearchWithoutMatchLeavesOutUnchanged) {
    add(1, 0, 5, 31, "TEAC    CD-ROM");
    char out[16] = "unchanged";
    EXPECT_EQ(scanBus(out, "teac"), 1);
    EXPECT_STREQ(out, "unchanged");
}

TEST_F(BusScan, BufferModeKeepsTheLastDevicesLineWithinTheBuffer) {
    add(0, 1, 5, 31, "FIRST");
    add(1, 7, 5, 31, "LAST DEVICE");
    char out[SCAN_LINE_SIZE];
    EXPECT_EQ(scanBus(out, nullptr), 1);
    EXPECT_STREQ(out, "1.7 <-- LAST DEVICE (5)\n");
    char small[12];
    std::memset(small, '#', sizeof small);
    scanBus(small, nullptr, 8);
    EXPECT_STREQ(small, "1.7 <--");
    EXPECT_EQ(small[8], '#');
}

TEST_F(BusScan, TypeListCollectsOneTypeAndStaysEmptyWithoutIt) {
    add(0, 1, 5, 31, "CDROM ONE");
    add(0, 2, 0, 31, "DISK");
    add(1, 0, 5, 31, "CDROM TWO");
    char list[SCAN_TYPE_LIST_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(scanBusByType(list, nullptr, nullptr, 5), 1);
    EXPECT_STREQ(list, "0.1 <-- CDROM ONE\n1.0 <-- CDROM TWO\n");
    EXPECT_EQ(scanBusByType(list, nullptr, nullptr, 8), 1);
    EXPECT_STREQ(list, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no blank line in this mode
    manager->adapters = 0;
    std::strcpy(list, "old");
    EXPECT_EQ(scanBusByType(list, nullptr, nullptr, 5), 0);
    EXPECT_STREQ(list, "");
}

TEST_F(BusScan, TypeListDropsLinesThatDoNotFit) {
    add(0, 1, 5, 31, "CDROM ONE");
    add(0, 2, 5, 31, "CDROM TWO");
    char list[32];
    scanBusByType(list, nullptr, nullptr, 5, sizeof list);
    EXPECT_STREQ(list, "0.1 <-- CDROM ONE\n");
}

TEST_F(BusScan, TypeListWithoutAListIsTheScanOfOutAndText) {
    add(0, 1, 5, 31, "TEAC");
    char out[16] = "x";
    EXPECT_EQ(scanBusByType(nullptr, out, "TEAC", 5), 1);
    EXPECT_STREQ(out, "0.1");
}

}  // namespace
