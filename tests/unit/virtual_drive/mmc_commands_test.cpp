// The commands a host sets the drive up with, and READ TRACK INFORMATION:
// SET CD SPEED, MODE SELECT(6)/(10) with MODE SENSE's current, changeable
// and default values, REZERO UNIT. Expected bytes are written from the
// command set's layouts.
#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One command and its expected outcome. Steps in a list share one drive, so a step may rely on the
// settings left by those before it.
struct Step {
    const char* what;
    Bytes cdb;
    Bytes sent;  // the parameter list (data out); empty: a data-in command
    Bytes want;  // the answer; with CHECK CONDITION: key, ASC, ASCQ
    bool refused = false;
};

// The 4096 bytes offered exceed the expected answers, so comparing the whole vector checks the
// length as well as the contents. A command that moves no data also goes through run() and must
// return nothing.
void check(virtual_drive::Drive& drive, const Step& s) {
    const Result r = s.sent.empty() ? run(drive, s.cdb, 4096) : runOut(drive, s.cdb, s.sent);
    if (s.refused) {
        // A fatal assertion leaves this function only; the caller's loop goes on with the next
        // step, and the step's text tells which one failed.
        ASSERT_EQ(r.reply.status, virtual_drive::STATUS_CHECK_CONDITION) << s.what;
        EXPECT_EQ((Bytes{r.key(), r.asc(), r.ascq()}), s.want) << s.what;
    } else {
        ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << s.what;
        // A data-out command that succeeds has no answer to compare. Its effect is checked by a
        // later MODE SENSE step.
        if (s.sent.empty()) {
            EXPECT_EQ(r.data, s.want) << s.what;
        }
    }
}

