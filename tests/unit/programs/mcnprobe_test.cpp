/*
 * Checks mcnprobe's output, status and command block against a scripted drive that gives one fixed
 * answer. catalogAnswer builds that answer, runOn plays it and captures the text, and dumpOf gives
 * the hex dump expected after the catalog number line. The last test calls readMCN directly to
 * look at the receive area itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mcnprobe/mcnprobe.h"
#include "scripted_manager.h"

namespace {

using scripted::Answer;
using scripted::bytes;
using scripted::Command;

// A catalog number answer of 24 bytes, as a drive gives it.
std::vector<std::uint8_t> catalogAnswer(int length, int format, bool valid) {
    // A 4-byte header, whose byte 3 is the low byte of the data length, and 20 bytes of data. The
    // top bit of byte 8 marks the number as valid; its 13 digits, 0 to 9 then 0 to 2, fill bytes 9
    // to 21.
    std::vector<std::uint8_t> answer(24, 0);
    answer[3] = static_cast<std::uint8_t>(length);
    answer[4] = static_cast<std::uint8_t>(format);
    answer[8] = valid ? 0x80 : 0x00;
    for (int i = 0; i < 13; ++i) answer[9 + i] = static_cast<std::uint8_t>('0' + i % 10);
    return answer;
}

// Bytes 0 to 99 of an answer held in a cleared 4096-byte area.
std::string dumpOf(const std::vector<std::uint8_t>& answer) {
    std::string dump;
    char group[5];
    // Places past the answer count as 00h, so a 24-byte answer is followed by zeros up to
    // DUMP_SIZE.
    for (std::size_t i = 0; i < mcnprobe::DUMP_SIZE; ++i) {
        std::snprintf(group, sizeof group, "%02Xh", i < answer.size() ? answer[i] : 0);
        dump += group;
        dump += ' ';
    }
    return dump;
}

struct Outcome {
    std::string out;
    int status;
};

Outcome runOn(Answer answer) {
    scripted::reset([answer](const Command&) { return answer; });
    scripted::Capture out;
    const int status = mcnprobe::run(out.file());
    return {out.text(), status};
}

const std::string MCN_LINE =
    "Media Catalog Number (MCN):30h 31h 32h 33h 34h 35h 36h 37h 38h 39h 30h 31h 32h \n";

TEST(McnProbe, ValidCatalogNumberOfLength20) {
    const auto answer = catalogAnswer(20, 2, true);
    const Outcome run = runOn({0x01, answer, {}});
    EXPECT_EQ(run.out, MCN_LINE + dumpOf(answer));
    EXPECT_EQ(run.status, 0);
}

// The digits are still in the answer: the valid bit alone decides between them and NONE, and the
// dump shows them either way.
TEST(McnProbe, CatalogNumberNotValid) {
    const auto answer = catalogAnswer(20, 2, false);
    const Outcome run = runOn({0x01, answer, {}});
    EXPECT_EQ(run.out, "Media Catalog Number (MCN):NONE\n" + dumpOf(answer));
}

TEST(McnProbe, OtherFormatCodeGivesTheDumpAlone) {
    const auto answer = catalogAnswer(20, 3, true);
    EXPECT_EQ(runOn({0x01, answer, {}}).out, dumpOf(answer));
}

// 19 is the largest length refused; the error then stands alone, without a dump.
TEST(McnProbe, LengthBelow20) {
    const Outcome run = runOn({0x01, catalogAnswer(19, 2, true), {}});
    EXPECT_EQ(run.out, "-ERR: non-standart Bar-Code or ISRC\a\n");
    EXPECT_EQ(run.status, -1);
}

TEST(McnProbe, CommandFails) {
    const Outcome run = runOn({0x04, {}, {}});
    EXPECT_EQ(run.out, "-ERR: SENS SCSI CMD\n");
    EXPECT_EQ(run.status, -1);
}

TEST(McnProbe, CommandBlockAndDrive) {
    runOn({0x01, catalogAnswer(20, 2, true), {}});
    const auto reads = scripted::commandsWith(0x42);
    ASSERT_EQ(reads.size(), 1u);
    // Bytes 7 and 8 ask for 0x0100 = 256 bytes, fewer than the 4096-byte area offered.
    EXPECT_EQ(reads[0].cdb, bytes({0x42, 0, 0x40, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(reads[0].dataLength, 4096u);
    EXPECT_EQ(reads[0].flags, 0x48);
    EXPECT_EQ(reads[0].adapter, 1);  // found by the text TEAC
}

TEST(McnProbe, ReceiveAreaClearedBeforeTheCommand) {
    std::uint8_t area[mcnprobe::RECEIVE_SIZE];
    // The answer fills just four bytes, so any 0xEE left behind them would show that the area was
    // not cleared.
    std::fill(std::begin(area), std::end(area), std::uint8_t{0xEE});
    scripted::reset([](const Command&) { return Answer{0x01, bytes({0, 0, 0, 20}), {}}; });
    char device[] = "1.0";
    EXPECT_EQ(mcnprobe::readMCN(device, area), 1);
    EXPECT_TRUE(std::all_of(area + 4, std::end(area), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
