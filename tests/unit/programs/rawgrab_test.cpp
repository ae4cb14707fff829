#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_seams.h"
#include "rawgrab/rawgrab.h"
#include "scripted_manager.h"

namespace {

using scripted::Answer;
using scripted::bytes;
using scripted::Command;

constexpr std::uint8_t TEST_UNIT_READY = 0x00;
constexpr std::uint8_t READ_CD_MSF = 0xB9;

int lbaOf(const Command& command) { return (command.cdb[3] * 60 + command.cdb[4]) * 75 + command.cdb[5] - 150; }

// A sector whose main channel begins with its LBA and whose subchannel is
// filled with its LBA's low byte.
std::vector<std::uint8_t> sector(int lba) {
    std::vector<std::uint8_t> data(rawgrab::READ_BUFFER_SIZE, 0);
    data[0] = static_cast<std::uint8_t>(lba);
    std::fill(data.begin() + rawgrab::MAIN_CHANNEL_SIZE, data.end(), static_cast<std::uint8_t>(lba));
    return data;
}

// Every sector reads but those in bad, which fail with a medium error.
scripted::Responder disc(std::vector<int> bad = {}) {
    return [bad](const Command& command) {
        if (command.cdb[0] != READ_CD_MSF) return Answer{};
        const int lba = lbaOf(command);
        if (std::find(bad.begin(), bad.end(), lba) != bad.end()) return Answer{0x04, {}, {}};
        return Answer{0x01, sector(lba), {}};
    };
}

scripted::Outcome runWith(std::vector<std::string> arguments) {
    return scripted::runProgram([](int argc, char** argv, std::FILE* out, std::FILE*) { return rawgrab::run(argc, argv, out); }, std::move(arguments));
}

class RawGrab : public testing::Test {
protected:
    void SetUp() override { platform::useVirtualTime(); }
    void TearDown() override { platform::useRealTime(); }
    scripted::TempFolder folder;
};

TEST_F(RawGrab, CommandBlockOfTheFirstAndLastSector) {
    scripted::reset(disc());
    runWith({"rawgrab", "1.0"});
    const auto reads = scripted::commandsWith(READ_CD_MSF);
    ASSERT_EQ(reads.size(), 150u);
    EXPECT_EQ(reads[0].cdb, bytes({0xB9, 0, 0, 0, 2, 0, 0, 2, 1, 0xF8, 0x01, 0}));
    EXPECT_EQ(reads[149].cdb, bytes({0xB9, 0, 0, 0, 3, 74, 0, 4, 0, 0xF8, 0x01, 0}));
    EXPECT_EQ(reads[0].dataLength, 2448u);
    EXPECT_EQ(reads[0].flags, 0x48);
    // Each read follows one TEST UNIT READY of a ready drive, without pauses.
    EXPECT_EQ(scripted::commandsWith(TEST_UNIT_READY).size(), 150u);
    EXPECT_TRUE(platform::pauseLog().empty());
}

TEST_F(RawGrab, WholeDiscFillsBothFiles) {
    scripted::reset(disc());
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.status, 150);
    EXPECT_EQ(scripted::readFile("sector.dat").size(), 352800u);
    EXPECT_EQ(scripted::readFile("sector.sub").size(), 14400u);
    const std::string first = "\rread 00:02:00/00:02:01 ok [ 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ]";
    EXPECT_EQ(run.out.substr(0, first.size()), first);
    const std::string last = "\rread 00:03:74/00:04:00 ok [ 95 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ]";
    EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
}

TEST_F(RawGrab, FailedSectorIsLeftOutOfBothFiles) {
    scripted::reset(disc({5}));
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.status, 150);
    const auto data = scripted::readFile("sector.dat");
    const auto sub = scripted::readFile("sector.sub");
    ASSERT_EQ(data.size(), 149u * 2352u);
    ASSERT_EQ(sub.size(), 149u * 96u);
    EXPECT_EQ(data[5 * 2352], 6);  // record 5 is LBA 6
    EXPECT_EQ(sub[5 * 96], 6);
    EXPECT_NE(run.out.find("\rread 00:02:05/00:02:06 error\n\t\t\t\t\t\rread 00:02:06/00:02:07 ok [ 06 "),
              std::string::npos);
    // Three attempts for the bad sector.
    const auto reads = scripted::commandsWith(READ_CD_MSF);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [](const Command& c) { return lbaOf(c) == 5; }), 3);
}

TEST_F(RawGrab, ReadinessWaitPausesAndRetries) {
    int notReady = 2;
    scripted::reset([&notReady](const Command& command) {
        if (command.cdb[0] == TEST_UNIT_READY && notReady > 0) {
            --notReady;
            return Answer{0x04, {}, {}};
        }
        return disc()(command);
    });
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.status, 150);
    EXPECT_EQ(platform::pauseLog(), (std::vector<std::string>{"sleep 600", "sleep 600"}));
}

TEST_F(RawGrab, DriveNeverReadySendsNoReads) {
    scripted::reset([](const Command&) { return Answer{0x04, {}, {}}; });
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.status, rawgrab::NOTHING_READ);  // never the status of a dump
    EXPECT_TRUE(scripted::commandsWith(READ_CD_MSF).empty());
    // Per sector: 3 attempts of 4 tries, each try followed by a 600 ms pause.
    EXPECT_EQ(platform::pauseLog().size(), 150u * 12u);
    EXPECT_TRUE(scripted::readFile("sector.dat").empty());
    EXPECT_TRUE(scripted::readFile("sector.sub").empty());
}

