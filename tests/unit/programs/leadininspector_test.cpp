/*
 * Runs leadininspector in this process against a scripted drive and checks the text it prints, its
 * status and the command blocks it sends. A test first hands scripted::reset a responder, then
 * calls runWith, then reads the commands back with scripted::commandsWith; the reset must come
 * first because that responder answers the program's commands. The last tests need no drive: they
 * give printTOC and printDiscInformation full 4096-byte areas whose length fields reach near or
 * past the end, or ask tocRowSize alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "leadininspector/leadininspector.h"
#include "scripted_manager.h"

namespace {

using scripted::Answer;
using scripted::bytes;
using scripted::Command;

constexpr std::uint8_t READ_TOC = 0x43;
constexpr std::uint8_t READ_DISC_INFORMATION = 0x51;

std::string hexRow(std::initializer_list<int> values) {
    std::string row;
    // Room for two digits, the space and the ending null, so values must lie in 0 to 255: 0x100
    // would be cut to "100" and lose its space.
    char group[4];
    for (int value : values) {
        std::snprintf(group, sizeof group, "%02X ", value);
        row += group;
    }
    return row;
}

scripted::Outcome runWith(std::vector<std::string> arguments) {
    return scripted::runProgram(leadininspector::run, std::move(arguments));
}

// A drive whose TOC answer and disc information are given.
scripted::Responder drive(std::vector<std::uint8_t> toc, std::vector<std::uint8_t> discInformation) {
    // The vectors are captured by value because the responder is called after the arguments are
    // gone. Status 0x01 is a completed command, 0x04 one that ended in error.
    return [toc, discInformation](const Command& command) {
        if (command.cdb[0] == READ_TOC) return Answer{0x01, toc, {}};
        if (command.cdb[0] == READ_DISC_INFORMATION) return Answer{0x01, discInformation, {}};
        return Answer{0x04, {}, {}};
    };
}

// The length field 0x0012 = 18 does not count its own two bytes: 2 bytes of first and last track
// plus two 8-byte descriptors, 20 bytes in all. The descriptors are track 1 at LBA 0 and the
// lead-out (0xAA) at 0x180 = 384.
const std::vector<std::uint8_t> ONE_TRACK_TOC = bytes(
    {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0xAA, 0x00, 0x00, 0x00,
     0x01, 0x80});
// Length 0: the heading is printed and no bytes follow it, which keeps the expected text of the
// TOC tests short.
const std::vector<std::uint8_t> EMPTY_DISC_INFORMATION = bytes({0x00, 0x00});

TEST(LeadInInspector, NoArgumentsPrintsBannerAndUsageOnly) {
    scripted::reset(drive({}, {}));
    const scripted::Outcome run = runWith({"leadininspector"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(scripted::commands().empty());
    EXPECT_EQ(run.err.rfind("RAW TOC READER for SCSI/IDE CD-ROM by Varnhold\n", 0), 0u);
    EXPECT_NE(run.err.find("   5  | CD-Text\n"), std::string::npos);
}

// One command-line flag and the two bytes of the READ TOC command block it must give.
struct FlagCase {
    const char* flag;  // null: absent
    std::uint8_t format;
    std::uint8_t trackOrSession;
};

// Lets googletest name the case by its flag; the null pointer needs its own text, as streaming a
// null char pointer is undefined.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << (c.flag != nullptr ? c.flag : "(none)"); }

class LeadInInspectorFlag : public testing::TestWithParam<FlagCase> {};

// The number's low byte goes to byte 2 and its next byte to byte 6: 258 = 0x0102 gives format 2,
// session 1, and -1 gives 0xFF in both. Text without a number counts as 0, leading blanks and a
// plus sign are accepted, and no flag means format 2.
TEST_P(LeadInInspectorFlag, SetsFormatAndSessionBytes) {
    const FlagCase& c = GetParam();
    scripted::reset(drive(ONE_TRACK_TOC, EMPTY_DISC_INFORMATION));
    std::vector<std::string> arguments{"leadininspector", "1.0"};
    if (c.flag != nullptr) arguments.push_back(c.flag);
    runWith(arguments);
    const auto toc = scripted::commandsWith(READ_TOC);
    ASSERT_EQ(toc.size(), 1u);
    // Bytes 7 and 8 hold the allocation length, 0x1000 = 4096, which must match the size of the
    // data area checked next.
    EXPECT_EQ(toc[0].cdb, bytes({0x43, 0, c.format, 0, 0, 0, c.trackOrSession, 0x10, 0, 0, 0, 0}));
    EXPECT_EQ(toc[0].dataLength, 4096u);
}

INSTANTIATE_TEST_SUITE_P(Flags, LeadInInspectorFlag,
                         testing::Values(FlagCase{nullptr, 2, 0}, FlagCase{"0", 0, 0}, FlagCase{"258", 2, 1},
                                         FlagCase{"-1", 0xFF, 0xFF}, FlagCase{"letters", 0, 0},
                                         FlagCase{" +5", 5, 0}));

TEST(LeadInInspector, DiscInformationCommandAndDump) {
    std::vector<std::uint8_t> info(34, 0);
    // 0x20 = 32 bytes follow the length field, so the dump runs from offset 2 to offset 33. The
    // marks at both ends show a dump that starts or stops one byte off.
    info[1] = 0x20;
    info[2] = 0x0E;
    info[33] = 0x7F;
    scripted::reset(drive(ONE_TRACK_TOC, info));
    const scripted::Outcome run = runWith({"leadininspector", "1.0", "0"});
    const auto disc = scripted::commandsWith(READ_DISC_INFORMATION);
    ASSERT_EQ(disc.size(), 1u);
    EXPECT_EQ(disc[0].cdb, bytes({0x51, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0}));
    EXPECT_EQ(disc[0].dataLength, 4096u);
    EXPECT_EQ(disc[0].flags, 0x48);  // data in, event notification
    std::string groups = "0E ";
    for (int i = 0; i < 30; ++i) groups += "00 ";
    groups += "7F ";
    EXPECT_EQ(run.out, "* * * TOC * * *\nlen = 12\n" + hexRow({0x00, 0x14, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}) +
                           "\n" + hexRow({0x00, 0x14, 0xAA, 0x00, 0x00, 0x00, 0x01, 0x80}) +
                           "\n\n* * * DISC INFO * * *\n" + groups);
    EXPECT_EQ(run.status, 0);
}

TEST(LeadInInspector, FullTOCHasLegendAndElevenByteRows) {
    // Length 0x0D = 13: the two session numbers and one 11-byte descriptor. Without a flag the
    // format is 2, which brings the legend and the 11-byte rows.
    std::vector<std::uint8_t> toc{0x00, 0x0D, 0x01, 0x01};
    for (int i = 0; i < 11; ++i) toc.push_back(static_cast<std::uint8_t>(i + 1));
    scripted::reset(drive(toc, EMPTY_DISC_INFORMATION));
    const scripted::Outcome run = runWith({"leadininspector", "1.0"});
    EXPECT_EQ(run.out,
              "* * * TOC * * *\n"
              "session number\n"
              " | ADR/control\n"
              " |  | TNO\n"
              " |  |  | point\n"
              " |  |  |  | AM:AS:AF\n"
              " |  |  |  |  |  |  | zero\n"
              " |  |  |  |  |  |  |  | PM:PS:PF\n"
              "len = D\n" +
                  hexRow({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) + "\n\n* * * DISC INFO * * *\n");
}

TEST(LeadInInspector, LastRowPrintedWholeWithZerosPastTheAnswer) {
    // L = 6 leaves one row begun at offset 4: printed whole, zeros behind.
    scripted::reset(drive(bytes({0x00, 0x06, 0x01, 0x01, 0xAB, 0xCD}), EMPTY_DISC_INFORMATION));
    const scripted::Outcome run = runWith({"leadininspector", "1.0", "0"});
    EXPECT_EQ(run.out, "* * * TOC * * *\nlen = 6\n" + hexRow({0xAB, 0xCD, 0, 0, 0, 0, 0, 0}) +
                           "\n\n* * * DISC INFO * * *\n");
}

// Rows begin at offset 4 and only while that offset is below the length, so length 4 prints none
// and the byte 0xAB stays unseen.
TEST(LeadInInspector, ShortLengthGivesNoRows) {
    scripted::reset(drive(bytes({0x00, 0x04, 0x01, 0x01, 0xAB}), EMPTY_DISC_INFORMATION));
    const scripted::Outcome run = runWith({"leadininspector", "1.0", "1"});
    EXPECT_EQ(run.out, "* * * TOC * * *\nlen = 4\n\n* * * DISC INFO * * *\n");
}

// The error text replaces the TOC heading and rows, and the status stays 1 although the second
// command succeeds.
TEST(LeadInInspector, FailingTOCStillAsksForDiscInformation) {
    scripted::reset([](const Command& command) {
        if (command.cdb[0] == READ_TOC) return Answer{0x04, {}, {}};
        return Answer{0x01, bytes({0x00, 0x02, 0x0E, 0x01}), {}};
    });
    const scripted::Outcome run = runWith({"leadininspector", "1.0"});
    EXPECT_EQ(run.out, "-ERR:....\a\n\n* * * DISC INFO * * *\n0E 01 ");
    EXPECT_EQ(run.status, 1);
}

TEST(LeadInInspector, FailingDiscInformationEndsAfterItsHeading) {
    scripted::reset([](const Command& command) {
        // Length 2 is a valid answer without rows, so the status 1 below comes from the second
        // command alone, which prints no error text here.
        if (command.cdb[0] == READ_TOC) return Answer{0x01, bytes({0x00, 0x02, 0x01, 0x01}), {}};
        return Answer{0x04, {}, {}};
    });
    const scripted::Outcome run = runWith({"leadininspector", "1.0", "0"});
    EXPECT_EQ(run.out, "* * * TOC * * *\nlen = 2\n\n* * * DISC INFO * * *\n");
    EXPECT_EQ(run.status, 1);
}

// The device is given as a text to search for, not as an address. The first command's search must
// leave its result for the second: a repeated search would send 18 INQUIRY commands instead of 9.
TEST(LeadInInspector, VendorTextRewrittenForTheSecondCommand) {
    scripted::reset(drive(ONE_TRACK_TOC, EMPTY_DISC_INFORMATION));
    runWith({"leadininspector", "TEAC", "0"});
    // One search (0.0 to 0.7, then 1.0) serves both commands.
    EXPECT_EQ(scripted::commandsWith(0x12).size(), 9u);
    EXPECT_EQ(scripted::commandsWith(READ_DISC_INFORMATION).size(), 1u);
}

// Length fields that claim more than the 4096-byte area: the dump stops at
// the area's end, whole rows only, and says so.
TEST(LeadInInspector, TOCLengthPastTheBufferStopsAtItsEnd) {
    std::vector<std::uint8_t> toc(4096, 0x11);
    toc[0] = 0xFF;
    toc[1] = 0xFF;
    const std::string out = [&] {
        scripted::Capture capture;
        // Format 5 has rows of 18 bytes; the row after the last whole one would begin at 4090 and
        // end at 4108, past 4096.
        leadininspector::printTOC(toc.data(), 5, capture.file());
        return capture.text();
    }();
    // Rows of 18 from offset 4: the last whole one begins at 4 + 226 * 18 = 4072.
    std::string row;
    for (int i = 0; i < 18; ++i) row += "11 ";
    std::string expected = "len = FFFF\n";
    for (int i = 0; i < 227; ++i) expected += row + "\n";
    EXPECT_EQ(out, expected + leadininspector::CUT_NOTE);
}

TEST(LeadInInspector, RowThatWouldCrossTheBufferEndIsNotPrinted) {
    // L within the area, but the last row of 24 would run past its end.
    std::vector<std::uint8_t> toc(4096, 0);
    // The row at 4060 ends at 4084. That is still below 4090, so another row is due, but it would
    // end at 4108 and the note is printed in its place.
    toc[0] = 0x0F;
    toc[1] = 0xFA;  // 4090
    scripted::Capture capture;
    leadininspector::printTOC(toc.data(), 4, capture.file());
    const std::string out = capture.text();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 170 + 1);  // len, rows from 4 to 4060, note
    EXPECT_NE(out.find(leadininspector::CUT_NOTE), std::string::npos);
}

TEST(LeadInInspector, DiscInformationLengthPastTheBufferIsClamped) {
    std::vector<std::uint8_t> info(4096, 0x22);
    info[0] = 0xFF;
    info[1] = 0xFF;
    scripted::Capture capture;
    leadininspector::printDiscInformation(info.data(), capture.file());
    std::string expected;
    // Of the 65535 bytes claimed, the 4094 from offset 2 to the area's end are printed. The note
    // starts on a new line, while an uncut dump ends without one.
    for (int i = 2; i < 4096; ++i) expected += "22 ";
    EXPECT_EQ(capture.text(), expected + "\n" + leadininspector::CUT_NOTE);
}

TEST(LeadInInspector, RowSizes) {
    // Formats without a row size of their own fall back to 8, and 258 must give the 11 of its low
    // byte 2, since that is the format sent to the drive.
    const std::pair<int, int> sizes[] = {{0, 8},  {1, 8},   {2, 11},  {3, 11}, {4, 24},
                                         {5, 18}, {6, 8},   {255, 8}, {258, 11}, {-1, 8}};
    for (auto [format, size] : sizes) EXPECT_EQ(leadininspector::tocRowSize(format), size) << format;
}

}  // namespace
