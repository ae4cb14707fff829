// What a host's CD-ROM driver sends on attach and on every open: vital
// product data, MODE SENSE(6) page 2Ah, GET CONFIGURATION, GET EVENT STATUS
// NOTIFICATION, PREVENT ALLOW MEDIUM REMOVAL, READ CAPACITY; and the
// write-class commands, which are refused without touching the data.
// Expected bytes are written from the command set's layouts.
#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* what;
    Bytes cdb;
    std::uint32_t length;  // the receive area
    Bytes want;            // the whole answer; with CHECK CONDITION: key, ASC, ASCQ
    bool refused = false;
};

// "TEAC    " "VIRTUAL CD-ROM  "
const Bytes IDENTITY = {'T', 'E', 'A', 'C', ' ', ' ', ' ', ' ', 'V', 'I', 'R', 'T', 'U', 'A', 'L', ' ',
                        'C', 'D', '-', 'R', 'O', 'M', ' ', ' '};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const Bytes PROFILE_LIST_WITH_DISC = {0x00, 0x00, 0x03, 0x04, 0x00, 0x08, 0x01, 0x00};
const Bytes CORE = {0x00, 0x01, 0x07, 0x08, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00};
const Bytes MORPHING = {0x00, 0x02, 0x07, 0x04, 0x02, 0x00, 0x00, 0x00};
const Bytes REMOVABLE = {0x00, 0x03, 0x03, 0x04, 0x29, 0x00, 0x00, 0x00};
const Bytes RANDOM_READABLE = {0x00, 0x10, 0x01, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00};
const Bytes MULTI_READ = {0x00, 0x1D, 0x01, 0x00};
const Bytes CD_READ = {0x00, 0x1E, 0x09, 0x04, 0x03, 0x00, 0x00, 0x00};
const Bytes POWER = {0x01, 0x00, 0x03, 0x00};
// CD Audio External Play: separate channel mute and volume, 256 levels.
const Bytes AUDIO_PLAY = {0x01, 0x03, 0x01, 0x04, 0x03, 0x00, 0x01, 0x00};
const Bytes AUDIO_PLAY_NOT_CURRENT = {0x01, 0x03, 0x00, 0x04, 0x03, 0x00, 0x01, 0x00};

// Header: data length (bytes after byte 3), reserved, current profile 0008h.
Bytes configuration(std::initializer_list<Bytes> features) {
    Bytes body = concat(features);
    const auto n = static_cast<std::uint8_t>(body.size() + 4);
    return concat({{0, 0, 0, n, 0, 0, 0x00, 0x08}, body});
}