TEST_F(RawGrab, ShortAnswerLeavesNoStaleSubchannel) {
    // The drive sends the main channel alone: the subchannel record is zeros,
    // never the previous sector's.
    scripted::reset([](const Command& command) {
        if (command.cdb[0] != READ_CD_MSF) return Answer{};
        auto data = sector(lbaOf(command) + 1);
        if (lbaOf(command) == 1) data.resize(rawgrab::MAIN_CHANNEL_SIZE);
        return Answer{0x01, data, {}};
    });
    runWith({"rawgrab", "1.0"});
    const auto sub = scripted::readFile("sector.sub");
    ASSERT_EQ(sub.size(), 14400u);
    EXPECT_EQ(sub[0], 1);
    EXPECT_TRUE(std::all_of(sub.begin() + 96, sub.begin() + 192, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(RawGrab, DefaultDeviceIsSearchedOnce) {
    scripted::reset(disc());
    runWith({"rawgrab"});
    EXPECT_EQ(scripted::commandsWith(0x12).size(), 9u);
    for (const Command& command : scripted::commandsWith(READ_CD_MSF)) EXPECT_EQ(command.adapter, 1);
}

TEST_F(RawGrab, ReadCDMSFTakesTheLowBytes) {
    scripted::reset(disc());
    std::uint8_t buffer[rawgrab::READ_BUFFER_SIZE];
    char device[] = "1.0";
    EXPECT_EQ(rawgrab::readCDMSF(buffer, device, 0x41, 0x100, 2, 3, 4, 5, 6, 0x1F8), 1);
    const auto reads = scripted::commandsWith(READ_CD_MSF);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].cdb, bytes({0xB9, 0x04, 0, 0, 2, 3, 4, 5, 6, 0xF8, 0x01, 0}));
}

// What out shows when the first read reaches the drive, as shownSoFar
// reads it at every command.
std::string seenAtFirstRead(std::FILE* out, const std::function<std::string()>& shownSoFar) {
    std::string seenByDrive;
    bool first = true;
    scripted::reset([&](const Command& command) {
        std::string shown = shownSoFar();
        if (command.cdb[0] == READ_CD_MSF && first) {
            seenByDrive = shown;
            first = false;
        }
        return disc()(command);
    });
    char program[] = "rawgrab";
    char device[] = "1.0";
    char* argv[] = {program, device};
    rawgrab::run(2, argv, out);
    return seenByDrive;
}

TEST_F(RawGrab, UnopenableDumpFile) {
    scripted::reset(disc());
    std::filesystem::create_directory("sector.sub");
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.out, "-ERR: open file sector.sub\a\n");
    EXPECT_EQ(run.status, -1);
    // Only the INQUIRY that finds the drive: no read before both files open.
    ASSERT_EQ(scripted::commands().size(), 1u);
    EXPECT_EQ(scripted::commands()[0].cdb.at(0), 0x12);
    EXPECT_TRUE(scripted::readFile("sector.dat").empty());
}

// On a pseudo-terminal: its other end (master) is drained at every command,
// so that the program never waits on a full terminal.
TEST_F(RawGrab, OnATerminalTheProgressLineShowsBeforeTheDriveAnswers) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_EQ(fcntl(master, F_SETFL, O_NONBLOCK), 0);
    std::FILE* terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    std::string shown;
    const std::string seen = seenAtFirstRead(terminal, [&] {
        char text[4096];
        for (ssize_t n; (n = read(master, text, sizeof text)) > 0;) {
            shown.append(text, static_cast<std::size_t>(n));
        }
        return shown;
    });
    EXPECT_EQ(seen, "\rread 00:02:00/00:02:01 ");
    std::fclose(terminal);
    close(master);
}

TEST_F(RawGrab, IntoAFileTheProgressGoesOutInLargeBlocks) {
    scripted::Capture out;
    const std::string seen = seenAtFirstRead(out.file(), [&] {
        char text[64] = {};
        const ssize_t n = pread(fileno(out.file()), text, sizeof text, 0);
        return std::string(text, static_cast<std::size_t>(std::max<ssize_t>(0, n)));
    });
    EXPECT_EQ(seen, "");
    EXPECT_EQ(out.text().substr(0, 24), "\rread 00:02:00/00:02:01 ");
}

// The records are written after the walk, in one block to each file: a
// write that fails is reported then, and the files keep the records both
// took whole (none here: sector.dat is a full device).
TEST_F(RawGrab, AWriteErrorIsReportedAfterTheWalk) {
    scripted::reset(disc());
    std::filesystem::create_symlink("/dev/full", "sector.dat");
    const scripted::Outcome run = runWith({"rawgrab", "1.0"});
    EXPECT_EQ(run.status, -1);
    const std::string report =
        "]\n-ERR: write file sector.dat\a\n-ERR: sector.dat and sector.sub hold 0 records each\a\n";
    ASSERT_GE(run.out.size(), report.size());
    EXPECT_EQ(run.out.substr(run.out.size() - report.size()), report);
    EXPECT_NE(run.out.find("\rread 00:03:74/00:04:00 ok [ "), std::string::npos);
    EXPECT_EQ(scripted::commandsWith(READ_CD_MSF).size(), 150u);
    EXPECT_TRUE(scripted::readFile("sector.sub").empty());
}

}  // namespace
