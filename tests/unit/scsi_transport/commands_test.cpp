// The CDB bytes of READ CD and READ TOC/PMA/ATIP, as a drive receives them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/test_seams.h"
#include "scripted_drive.h"
#include "scsi_transport/scsi_transport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class Builders : public ::testing::Test {
protected:
    void SetUp() override { drive = scripted::installDrive(path); }
    void TearDown() override { platform::clearRegisteredDevices(); }
    char path[32] = "/scripted/cd0";
    std::shared_ptr<scripted::Drive> drive;
};

TEST_F(Builders, ReadCdOfOneUserDataSector) {
    std::uint8_t sector[2048];
    EXPECT_EQ(readCD(path, sector, 2048, 16, 1, 0x10), 1);
    ASSERT_EQ(drive->sent.size(), 1u);
    EXPECT_EQ(drive->sent[0].cdb, (Bytes{0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0x10, 0, 0}));
    EXPECT_EQ(drive->sent[0].dataLength, 2048u);
    EXPECT_EQ(drive->sent[0].direction, virtual_drive::Direction::in);
}

TEST_F(Builders, ReadCdSendsNegativeLbaAsTwosComplementAndCutsTheCountTo24Bits) {
    std::uint8_t buffer[16];
    readCD(path, buffer, 16, -150, 0x01020304, 0xF8);
    EXPECT_EQ(drive->sent[0].cdb, (Bytes{0xBE, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0x02, 0x03, 0x04, 0xF8, 0, 0}));
}

TEST_F(Builders, ReadTocClearsTheBufferAndSendsTheSelector) {
    const struct {
        int selector;
        Bytes cdb;
    } cases[] = {
        {2, {0x43, 0, 0x02, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}},
        {0x0105, {0x43, 0, 0x05, 0, 0, 0, 0x01, 0x10, 0x00, 0, 0, 0}},
        {-1, {0x43, 0, 0xFF, 0, 0, 0, 0xFF, 0x10, 0x00, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        drive->sent.clear();
        std::vector<std::uint8_t> buffer(4096, 0xEE);
        drive->reply = scripted::checkCondition(5, 0x24, 0);  // fails: the buffer stays cleared
        EXPECT_EQ(readTOC(path, buffer.data(), 4096, c.selector), -2);
        EXPECT_EQ(drive->sent[0].cdb, c.cdb) << "selector " << c.selector;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(4096, 0));
    }
}

TEST_F(Builders, ReadTocCutsTheAllocationLengthTo16BitsButClearsAndSendsTheWholeBuffer) {
    std::vector<std::uint8_t> buffer(70000, 0xEE);
    readTOC(path, buffer.data(), 70000, 0);
    EXPECT_EQ(drive->sent[0].cdb[7], 0x11);  // 70000 = 11170h
    EXPECT_EQ(drive->sent[0].cdb[8], 0x70);
    EXPECT_EQ(drive->sent[0].dataLength, 70000u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(70000, 0));
}

}  // namespace