std::vector<Case> withDisc() {
    return {
        {"INQUIRY VPD 00h: pages 00h, 80h, 83h",
         {0x12, 0x01, 0x00, 0x00, 0xFF, 0},
         4096,
         {0x05, 0x00, 0x00, 0x03, 0x00, 0x80, 0x83}},
        {"INQUIRY VPD 80h: no serial number", {0x12, 0x01, 0x80, 0x00, 0xFF, 0}, 4096, {0x05, 0x80, 0x00, 0x00}},
        {"INQUIRY VPD 83h: T10 vendor designator",
         {0x12, 0x01, 0x83, 0x00, 0xFF, 0},
         4096,
         concat({{0x05, 0x83, 0x00, 28, 0x02, 0x01, 0x00, 24}, IDENTITY})},
        {"INQUIRY VPD 83h cut to 6", {0x12, 0x01, 0x83, 0x00, 0x06, 0}, 4096, {0x05, 0x83, 0x00, 28, 0x02, 0x01}},
        {"INQUIRY VPD B0h is not there", {0x12, 0x01, 0xB0, 0x00, 0xFF, 0}, 4096, {0x05, 0x24, 0x00}, true},
        {"INQUIRY page code without EVPD", {0x12, 0x00, 0x80, 0x00, 0xFF, 0}, 4096, {0x05, 0x24, 0x00}, true},
        {"INQUIRY CmdDt", {0x12, 0x02, 0x00, 0x00, 0xFF, 0}, 4096, {0x05, 0x24, 0x00}, true},
        {"MODE SENSE(6) 2Ah into 128 bytes",
         {0x1A, 0x00, 0x2A, 0x00, 0x80, 0},
         4096,
         {0x19, 0x01, 0x00, 0x00, 0x2A, 0x14, 0x07, 0x00, 0x71, 0x7F, 0x29, 0x03, 0x1B,
          0x90, 0x01, 0x00, 0x00, 0x80, 0x1B, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"GET CONFIGURATION, every feature",
         {0x46, 0x00, 0, 0, 0, 0, 0, 0x10, 0x00, 0},
         4096,
         configuration({PROFILE_LIST_WITH_DISC, CORE, MORPHING, REMOVABLE, RANDOM_READABLE, MULTI_READ, CD_READ, POWER,
                        AUDIO_PLAY})},
        {"GET CONFIGURATION, current from 0003h",
         {0x46, 0x01, 0x00, 0x03, 0, 0, 0, 0x10, 0x00, 0},
         4096,
         configuration({REMOVABLE, RANDOM_READABLE, MULTI_READ, CD_READ, POWER, AUDIO_PLAY})},
        {"GET CONFIGURATION, 0028h (MRW) alone: absent",
         {0x46, 0x02, 0x00, 0x28, 0, 0, 0, 0x00, 0x08, 0},
         4096,
         configuration({})},
        {"GET CONFIGURATION, 0020h (random writable) alone: absent",
         {0x46, 0x02, 0x00, 0x20, 0, 0, 0, 0, 0x80, 0},
         4096,
         configuration({})},
        {"GET CONFIGURATION, 001Eh alone",
         {0x46, 0x02, 0x00, 0x1E, 0, 0, 0, 0x00, 0xFF, 0},
         4096,
         configuration({CD_READ})},
        {"GET CONFIGURATION, header only",
         {0x46, 0x00, 0, 0, 0, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x08}},
        {"GET CONFIGURATION, RT 3", {0x46, 0x03, 0, 0, 0, 0, 0, 0x00, 0x08, 0}, 4096, {0x05, 0x24, 0x00}, true},
        {"GET EVENT STATUS NOTIFICATION, media",
         {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x00, 0x06, 0x04, 0x56, 0x00, 0x02, 0x00, 0x00}},
        {"GET EVENT STATUS NOTIFICATION, operational change only",
         {0x4A, 0x01, 0, 0, 0x02, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x00, 0x06, 0x01, 0x56, 0x00, 0x00, 0x00, 0x00}},
        {"GET EVENT STATUS NOTIFICATION, external request: not had",
         {0x4A, 0x01, 0, 0, 0x08, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x00, 0x02, 0x80, 0x56}},
        {"GET EVENT STATUS NOTIFICATION, not polled",
         {0x4A, 0x00, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x05, 0x24, 0x00},
         true},
        {"PREVENT ALLOW MEDIUM REMOVAL, prevent", {0x1E, 0, 0, 0, 0x01, 0}, 0, {}},
        {"PREVENT ALLOW MEDIUM REMOVAL, allow", {0x1E, 0, 0, 0, 0x00, 0}, 0, {}},
        {"READ CAPACITY: last LBA 299, 2048 bytes",
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         8,
         {0x00, 0x00, 0x01, 0x2B, 0x00, 0x00, 0x08, 0x00}},
    };
}

void check(virtual_drive::Drive& drive, const Case& c) {
    const Result r = run(drive, c.cdb, c.length);
    if (c.refused) {
        ASSERT_EQ(r.reply.status, virtual_drive::STATUS_CHECK_CONDITION) << c.what;
        EXPECT_EQ((Bytes{r.key(), r.asc(), r.ascq()}), c.want) << c.what;
        EXPECT_TRUE(r.data.empty()) << c.what;
    } else {
        ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << c.what;
        EXPECT_EQ(r.data, c.want) << c.what;
    }
}

TEST(HostCommands, WithADisc) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    for (const Case& c : withDisc()) {
        check(*drive, c);
    }
}

