// drivetwin's pieces: the answer lengths it keeps, the sub-channel's
// de-interleaving, the disc layout from the table of contents, the CDB
// selectors it writes and the capture state it resumes from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "drivetwin/capture.h"
#include "drivetwin/exchange.h"
#include "drivetwin/layout.h"
#include "drivetwin/writers.h"
#include "temp_folder.h"

namespace drivetwin {
namespace {

struct LengthCase {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> head;  // the answer's first bytes
    std::size_t received;
    std::size_t expected;
};

// Each length field leaves out itself and what stands before it, so the sum differs by command:
// INQUIRY 0x1F + 5 = 36, a VPD page 8 + 4 = 12, MODE SENSE(6) 0x19 + 1 = 26, MODE SENSE(10) 0x1C +
// 2 = 30, GET CONFIGURATION 0x100 + 4 = 260. READ CAPACITY has no such field and keeps the 8 bytes
// received, and 0xFFFF + 2 is held to the 4096 that came.
TEST(DrivetwinAnswerLength, ComesFromTheAnswersOwnLengthField) {
    const LengthCase cases[] = {
        {{0x12, 0x00, 0x00, 0x00, 0xFF, 0x00}, {0x05, 0x80, 0x00, 0x32, 0x1F}, 255, 36},      // standard INQUIRY
        {{0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, {0x05, 0x80, 0x00, 0x08}, 255, 12},            // VPD page
        {{0x1A, 0x00, 0x2A, 0x00, 0xFF, 0x00}, {0x19, 0x03, 0x00, 0x00}, 255, 26},            // MODE SENSE(6)
        {{0x5A, 0x00, 0x2A}, {0x00, 0x1C, 0x03, 0x00}, 65534, 30},                            // MODE SENSE(10)
        {{0x43, 0x00, 0x02}, {0x00, 0x2E, 0x01, 0x01}, 65534, 48},                            // full TOC
        {{0x46, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x00}, 65534, 260},                           // GET CONFIGURATION
        {{0x42, 0x00, 0x40, 0x02}, {0x00, 0x15, 0x00, 0x14}, 65534, 24},                      // READ SUB-CHANNEL
        {{0x25}, {0x00, 0x00, 0x02, 0x3E}, 8, 8},                                              // READ CAPACITY
        {{0x43, 0x00, 0x00}, {0xFF, 0xFF, 0x01, 0x01}, 4096, 4096},                           // a length past what came
        {{0x51}, {0x00}, 1, 1},                                                                // shorter than a header
    };
    for (const LengthCase& c : cases) {
        std::vector<std::uint8_t> data(c.head);
        // At least four bytes are allotted even when one was received; the call still gets the
        // true count, so the one-byte answer has to come back as 1.
        data.resize(std::max<std::size_t>(c.received, 4), 0);
        EXPECT_EQ(answerLength(c.cdb, data.data(), c.received), c.expected) << "opcode " << int(c.cdb[0]);
    }
}

// Each raw byte carries one bit of each of the eight channels, P in bit 7 down to W in bit 0.
// Gathered, a channel fills 96 / 8 = 12 bytes: P starts at out[0], Q at 12, R at 24 and W at 84.
TEST(DrivetwinSubchannel, DeinterleavesEachChannelIntoTwelveBytes) {
    std::uint8_t raw[SUBCHANNEL] = {};
    for (std::uint8_t& b : raw) b = 0x80;  // P set throughout
    raw[0] |= 0x40;                         // Q's first bit
    raw[95] |= 0x01;                        // W's last bit
    raw[9] |= 0x20;                         // R's bit 9: byte 1, bit 6
    std::uint8_t out[SUBCHANNEL];
    deinterleave(raw, out);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0xFF) << i;
    EXPECT_EQ(out[12], 0x80);
    // Raw byte 9 is bit 9 of its channel: 9 / 8 gives byte 1, and 9 % 8 = 1 counts from the top
    // bit, so 0x40.
    EXPECT_EQ(out[24 + 1], 0x40);
    EXPECT_EQ(out[84 + 11], 0x01);
    // Three bits were set outside P, so a total of three shows that none went astray into another
    // channel.
    int ones = 0;
    for (int i = 12; i < 96; ++i) ones += __builtin_popcount(out[i]);
    EXPECT_EQ(ones, 3);
}

Exchange answered(std::vector<std::uint8_t> cdb, std::vector<std::uint8_t> data) {
    Exchange e;
    e.cdb = std::move(cdb);
    e.status = 1;
    e.data = std::move(data);
    return e;
}

// READ TOC format 2, MSF: two sessions, track 1 data to 00:10:00, track 2
// audio from 01:10:00 (LBA 5100) to the lead-out at 01:20:00 (LBA 5850).
std::vector<std::uint8_t> twoSessionToc() {
    // Each row is one 11-byte descriptor: session, ADR and control, a zero, the point, and in the
    // last three bytes its minute, second and frame. Points A0 and A1 give the first and last
    // track there, and A2 the start of the lead-out.
    const std::uint8_t d[][11] = {
        {1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0x20, 0}, {1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0},
        {1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 10, 0},   {1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0},
        {2, 0x10, 0, 0xA0, 0, 0, 0, 0, 2, 0x20, 0}, {2, 0x10, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0},
        {2, 0x10, 0, 0xA2, 0, 0, 0, 0, 1, 20, 0},   {2, 0x10, 0, 0x02, 0, 0, 0, 0, 1, 10, 0},
    };
    // The length is 2 + 8 * 11 = 90: the two session numbers and eight descriptors, without the
    // length field.
    std::vector<std::uint8_t> out{0x00, 2 + 8 * 11, 1, 2};
    for (const auto& row : d) out.insert(out.end(), row, row + 11);
    return out;
}

// An address becomes an LBA as minutes * 4500 + seconds * 75 + frames - 150. The first lead-out at
// 00:10:00 is 750 - 150 = 600, where session 1 ends. Session 2 begins 150 sectors before its track
// at 5100, so it runs from 4950 to 5850 and adds 900 sectors.
TEST(DrivetwinLayout, SessionsComeFromTheFullTocAsTheDriveGaveIt) {
    const DiscLayout layout = layoutOf({answered({0x43, 0x02, 0x02, 0, 0, 0, 1, 0xFF, 0xFE, 0}, twoSessionToc())});
    ASSERT_TRUE(layout.tocFromDrive);
    EXPECT_EQ(layout.entries.size(), 8u);
    ASSERT_EQ(layout.sessions.size(), 2u);
    EXPECT_EQ(layout.sessions[0].first, 0);
    EXPECT_EQ(layout.sessions[0].end, 600);
    EXPECT_EQ(layout.sessions[1].first, 5100 - 150);
    EXPECT_EQ(layout.sessions[1].end, 5850);
    EXPECT_EQ(layout.sectorCount(), 600 + 900);
    // Records number the sectors of all sessions without a gap: LBA 599 is record 599, LBA 600
    // lies between the sessions and has none (-1), and LBA 4950 follows as record 600.
    EXPECT_EQ(layout.recordOf(599), 599);
    EXPECT_EQ(layout.recordOf(600), -1);
    EXPECT_EQ(layout.recordOf(4950), 600);
    EXPECT_EQ(layout.lbaOfRecord(600), 4950);
    EXPECT_EQ(layout.sectorsLeftInSession(5840), 10);
}

TEST(DrivetwinLayout, ADriveThatAnswersFormatZeroForEveryFormatGetsATocBuiltFromIt) {
    // Format 0, MSF: track 1 (ADR 1, control 4) at 00:02:00, lead-out at 00:07:08 (LBA 383).
    const std::vector<std::uint8_t> toc{0x00, 0x12, 1, 1, 0, 0x14, 1, 0, 0, 0, 2, 0, 0, 0x14, 0xAA, 0, 0, 0, 7, 8};
    // Both requests get the same bytes, though the first asks for format 2. After the four-byte
    // header they hold 16 bytes: two 8-byte descriptors of format 0, but no whole number of
    // 11-byte ones.
    const DiscLayout layout = layoutOf({answered({0x43, 0x02, 0x02, 0, 0, 0, 1, 0xFF, 0xFE, 0}, toc),
                                        answered({0x43, 0x02, 0x00, 0, 0, 0, 0, 0xFF, 0xFE, 0}, toc)});
    EXPECT_FALSE(layout.tocFromDrive);
    // One track gives four entries: points A0, A1 and A2 and the track itself, with A2 in third
    // place as in a full table.
    ASSERT_EQ(layout.entries.size(), 4u);
    const TocEntry a2{1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 7, 8};
    EXPECT_EQ(layout.entries[2], a2);
    ASSERT_EQ(layout.sessions.size(), 1u);
    // 7 * 75 + 8 = 533, less 150, is 383.
    EXPECT_EQ(layout.sessions[0].end, 383);
}

TEST(DrivetwinLayout, NoTableOfContentsGivesNoSessions) {
    Exchange refused;
    refused.cdb = {0x43, 0x02, 0x02};
    refused.status = -2;
    EXPECT_TRUE(layoutOf({refused}).sessions.empty());
}

TEST(DrivetwinSelector, TheAllocationLengthMatchesAnyValue) {
    // The two numbers are the offset and the width of the allocation length: 3 and 2 turn bytes 3
    // and 4 into dots, and -1 with 0 leaves every byte as it is.
    Exchange e = query({0x12, 0x01, 0x80, 0x00, 0x00, 0x00}, 3, 2);
    EXPECT_EQ(cdbSelector(e), "12 01 80 .. .. 00");
    e = query({0x1A, 0x00, 0x2A, 0x00, 0x00, 0x00}, 4, 1);
    EXPECT_EQ(cdbSelector(e), "1A 00 2A 00 .. 00");
    e = query({0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, 0);
    EXPECT_EQ(cdbSelector(e), "25 00 00 00 00 00 00 00 00 00");
}

// A sense as a drive file line gives it: key, ASC and ASCQ where the virtual
// drive makes that very sense (18 bytes, 70h, or F0h naming the sector; as
// far as a road that moved 14 bytes shows), else every byte as given.
TEST(DrivetwinSense, ShortWhereTheVirtualDriveMakesItElseWhole) {
    using Bytes = std::vector<std::uint8_t>;
    const Bytes made = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0, 0, 0};
    // F0h says that bytes 3 to 6 name a sector, here 0x14 = 20.
    const Bytes sector = {0xF0, 0, 0x03, 0, 0, 0, 0x14, 0x0A, 0, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0};
    const Bytes keySpecific = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0xC0, 0x00, 0x02};
    // Byte 7 counts the bytes after itself: 6 makes this sense whole at 8 + 6 = 14. The first one
    // cut to 14 bytes still says 0x0A, so 18, and that tells a cut sense from a short one.
    const Bytes uncut14 = {0x70, 0, 0x05, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0x24, 0x00};
    Bytes long22 = made;
    // 8 + 0x0E = 22 bytes, matching the four added next.
    long22[7] = 0x0E;
    long22.insert(long22.end(), {0xAA, 0xBB, 0xCC, 0xDD});
    struct Case {
        Bytes sense;
        bool infoValid;
        std::uint32_t info;
        std::string value;
    };
    // The sector sense takes the short form only if the caller's info is valid and equals its 20;
    // with 21, or with no valid info, all its bytes are written out.
    const Case cases[] = {
        {made, false, 0, "05 24 00"},
        {Bytes(made.begin(), made.begin() + 14), false, 0, "05 24 00"},  // the ASPI road's 14 bytes
        {sector, true, 20, "03 02 00"},
        {sector, true, 21, "F0 00 03 00 00 00 14 0A 00 00 00 00 02 00 00 00 00 00"},
        {sector, false, 0, "F0 00 03 00 00 00 14 0A 00 00 00 00 02 00 00 00 00 00"},
        {keySpecific, false, 0, "70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 C0 00 02"},
        {uncut14, false, 0, "70 00 05 00 00 00 00 06 00 00 00 00 24 00"},
        {long22, false, 0, "70 00 05 00 00 00 00 0E 00 00 00 00 24 00 00 00 00 00 AA BB CC DD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(senseValue(c.sense, c.infoValid, c.info), c.value) << c.value;
    // The twin's sense against the drive's: every byte and the length, or as
    // far as the road moved the drive's.
    EXPECT_TRUE(sameSense(made, made.data(), made.size()));
    // One byte fewer from the twin is a difference, even though all 17 agree.
    EXPECT_FALSE(sameSense(made, made.data(), 17));
    EXPECT_FALSE(sameSense(long22, made.data(), 18));
    EXPECT_FALSE(sameSense(uncut14, made.data(), 18));
    // The drive's 14 bytes are a cut sense, so only they are compared with the twin's 18; with 13
    // from the twin, the next check, one of them has no partner.
    EXPECT_TRUE(sameSense(Bytes(made.begin(), made.begin() + 14), made.data(), 18));
    EXPECT_FALSE(sameSense(Bytes(made.begin(), made.begin() + 14), made.data(), 13));
    EXPECT_FALSE(sameSense(keySpecific, made.data(), 18));
}

class DrivetwinState : public ::testing::Test {
protected:
    cdkit_test::TempFolder folder;
    std::string path() const { return folder.path() + "/twin.state"; }
    // Binary mode keeps the text as given, and each call replaces the whole file, so the cases of
    // one test do not add up.
    void write(const std::string& text) const { std::ofstream(path(), std::ios::binary) << text; }
};

// The failures cover a status without a sense and senses of 14, 18 and 252 bytes; 14 and 252 are
// the shortest and longest that the refusals below leave open. A C2 mark carries pointers and an
// unstable one a count, where 0 has to survive too.
TEST_F(DrivetwinState, ReadsBackWhatItWrote) {
    CaptureState state;
    state.next = 52;
    state.failures.push_back({20, -2, std::vector<std::uint8_t>(18, 0x11)});
    state.failures.push_back({21, 0, {}});
    state.failures.push_back({22, -2, std::vector<std::uint8_t>(14, 0x22)});  // as the ASPI road moves it
    state.failures.push_back({23, -2, std::vector<std::uint8_t>(252, 0x33)});
    std::vector<std::uint8_t> pointers(C2_POINTERS, 0);
    pointers[7] = 0x81;
    state.marks.push_back({SectorMark::Kind::c2, 30, 0, pointers});
    state.marks.push_back({SectorMark::Kind::unstable, 60, 3, {}});
    state.marks.push_back({SectorMark::Kind::unstable, 61, 0, {}});
    ASSERT_TRUE(writeState(path(), state, "AB"));
    CaptureState back;
    std::string error;
    // The text has to match what the state was written with, and 150 is the number of sectors that
    // bounds the positions read.
    ASSERT_TRUE(readState(path(), 150, "AB", back, error)) << error;
    EXPECT_EQ(back.next, 52);
    ASSERT_EQ(back.failures.size(), 4u);
    EXPECT_EQ(back.failures[0].sense, state.failures[0].sense);
    EXPECT_EQ(back.failures[1].lba, 21);
    EXPECT_TRUE(back.failures[1].sense.empty());
    EXPECT_EQ(back.failures[2].sense, state.failures[2].sense);
    EXPECT_EQ(back.failures[3].sense, state.failures[3].sense);
    ASSERT_EQ(back.marks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.marks[i].kind, state.marks[i].kind) << i;
        EXPECT_EQ(back.marks[i].lba, state.marks[i].lba) << i;
        EXPECT_EQ(back.marks[i].goodAfter, state.marks[i].goodAfter) << i;
        EXPECT_EQ(back.marks[i].pointers, state.marks[i].pointers) << i;
    }
}

TEST_F(DrivetwinState, RefusesWhatACaptureNeverWrites) {
    const std::pair<std::string, const char*> cases[] = {
        {"toc = AB\nnext = 151\n", ":2: not a line of a capture state"},  // past the disc
        {"toc = AB\nnext = -1\n", ":2: not a line of a capture state"},
        {"toc = AB\nfailed = 20 -2 0011\n", ":2: not a line of a capture state"},  // sense under 14 bytes
        {"toc = AB\nfailed = 20 -2 " + std::string(506, '0') + "\n", ":2: not a line of a capture state"},  // 253
        {"toc = AB\nfailed = 20 -2 " + std::string(37, '0') + "\n", ":2: not a line of a capture state"},
        {"toc = AB\nfailed = 20 x -\n", ":2: not a line of a capture state"},
        {"toc = AB\nfailed = 20 -2 - more\n", ":2: not a line of a capture state"},
        {"toc = AB\ncolour = blue\n", ":2: not a line of a capture state"},
        {"toc = AB\nc2 = 30 1\n", ":2: not a line of a capture state"},  // a C2 sector has its pointers
        {"toc = AB\nc2 = 30\n", ":2: not a line of a capture state"},
        {"toc = AB\nc2 = 30 -\n", ":2: not a line of a capture state"},
        {"toc = AB\nc2 = 30 " + std::string(586, '0') + "\n", ":2: not a line of a capture state"},
        {"toc = AB\nunstable = 60\n", ":2: not a line of a capture state"},
        {"toc = AB\nunstable = 60 -1\n", ":2: not a line of a capture state"},
        {"toc = AB\nc2 = -151 " + std::string(588, '0') + "\n", ":2: not a line of a capture state"},
        {"toc = CD\nnext = 0\n", ": the disc in the drive is not the one this capture began on"},
    };
    for (const auto& [text, message] : cases) {
        write(text);
        CaptureState state;
        std::string error;
        EXPECT_FALSE(readState(path(), 150, "AB", state, error)) << text;
        // The message begins with the path of the state file, so each expected text holds only
        // what follows it.
        EXPECT_EQ(error, path() + message) << text;
    }
}

}  // namespace
}  // namespace drivetwin
