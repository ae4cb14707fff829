/*
 * Runs the whole probe program against a simulated drive and checks its text, exit status,
 * commands and pauses. drive builds a responder that remembers the last seek, scripted::reset
 * installs it with an empty log, and runWith then runs the program, in that order. The exit status
 * of a completed walk is the address after the last one, which several tests rely on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "scripted_manager.h"
#include "trackprobe/trackprobe.h"

namespace {

using scripted::Answer;
using scripted::bytes;
using scripted::Command;

constexpr std::uint8_t SEEK_10 = 0x2B;
constexpr std::uint8_t READ_SUB_CHANNEL = 0x42;

// Joins bytes 2 to 5, highest first. The top byte is made unsigned before the shift, since 0xFF <<
// 24 does not fit an int; FF FF FF 6A comes out as -150.
int seekTarget(const Command& command) {
    return static_cast<int>(static_cast<std::uint32_t>(command.cdb[2]) << 24 | command.cdb[3] << 16 |
                            command.cdb[4] << 8 | command.cdb[5]);
}

// Answers the current position with the LBA of the last seek in bytes 8 to 11.
scripted::Responder drive(bool seeksFail = false, bool readsFail = false) {
    // Shared, because std::function may copy the lambda and the copies must see one head; the
    // pointer also lets the const lambda change it.
    auto head = std::make_shared<int>(0);
    return [=](const Command& command) {
        if (command.cdb[0] == SEEK_10) {
            *head = seekTarget(command);
            if (!seeksFail) return Answer{};
            Answer refused{0x04, {}, {}};
            // Sense key 5 (illegal request) in byte 2 and code 0x21 (address out of range) in byte
            // 12.
            refused.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x21, 0};
            return refused;
        }
        // Commands other than the two known ones fail as well, with zero sense.
        if (command.cdb[0] != READ_SUB_CHANNEL || readsFail) return Answer{0x04, {}, {}};
        // Bytes 2 and 3 hold the length after the 4-byte header: 0x0C = 12, so 16 bytes in all.
        auto position = bytes({0, 0x15, 0, 0x0C, 0x01, 0x14, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
        position[11] = static_cast<std::uint8_t>(*head);
        return Answer{0x01, position, {}};
    };
}

scripted::Outcome runWith(std::vector<std::string> arguments) {
    return scripted::runProgram(trackprobe::run, std::move(arguments));
}

const std::string BANNER = "seek CD-ROM & read Q-subcode by Zorv\n";

class TrackProbe : public testing::Test {
protected:
    // Virtual time puts the program's one-second pauses into pauseLog, where the tests count them.
    void SetUp() override { platform::useVirtualTime(); }
    void TearDown() override { platform::useRealTime(); }
};

TEST_F(TrackProbe, SingleAddress) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "16"});
    EXPECT_EQ(run.out, "LBA - 0010:00 15 00 0C 01 14 01 01 00 00 00 10 00 00 00 00 \n");
    EXPECT_EQ(run.err, BANNER);
    // The address after the last one: 16 + 1.
    EXPECT_EQ(run.status, 17);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>{"sleep 1000"});
}

TEST_F(TrackProbe, CommandBlocks) {
    scripted::reset(drive());
    runWith({"trackprobe", "1.0", "-150"});
    const auto seeks = scripted::commandsWith(SEEK_10);
    ASSERT_EQ(seeks.size(), 1u);
    // -150 is 0xFFFFFF6A in two's complement, highest byte first in bytes 2 to 5.
    EXPECT_EQ(seeks[0].cdb, bytes({0x2B, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seeks[0].dataLength, 10240u);
    const auto reads = scripted::commandsWith(READ_SUB_CHANNEL);
    ASSERT_EQ(reads.size(), 1u);
    // Bytes 7 and 8 are the allocation length, 0x2800 = 10240, which must agree with the buffer
    // length below.
    EXPECT_EQ(reads[0].cdb, bytes({0x42, 0, 0x40, 0x01, 0, 0, 0, 0x28, 0, 0, 0, 0}));
    EXPECT_EQ(reads[0].dataLength, 10240u);
    // SRB_DIR_IN (0x08) together with SRB_EVENT_NOTIFY (0x40).
    EXPECT_EQ(reads[0].flags, 0x48);
}

TEST_F(TrackProbe, NegativeAddressShowsEightDigits) {
    scripted::reset(drive());
    // 15 characters: 6 for the label, 8 digits and the colon.
    EXPECT_EQ(runWith({"trackprobe", "1.0", "-150"}).out.substr(0, 15), "LBA - FFFFFF6A:");
}

TEST_F(TrackProbe, TwentySixAddressesWithoutPercentage) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "0", "25"});
    // A span of 25 - 0 stays silent; the next test's 26 is the first to show progress.
    EXPECT_EQ(run.err, BANNER);
    EXPECT_EQ(run.status, 26);
    EXPECT_EQ(platform::pauseLog().size(), 26u);
}

TEST_F(TrackProbe, TwentySevenAddressesShowPercentage) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "0", "26"});
    std::string expected = BANNER;
    // Integer division as in the program: i = 1 gives 3, 13 gives 50 and 26 gives 100.
    for (int i = 0; i <= 26; ++i) expected += "\rdo " + std::to_string(i * 100 / 26) + "%\r";
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.status, 27);
    EXPECT_EQ(platform::pauseLog(), std::vector<std::string>(27, "sleep 1000"));
}

TEST_F(TrackProbe, LastBelowFirstPrintsOnlyTheBanner) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "100", "50"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, BANNER);
    // No address was walked, so the status is still the first one.
    EXPECT_EQ(run.status, 100);
    // Only the reach check's INQUIRY went to the drive.
    ASSERT_EQ(scripted::commands().size(), 1u);
    EXPECT_EQ(scripted::commands()[0].cdb.at(0), 0x12);
}

TEST_F(TrackProbe, RefusedSeeksShowSenseAndGoOn) {
    scripted::reset(drive(true));
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "5", "6"});
    // 20 bytes are shown: the drive's 14, then six of the transport's 0x55 fill.
    const std::string sense = "SENSE:70 00 05 00 00 00 00 0A 00 00 00 00 21 00 55 55 55 55 55 55 \n";
    EXPECT_EQ(run.out, "LBA - 0005:" + sense + "LBA - 0006:" + sense);
    EXPECT_EQ(run.err, BANNER + "-ERR:error seek\n-ERR:error seek\n");
    EXPECT_EQ(run.status, 7);
    // A refused seek skips the read of its address, yet the walk goes on to 6 and ends with 7.
    EXPECT_TRUE(scripted::commandsWith(READ_SUB_CHANNEL).empty());
}

TEST_F(TrackProbe, FailedReadEndsTheWalk) {
    scripted::reset(drive(false, true));
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "5", "9"});
    // The label is written before the read, so it stands alone; addresses 6 to 9 are not tried.
    EXPECT_EQ(run.out, "LBA - 0005:");
    EXPECT_EQ(run.err, BANNER + "-ERR:error READ SUBCODE\n");
    EXPECT_EQ(run.status, -1);
}

TEST_F(TrackProbe, WidestRangeShowsItsPercentage) {
    // The range spans the whole 32-bit LBA space; the percentage is still right.
    scripted::reset(drive(false, true));
    // The span is 4294967295, too large for a 32-bit int. The failing read ends the walk after one
    // address and keeps the test short.
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "-2147483648", "2147483647"});
    EXPECT_EQ(run.err, BANNER + "\rdo 0%\r-ERR:error READ SUBCODE\n");
    EXPECT_EQ(run.out, "LBA - 80000000:");
}

TEST_F(TrackProbe, NumbersBeyond32BitsAreClamped) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0", "99999999999"});
    EXPECT_EQ(run.out.substr(0, 15), "LBA - 7FFFFFFF:");
    // The walk covers only 0x7FFFFFFF, and the address after it wraps to 0x80000000, the lowest
    // int.
    EXPECT_EQ(run.status, static_cast<int>(0x80000000u));
}

TEST_F(TrackProbe, UsageListsTheBus) {
    scripted::reset(drive());
    const scripted::Outcome run = runWith({"trackprobe", "1.0"});
    EXPECT_EQ(run.err, BANNER + "USAGE trackprobe.exe CD LBA [LBAmax]\n");
    EXPECT_EQ(run.status, 0);
    // The listing's INQUIRY commands are all that is sent.
    EXPECT_EQ(scripted::commandsWith(0x12).size(), scripted::commands().size());
    // Addresses without a device are in this count, as sendCommand logs them too.
    EXPECT_EQ(scripted::commands().size(), 128u);
}

}  // namespace