TEST(HostCommands, WithoutADisc) {
    TempFolder folder;
    auto drive = open(folder.write("empty.drive", "medium = none\nserial = VD-0042\n"));
    const Bytes profileList = {0x00, 0x00, 0x03, 0x04, 0x00, 0x08, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"INQUIRY VPD 80h: the drive file's serial number",
         {0x12, 0x01, 0x80, 0x00, 0xFF, 0},
         4096,
         {0x05, 0x80, 0x00, 0x07, 'V', 'D', '-', '0', '0', '4', '2'}},
        {"GET CONFIGURATION: no current profile, the medium's features not current",
         {0x46, 0x00, 0x00, 0x00, 0, 0, 0, 0x00, 0xFF, 0},
         4096,
         concat({{0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x00},
                 profileList,
                 CORE,
                 MORPHING,
                 REMOVABLE,
                 {0x00, 0x10, 0x00, 0x08, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00},
                 {0x00, 0x1D, 0x00, 0x00},
                 {0x00, 0x1E, 0x08, 0x04, 0x03, 0x00, 0x00, 0x00},
                 POWER,
                 AUDIO_PLAY_NOT_CURRENT})},
        {"GET CONFIGURATION, current only",
         {0x46, 0x01, 0, 0, 0, 0, 0, 0x10, 0x00, 0},
         4096,
         concat({{0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00}, profileList, CORE, MORPHING, REMOVABLE, POWER})},
        {"GET CONFIGURATION cut to 10 bytes",
         {0x46, 0x00, 0, 0, 0, 0, 0, 0x00, 0x0A, 0},
         4096,
         {0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"GET EVENT STATUS NOTIFICATION: no medium",
         {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0x00, 0x08, 0},
         4096,
         {0x00, 0x06, 0x04, 0x56, 0x00, 0x00, 0x00, 0x00}},
        {"PREVENT ALLOW MEDIUM REMOVAL without a disc", {0x1E, 0, 0, 0, 0x01, 0}, 0, {}},
        {"READ CAPACITY: no medium", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, {0x02, 0x3A, 0x00}, true},
    };
    for (const Case& c : cases) {
        check(*drive, c);
    }
}

// Write-class commands of the command sets (data out): refused with INVALID
// COMMAND OPERATION CODE, and the data handed in is left as it was. (MODE
// SELECT changes the drive's mode pages, never the disc: mmc_commands_test.)
TEST(HostCommands, WriteClassCommandsAreRefused) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    const std::vector<Bytes> writes = {
        {0x0A, 0, 0, 0x10, 1, 0},                    // WRITE(6)
        {0x2A, 0, 0, 0, 0, 0x10, 0, 0, 1, 0},        // WRITE(10)
        {0x2E, 0, 0, 0, 0, 0x10, 0, 0, 1, 0},        // WRITE AND VERIFY(10)
        {0x3B, 0x02, 0, 0, 0, 0, 0, 0x08, 0, 0},     // WRITE BUFFER
        {0x5D, 0, 0, 0, 0, 0, 0, 0, 0x08, 0},        // SEND CUE SHEET
        {0xAA, 0, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0},  // WRITE(12)
        {0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0, 0},  // SEND KEY
        {0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0, 0},  // SET STREAMING
        {0x04, 0, 0, 0, 0, 0},                       // FORMAT UNIT
        {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // SYNCHRONIZE CACHE
        {0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // BLANK
    };
    for (const Bytes& cdb : writes) {
        Bytes area(2048, 0xA5);
        virtual_drive::Request request;
        request.cdb = cdb.data();
        request.cdbLength = cdb.size();
        request.data = area.data();
        request.dataLength = static_cast<std::uint32_t>(area.size());
        request.direction = virtual_drive::Direction::out;
        const virtual_drive::Reply reply = drive->execute(request);
        EXPECT_EQ(reply.status, virtual_drive::STATUS_CHECK_CONDITION) << int(cdb[0]);
        EXPECT_EQ((Bytes{reply.sense[2], reply.sense[12], reply.sense[13]}), (Bytes{0x05, 0x20, 0x00})) << int(cdb[0]);
        EXPECT_EQ(reply.transferred, 0u);
        EXPECT_EQ(area, Bytes(2048, 0xA5)) << int(cdb[0]);
    }
    // the disc reads as before
    const Result r = run(*drive, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048);
    EXPECT_EQ(r.data[0], patternByte(16, 0));
}

}  // namespace
}  // namespace vdrive_test