// MODE SENSE(10) of one page: the 8-byte header (medium type 01h, data) and the page.
Bytes sense10(std::uint8_t control, std::uint8_t page) {
    // The control value goes in the top two bits of byte 2: 0 asks for current, 1 for changeable
    // and 2 for default values. Control 2 with page 2Ah gives AAh. The allocation length is 255
    // bytes.
    return {0x5A, 0x00, static_cast<std::uint8_t>(control << 6 | page), 0, 0, 0, 0, 0x00, 0xFF, 0};
}
// The mode data length does not count its own two bytes, so it is the remaining 6 of the header
// plus the page. pageLength is the whole page with its two leading bytes: 12 for page 01h gives
// 12h.
Bytes header10(std::uint8_t pageLength) {
    return {0x00, static_cast<std::uint8_t>(6 + pageLength), 0x01, 0, 0, 0, 0, 0};
}
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes RECOVERY_DEFAULT = {0x01, 0x0A, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
// In a changeable page a set bit marks a bit that MODE SELECT may alter. Here those are 37h of
// byte 2 and the whole retry count in byte 3.
const Bytes RECOVERY_MASK = {0x01, 0x0A, 0x37, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
// 21h stays within the mask 37h, and the retry count drops from 16 to 10.
const Bytes RECOVERY_TB_DCR = {0x01, 0x0A, 0x21, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes AUDIO_DEFAULT = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0};
const Bytes AUDIO_MASK = {0x0E, 0x0E, 0x06, 0, 0, 0, 0, 0, 0x0F, 0xFF, 0x0F, 0xFF, 0, 0, 0, 0};
// Port 0 takes channel 2 and port 1 channel 1, each at volume 80h, where the default has them
// straight at FFh.
const Bytes AUDIO_SWAPPED = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x02, 0x80, 0x01, 0x80, 0, 0, 0, 0};
// Page 2Ah with the current read speed (bytes 14-15) given.
Bytes capabilities(std::uint16_t fastest, std::uint16_t current) {
    // Both speeds are in kB/s, high byte first: 1764 is 06E4h in bytes 8-9 or 14-15.
    return {0x2A,
            0x14,
            0x07,
            0x00,
            0x71,
            0x7F,
            0x29,
            0x03,
            static_cast<std::uint8_t>(fastest >> 8),
            static_cast<std::uint8_t>(fastest),
            0x01,
            0x00,
            0x00,
            0x80,
            static_cast<std::uint8_t>(current >> 8),
            static_cast<std::uint8_t>(current),
            0,
            0,
            0,
            0,
            0,
            0};
}
// The two leading bytes stay as in the page itself, and the 20 zeros after them say that no bit
// can be changed.
const Bytes CAPABILITIES_MASK = join({0x2A, 0x14}, Bytes(20, 0));
// The parameter list length 14h is 20: the 8-byte header and a 12-byte page such as 01h. Byte 1 is
// 10h, the PF bit, without which the command is refused.
const Bytes SELECT10 = {0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 0x14, 0};
Bytes select10(std::uint16_t length) {
    return {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0};
}
// The last two bytes, the block descriptor length, are zero, so the first page follows the header
// directly.
const Bytes HEADER_OUT10 = {0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};

TEST(MmcCommands, SetCdSpeed) {
    TempFolder folder;
    folder.writeBytes("disc.iso", isoBytes(300));
    // The description caps the drive at 1764 kB/s, which gives the clamping step a limit below the
    // 7056 it asks for.
    auto drive = open(folder.write("slow.drive", "image = disc.iso\nread_speed = 1764\n"));
    const Bytes page = sense10(0, 0x2A);
    // The order matters, as each MODE SENSE shows the speed set just before it. Speeds in the CDB
    // are big-endian: 02C1h is 705, and 1B90h is 7056, which comes back as 1764. A speed of 0
    // selects 176, and FFFFh the fastest. The last step asks for default values, so it expects the
    // fastest speed whatever is current.
    const std::vector<Step> steps = {
        {"MODE SENSE 2Ah: fastest and current 1764 kB/s", page, {}, join(header10(22), capabilities(1764, 1764))},
        {"SET CD SPEED 705 kB/s (4x)", {0xBB, 0x00, 0x02, 0xC1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, {}},
        {"current 705", page, {}, join(header10(22), capabilities(1764, 705))},
        {"SET CD SPEED 0: single speed", {0xBB, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, {}},
        {"current 176", page, {}, join(header10(22), capabilities(1764, 176))},
        {"SET CD SPEED FFFFh, pure CAV: the fastest", {0xBB, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0, 0, 0}, {}, {}},
        {"current 1764", page, {}, join(header10(22), capabilities(1764, 1764))},
        {"SET CD SPEED 7056 kB/s: clamped to the fastest",
         {0xBB, 0x00, 0x1B, 0x90, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         {},
         {}},
        {"current 1764 again", page, {}, join(header10(22), capabilities(1764, 1764))},
        {"SET CD SPEED, rotational control 10b",
         {0xBB, 0x02, 0x00, 0xB0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
         {},
         {0x05, 0x24, 0x00},
         true},
        {"MODE SENSE 2Ah default values: the fastest",
         sense10(2, 0x2A),
         {},
         join(header10(22), capabilities(1764, 1764))},
    };
    for (const Step& s : steps) {
        check(*drive, s);
    }
}

TEST(MmcCommands, ModeSelectChangesTheChangeableBitsAlone) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    const Bytes recovery = sense10(0, 0x01);
    const Bytes audio = sense10(0, 0x0E);
    // State carries over between steps: page 01h is changed early, and its later check expects
    // that change to have survived the refusals in between. Lengths are the 8-byte header plus
    // pages: 30 = 8 + 22, 24 = 8 + 16, 36 = 8 + 16 + 12, while 14 ends 6 bytes into a 12-byte
    // page. Sense 26h answers a wrong value in the list, 1Ah a list too short for what it
    // announces, and 24h a wrong CDB bit. With A5h bytes throughout, the descriptor length alone
    // exceeds the 28 bytes sent.
    const std::vector<Step> steps = {
        {"changeable 01h", sense10(1, 0x01), {}, join(header10(12), RECOVERY_MASK)},
        {"changeable 0Eh", sense10(1, 0x0E), {}, join(header10(16), AUDIO_MASK)},
        {"changeable 2Ah: nothing", sense10(1, 0x2A), {}, join(header10(22), CAPABILITIES_MASK)},
        {"MODE SELECT(10) 01h: TB, DCR, 10 retries", SELECT10, join(HEADER_OUT10, RECOVERY_TB_DCR), {}},
        {"current 01h", recovery, {}, join(header10(12), RECOVERY_TB_DCR)},
        {"default 01h", sense10(2, 0x01), {}, join(header10(12), RECOVERY_DEFAULT)},
        {"MODE SELECT(10), AWRE set",
         SELECT10,
         join(HEADER_OUT10, {0x01, 0x0A, 0x80, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}),
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(10), page length 08h",
         SELECT10,
         join(HEADER_OUT10, {0x01, 0x08, 0, 0x10, 0, 0, 0, 0, 0, 0}),
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(10), a page the drive has not (05h)",
         SELECT10,
         join(HEADER_OUT10, {0x05, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(10), subpage format",
         SELECT10,
         join(HEADER_OUT10, {0x41, 0x0A, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}),
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(10), 2Ah as it is", select10(30), join(HEADER_OUT10, capabilities(7056, 7056)), {}},
        {"MODE SELECT(10), 2Ah with another current speed",
         select10(30),
         join(HEADER_OUT10, capabilities(7056, 705)),
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(10), the list ends inside the page",
         select10(14),
         join(HEADER_OUT10, RECOVERY_DEFAULT),
         {0x05, 0x1A, 0x00},
         true},
        {"MODE SELECT(10), shorter than its header", select10(6), HEADER_OUT10, {0x05, 0x1A, 0x00}, true},
        {"MODE SELECT(10), 0Eh good then 01h bad: nothing changes",
         select10(36),
         join(join(HEADER_OUT10, AUDIO_SWAPPED), {0x01, 0x0A, 0x00, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0}),
         {0x05, 0x26, 0x00},
         true},
        {"0Eh unchanged", audio, {}, join(header10(16), AUDIO_DEFAULT)},
        {"01h unchanged", recovery, {}, join(header10(12), RECOVERY_TB_DCR)},
        {"MODE SELECT(10), PF clear",
         {0x55, 0x00, 0, 0, 0, 0, 0, 0x00, 0x18, 0},
         join(HEADER_OUT10, AUDIO_SWAPPED),
         {0x05, 0x24, 0x00},
         true},
        {"MODE SELECT(10), SP set",
         {0x55, 0x11, 0, 0, 0, 0, 0, 0x00, 0x18, 0},
         join(HEADER_OUT10, AUDIO_SWAPPED),
         {0x05, 0x24, 0x00},
         true},
        {"MODE SELECT(10) 0Eh: channels swapped, half volume", select10(24), join(HEADER_OUT10, AUDIO_SWAPPED), {}},
        {"current 0Eh", audio, {}, join(header10(16), AUDIO_SWAPPED)},
        {"MODE SELECT(6), a 2048-byte block descriptor, density 00h",
         {0x15, 0x10, 0, 0, 0x0C, 0},
         {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00},
         {}},
        {"MODE SELECT(6), density 01h",
         {0x15, 0x10, 0, 0, 0x0C, 0},
         {0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00},
         {}},
        {"MODE SELECT(6), 2352-byte blocks",
         {0x15, 0x10, 0, 0, 0x0C, 0},
         {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x30},
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(6), a block descriptor of 6 bytes",
         {0x15, 0x10, 0, 0, 0x0A, 0},
         {0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00},
         {0x05, 0x26, 0x00},
         true},
        {"MODE SELECT(6), block descriptors past the list",
         {0x15, 0x10, 0, 0, 0x08, 0},
         {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00},
         {0x05, 0x1A, 0x00},
         true},
        {"MODE SELECT(6), 3 bytes", {0x15, 0x10, 0, 0, 0x03, 0}, {0x00, 0x00, 0x00}, {0x05, 0x1A, 0x00}, true},
        {"MODE SELECT(6) 01h back to the defaults",
         {0x15, 0x10, 0, 0, 0x10, 0},
         join({0x00, 0x00, 0x00, 0x00}, RECOVERY_DEFAULT),
         {}},
        {"current 01h: the defaults", recovery, {}, join(header10(12), RECOVERY_DEFAULT)},
        {"MODE SELECT(6) of no bytes", {0x15, 0x10, 0, 0, 0x00, 0}, {}, {}},
        {"MODE SELECT(6) of A5h bytes: descriptors past the list",
         {0x15, 0x10, 0, 0, 0x1C, 0},
         Bytes(0x1C, 0xA5),
         {0x05, 0x1A, 0x00},
         true},
        {"MODE SELECT(10) of A5h bytes",
         {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x1C, 0},
         Bytes(0x1C, 0xA5),
         {0x05, 0x1A, 0x00},
         true},
        {"01h still the defaults", recovery, {}, join(header10(12), RECOVERY_DEFAULT)},
    };
    for (const Step& s : steps) {
        check(*drive, s);
    }
    // the disc is as it was
    const Result r = run(*drive, {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}, 2048);
    // Sector 16 is the last of a 17-sector image and must be the same as in the 300-sector one, so
    // the tail of the short image is the expected data.
    const Bytes iso = isoBytes(17);
    EXPECT_EQ(r.data, Bytes(iso.begin() + 16 * 2048, iso.end()));
}

TEST(MmcCommands, SettingsLastAsLongAsTheDrive) {
    TempFolder folder;
    const std::string path = folder.writeBytes("disc.iso", isoBytes(300));
    auto drive = open(path);
    // Both settings are made through the first handle, which stays alive to the end of the test,
    // and are read back through the second.
    check(*drive, {"MODE SELECT(10) 01h", SELECT10, join(HEADER_OUT10, RECOVERY_TB_DCR), {}});
    check(*drive, {"SET CD SPEED 4x", {0xBB, 0x00, 0x02, 0xC1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, {}});
    auto again = open(path);  // the same drive while it is held
    check(*again, {"01h kept", sense10(0, 0x01), {}, join(header10(12), RECOVERY_TB_DCR)});
    check(*again, {"speed kept", sense10(0, 0x2A), {}, join(header10(22), capabilities(7056, 705))});
}

// A disc of two sessions: audio tracks 1 (LBA 0) and 2 (DCP, index 0 at
// 300, index 1 at 450), lead-out 600; then track 3, Mode 1, from 12000
// (pregap from 11850, after a lead-out of 6750 and a lead-in of 4500) to 12100.
TEST(MmcCommands, ReadTrackInformation) {
    TempFolder folder;
    // 600 sectors of audio put the lead-out at 600. The cue sheet's 00:04:00 and 00:06:00 are
    // sectors 300 and 450 at 75 frames a second.
    folder.writeBytes("a.bin", Bytes(600 * 2352, 0));
    folder.writeBytes("d.bin", Bytes(100 * 2048, 0));
    auto drive =
        open(folder.write("two.cue",
                          "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n"
                          "REM SESSION 02\nFILE \"d.bin\" BINARY\n  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n"));
    // Type 0 takes the value as an LBA, 1 as a track number and 2 as a session number. The default
    // length of 36 asks for the whole track information block.
    auto info = [](std::uint8_t type, std::uint32_t value, std::uint16_t length = 36) {
        return Bytes{0x52,
                     type,
                     static_cast<std::uint8_t>(value >> 24),
                     static_cast<std::uint8_t>(value >> 16),
                     static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value),
                     0,
                     static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length),
                     0};
    };
    // track, session, control, data mode, start, size
    auto block = [](std::uint8_t track, std::uint8_t session, std::uint8_t control, std::uint8_t mode,
                    std::uint32_t start, std::uint32_t size) {
        Bytes b(36, 0);
        // The length field does not count its own two bytes: 36 - 2 = 34, or 22h.
        b[1] = 0x22;
        b[2] = track;
        b[3] = session;
        b[5] = control;
        b[6] = mode;
        for (int i = 0; i < 4; ++i) {
            // Start and size are big-endian: 12000 is 2EE0h and is stored as 00h, 00h, 2Eh, E0h.
            b[8 + i] = static_cast<std::uint8_t>(start >> (24 - 8 * i));
            b[24 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        }
        return b;
    };
    // Track 1 runs up to index 1 of track 2, so its size is 450 and includes the pregap from 300.
    // Track 2 then has 600 - 450 = 150 sectors. Data mode 0Fh is what audio tracks report.
    const Bytes one = block(1, 1, 0x00, 0x0F, 0, 450);
    const Bytes two = block(2, 1, 0x02, 0x0F, 450, 150);
    const Bytes three = block(3, 2, 0x04, 0x01, 12000, 100);
    // The addresses test both sides of each border: 449 and 450 between the tracks, 599 and 600 at
    // the first lead-out, 12099 and 12100 at the second. An address outside the tracks gives sense
    // 21h, a track or session number that does not exist 24h. Type 05h is a track number with the
    // Open bit, 04h, set.
    const std::vector<Step> steps = {
        {"track 1", info(1, 1), {}, one},
        {"track 2", info(1, 2), {}, two},
        {"track 3", info(1, 3), {}, three},
        {"track 2, 8 bytes", info(1, 2, 8), {}, Bytes(two.begin(), two.begin() + 8)},
        {"LBA 0", info(0, 0), {}, one},
        {"LBA 300: track 2's pregap ends track 1 in the TOC", info(0, 300), {}, one},
        {"LBA 449", info(0, 449), {}, one},
        {"LBA 450", info(0, 450), {}, two},
        {"LBA 599", info(0, 599), {}, two},
        {"LBA 11850: the pregap of session 2", info(0, 11850), {}, three},
        {"LBA 12099", info(0, 12099), {}, three},
        {"session 1: its first track", info(2, 1), {}, one},
        {"session 2", info(2, 2), {}, three},
        {"LBA 600: the lead-out", info(0, 600), {}, {0x05, 0x21, 0x00}, true},
        {"LBA 12100", info(0, 12100), {}, {0x05, 0x21, 0x00}, true},
        {"track 0", info(1, 0), {}, {0x05, 0x24, 0x00}, true},
        {"track 4", info(1, 4), {}, {0x05, 0x24, 0x00}, true},
        {"track FFh", info(1, 0xFF), {}, {0x05, 0x24, 0x00}, true},
        {"session 3", info(2, 3), {}, {0x05, 0x24, 0x00}, true},
        {"address type 11b", info(3, 1), {}, {0x05, 0x24, 0x00}, true},
        {"Open: no open track", info(0x05, 1), {}, {0x05, 0x24, 0x00}, true},
    };
    for (const Step& s : steps) {
        check(*drive, s);
    }
}

TEST(MmcCommands, RezeroUnit) {
    TempFolder folder;
    auto drive = open(folder.writeBytes("disc.iso", isoBytes(300)));
    // READ SUB-CHANNEL, format 01h, the current position. The MSF bit in byte 1 is clear, so
    // addresses come as LBAs, and byte 11 is the low byte of the absolute one.
    const Bytes position = {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0x00, 0x10, 0};
    // Moves the position away from 0 first; otherwise the zero expected after REZERO UNIT would
    // prove nothing.
    ASSERT_EQ(run(*drive, {0x28, 0, 0, 0, 0, 100, 0, 0, 1, 0}, 2048).reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(run(*drive, position, 16).data[11], 100);  // absolute address: LBA 100
    check(*drive, {"REZERO UNIT", {0x01, 0, 0, 0, 0, 0}, {}, {}});
    EXPECT_EQ(run(*drive, position, 16).data[11], 0);
    auto empty = open(folder.write("empty.drive", "medium = none\n"));
    check(*empty, {"REZERO UNIT without a disc", {0x01, 0, 0, 0, 0, 0}, {}, {0x02, 0x3A, 0x00}, true});
    check(
        *empty,
        {"READ TRACK INFORMATION without a disc", {0x52, 0x01, 0, 0, 0, 1, 0, 0, 36, 0}, {}, {0x02, 0x3A, 0x00}, true});
    // Speed and mode pages belong to the drive and not to the disc, so these two succeed where the
    // commands above answer 02h/3Ah, medium not present.
    check(*empty, {"SET CD SPEED without a disc", {0xBB, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, {}});
    check(*empty, {"MODE SELECT without a disc", SELECT10, join(HEADER_OUT10, RECOVERY_TB_DCR), {}});
}

}  // namespace
}  // namespace vdrive_test
