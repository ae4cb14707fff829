/*
 * Runs the bar code probe against scripted drive answers and checks its printed report, its exit
 * status and the command blocks it sends. A Drive holds the raw answers, serve() turns it into a
 * responder that picks one by opcode, and scripted::reset() puts that responder in place, so it
 * has to come before the run. Afterwards the outcome holds the output, and
 * scripted::commandsWith() gives the commands the run sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcodeprobe/barcodeprobe.h"
#include "scripted_manager.h"

namespace {

using scripted::Answer;
using scripted::bytes;
using scripted::Command;

constexpr std::uint8_t MODE_SENSE_10 = 0x5A;
constexpr std::uint8_t READ_DISC_INFORMATION = 0x51;
constexpr std::uint8_t READ_SUB_CHANNEL = 0x42;

// The drive's three answers; a status other than 1 fails the command.
struct Drive {
    std::vector<std::uint8_t> modeSense;
    std::vector<std::uint8_t> discInformation;
    std::vector<std::uint8_t> subChannel;
    // The cases below fill Drive by position, so these two stay last: a case that names neither
    // gets 0x01 for both, and one that fails only the sub-channel has to give 0x01 here first.
    std::uint8_t discInformationStatus = 0x01;
    std::uint8_t subChannelStatus = 0x01;
};

// The page starts at byte 8, behind the eight-byte MODE SENSE(10) header, so its byte 5 lands at
// answer[13]. The default length 0x1C is 28: the 30 bytes of the answer less the two of the length
// field itself.
std::vector<std::uint8_t> modeSense(int pageByte5, int length = 0x1C, int pageCode = 0x2A) {
    std::vector<std::uint8_t> answer(30, 0);
    answer[0] = static_cast<std::uint8_t>(length >> 8);
    answer[1] = static_cast<std::uint8_t>(length);
    answer[8] = static_cast<std::uint8_t>(pageCode);
    answer[9] = 0x14;
    answer[13] = static_cast<std::uint8_t>(pageByte5);
    return answer;
}

// A length of 32 covers the whole answer (34 less the two length bytes) and so the bar code, B0 to
// B7 in bytes 24 to 31. The buffer stays 34 bytes whatever length is given, so a test can claim 31
// and still have all bytes there.
std::vector<std::uint8_t> discInformation(int length) {
    std::vector<std::uint8_t> answer(34, 0);
    answer[1] = static_cast<std::uint8_t>(length);
    for (int i = 0; i < 8; ++i) answer[24 + i] = static_cast<std::uint8_t>(0xB0 + i);
    return answer;
}

// A length of 20 is the 24 bytes less the four-byte header. Bit 7 of byte 8 marks the number as
// valid, and its 13 digits follow from byte 9: i % 9 makes them 1 to 9 and then 1 to 4, as MCN
// below prints them.
std::vector<std::uint8_t> catalogNumber(int length, bool valid) {
    std::vector<std::uint8_t> answer(24, 0);
    answer[3] = static_cast<std::uint8_t>(length);
    answer[4] = 0x02;
    answer[8] = valid ? 0x80 : 0x00;
    for (int i = 0; i < 13; ++i) answer[9 + i] = static_cast<std::uint8_t>('1' + i % 9);
    return answer;
}

scripted::Responder serve(const Drive& drive) {
    // The drive is captured by value because callers pass temporaries, which are gone before the
    // program runs and asks for an answer.
    return [drive](const Command& command) {
        switch (command.cdb[0]) {
            case MODE_SENSE_10: return Answer{0x01, drive.modeSense, {}};
            case READ_DISC_INFORMATION: return Answer{drive.discInformationStatus, drive.discInformation, {}};
            case READ_SUB_CHANNEL: return Answer{drive.subChannelStatus, drive.subChannel, {}};
            default: return Answer{0x04, {}, {}};
        }
    };
}

scripted::Outcome runWith(std::vector<std::string> arguments) {
    return scripted::runProgram(barcodeprobe::run, std::move(arguments));
}

// These lines are compared byte for byte, so their spelling and double spaces count. A YES line
// ends in one newline, a NO line in two.
const std::string BAR_YES = "Read Native  Bar Code Capable: YES, you have a good cd-rom\n";
const std::string BAR_NO = "Read Native  Bar Code Capable: NO,  facked off your cd-rom\n\n";
const std::string UPC_YES = "Read UPC/MCN Bar Code Capable: YES, you have a good cd-rom\n";
const std::string UPC_NO = "Read UPC/MCN Bar Code Capable: NO,  facked off your cd-rom\n\n";
const std::string BAR_CODE = "Native  Bar Code: B0 B1 B2 B3 B4 B5 B6 B7 \n";
const std::string MCN = "UPC/MCN Bar Code: 31 32 33 34 35 36 37 38 39 31 32 33 34 \n";
// 30 is the character '0' in hex: what is printed when the read failed and the code buffer still
// holds its first filling.
const std::string MCN_ZEROS = "UPC/MCN Bar Code: 30 30 30 30 30 30 30 30 30 30 30 30 30 \n";

struct ReportCase {
    const char* name;
    Drive drive;
    std::string out;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of a dump of its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class BarCodeReport : public testing::TestWithParam<ReportCase> {};

TEST_P(BarCodeReport, PrintsTheReport) {
    const ReportCase& c = GetParam();
    scripted::reset(serve(c.drive));
    const scripted::Outcome run = runWith({"barcodeprobe", "1.0"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    // The banner goes to the error stream in every case, also in those that end with -1; the -ERR
    // lines are part of the standard output.
    EXPECT_EQ(run.err, "BAR CODE READER by Varnhold (support@localhost) for Tresk\n");
}

// Page byte 5 decides which codes are read: 0x80 the bar code, 0x40 the UPC/MCN, 0xC0 both. A code
// that cannot be read still ends with status 0, printed as dashes when the disc information is
// short or the number is not valid, and as 30s when the command fails or the catalog answer is
// short. Only a capability query that fails gives -1. The last argument names each test, and
// GoogleTest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarCodeReport,
    testing::Values(
        ReportCase{"BothCodes", {modeSense(0xC0), discInformation(32), catalogNumber(20, true)},
                   BAR_YES + BAR_CODE + UPC_YES + MCN, 0},
        ReportCase{"NoCapability", {modeSense(0x00), {}, {}}, BAR_NO + UPC_NO, 0},
        ReportCase{"BarCodeOnly", {modeSense(0x80), discInformation(0x20), {}}, BAR_YES + BAR_CODE + UPC_NO, 0},
        ReportCase{"ShortDiscInformation", {modeSense(0x80), discInformation(31), {}},
                   BAR_YES + "Native  Bar Code: - - - - - - - -\n" + UPC_NO, 0},
        ReportCase{"DiscInformationFails", {modeSense(0x80), {}, {}, 0x04},
                   BAR_YES + "-ERR: DISK INFO\a\nNative  Bar Code: 30 30 30 30 30 30 30 30 \n" + UPC_NO, 0},
        ReportCase{"CatalogNumberNotValid", {modeSense(0x40), {}, catalogNumber(20, false)},
                   BAR_NO + UPC_YES + "UPC/MCN Bar Code: - - - - - - - - - - - - -\n", 0},
        ReportCase{"ShortCatalogNumberAnswer", {modeSense(0xC0), discInformation(32), catalogNumber(19, true)},
                   BAR_YES + BAR_CODE + UPC_YES + "-ERR: non-standart Bar-Code or ISRC\a\n" + MCN_ZEROS, 0},
        ReportCase{"SubChannelFails", {modeSense(0x40), {}, {}, 0x01, 0x04},
                   BAR_NO + UPC_YES + "-ERR: SENS SCSI CMD\n" + MCN_ZEROS, 0},
        ReportCase{"ModeDataLength15", {modeSense(0xC0, 15), {}, {}},
                   "-ERR: non-STANDART SENSE INFO\a\n-ERR: isReadBarCodeCapable\a\n", -1},
        ReportCase{"PageByteAAh", {modeSense(0xC0, 0x1C, 0xAA), {}, {}},
                   "-ERR: CD-ROM DEVICE MODE SENSE ERROR\a\n-ERR: isReadBarCodeCapable\a\n", -1}),
    [](const testing::TestParamInfo<ReportCase>& param) { return std::string(param.param.name); });

TEST(BarCodeProbe, ModeSenseFailureEndsTheRun) {
    scripted::reset([](const Command&) { return Answer{0x04, {}, {}}; });
    const scripted::Outcome run = runWith({"barcodeprobe", "1.0"});
    EXPECT_EQ(run.out, "-ERR: MODE SENSE\a\n-ERR: isReadBarCodeCapable\a\n");
    EXPECT_EQ(run.status, -1);
}

TEST(BarCodeProbe, SecondCapabilityQueryFailing) {
    int modeSenses = 0;
    scripted::reset([&modeSenses](const Command& command) {
        // Only the second MODE SENSE fails, which is the UPC/MCN query; the first one's NO line is
        // already printed by then and has to stay in the output.
        if (command.cdb[0] == MODE_SENSE_10 && ++modeSenses == 2) return Answer{0x04, {}, {}};
        return Answer{0x01, modeSense(0x00), {}};
    });
    const scripted::Outcome run = runWith({"barcodeprobe", "1.0"});
    EXPECT_EQ(run.out, BAR_NO + "-ERR: MODE SENSE\a\n-ERR: isReadUPCCodeCapable\a\n");
    EXPECT_EQ(run.status, -1);
}

TEST(BarCodeProbe, CommandBlocks) {
    scripted::reset(serve({modeSense(0xC0), discInformation(32), catalogNumber(20, true)}));
    runWith({"barcodeprobe", "1.0"});
    const auto modeSenses = scripted::commandsWith(MODE_SENSE_10);
    // Each capability is asked for with its own MODE SENSE, hence two.
    ASSERT_EQ(modeSenses.size(), 2u);
    // Bytes 7 and 8 are the allocation length, high byte first: 0x10 0x00 is 4096.
    EXPECT_EQ(modeSenses[0].cdb, bytes({0x5A, 0, 0x2A, 0, 0, 0, 0, 0x10, 0, 0, 0, 0}));
    const auto disc = scripted::commandsWith(READ_DISC_INFORMATION);
    ASSERT_EQ(disc.size(), 1u);
    EXPECT_EQ(disc[0].cdb, bytes({0x51, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0}));
    const auto sub = scripted::commandsWith(READ_SUB_CHANNEL);
    ASSERT_EQ(sub.size(), 1u);
    // Allocation length 256, while the transfer length stays 4096.
    EXPECT_EQ(sub[0].cdb, bytes({0x42, 0, 0x40, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0}));
    for (const Command& command : scripted::commands()) {
        if (command.cdb[0] == 0x12) continue;
        EXPECT_EQ(command.dataLength, 4096u);
        EXPECT_EQ(command.flags, 0x48);
    }
}

// With both capability bits set all four queries run: two capability checks and two code reads.
TEST(BarCodeProbe, WithoutArgumentEveryQuerySearchesForTEAC) {
    scripted::reset(serve({modeSense(0xC0), discInformation(32), catalogNumber(20, true)}));
    const scripted::Outcome run = runWith({"barcodeprobe"});
    EXPECT_EQ(run.out, BAR_YES + BAR_CODE + UPC_YES + MCN);
    // Four queries, each searching 0.0 to 0.7 and finding the drive at 1.0.
    EXPECT_EQ(scripted::commandsWith(0x12).size(), 4u * 9u);
}

TEST(BarCodeProbe, GivenVendorTextIsSearchedOnce) {
    scripted::reset(serve({modeSense(0xC0), discInformation(32), catalogNumber(20, true)}));
    runWith({"barcodeprobe", "TEAC"});
    // One search makes nine INQUIRYs, eight at 0.0 to 0.7 and the one that matches at 1.0; its
    // result serves all the later queries.
    EXPECT_EQ(scripted::commandsWith(0x12).size(), 9u);
}

TEST(BarCodeProbe, ReadersWriteOnlyOnSuccess) {
    // Both answers arrive but give no code: the disc information is one byte short of 32, and the
    // catalog number lacks its valid bit.
    scripted::reset(serve({modeSense(0), discInformation(31), catalogNumber(20, false)}));
    char device[] = "1.0";
    std::uint8_t code[13];
    std::fill(std::begin(code), std::end(code), std::uint8_t{'0'});
    scripted::Capture out;
    // Here 0 means that no code was read, without a message; the buffer keeps the '0' characters
    // the caller put there.
    EXPECT_EQ(barcodeprobe::readBarCode(device, code, out.file()), 0);
    EXPECT_EQ(barcodeprobe::readUPCCode(device, code, out.file()), 0);
    EXPECT_TRUE(std::all_of(std::begin(code), std::end(code), [](std::uint8_t b) { return b == '0'; }));
    EXPECT_EQ(out.text(), "");
}

}  // namespace
