// One command of the ring run on a virtual drive: the CDB's length from its
// group, the data area in several pieces of shared memory, short answers
// with their length, the drive's sense, data-out never received, and the
// NOT READY answer of a drive being taken down.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "command_loop.h"
#include "test_disc.h"
#include "uio_ring.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vdrive_server::RingCommand;

// A command whose data area is split in pieces of the given sizes, each
// filled with fill beforehand.
struct Pieces {
    Pieces(std::initializer_list<std::size_t> sizes, std::uint8_t fill) {
        for (std::size_t n : sizes) {
            areas.emplace_back(n, fill);
        }
    }
    RingCommand command(const Bytes& cdb) {
        RingCommand c;
        c.cdb = cdb.data();
        c.cdbLength = cdb.size();
        for (Bytes& a : areas) {
            c.pieces.emplace_back(a.data(), a.size());
            c.dataLength += a.size();
        }
        return c;
    }
    Bytes joined() const {
        Bytes out;
        for (const Bytes& a : areas) {
            out.insert(out.end(), a.begin(), a.end());
        }
        return out;
    }
    std::vector<Bytes> areas;
};

class CommandLoop : public ::testing::Test {
protected:
    void SetUp() override { drive = vdrive_test::open(folder.writeBytes("disc.iso", vdrive_test::isoBytes(300))); }
    vdrive_test::TempFolder folder;
    std::shared_ptr<virtual_drive::Drive> drive;
    Bytes scratch;
};

TEST(CdbLength, ByGroup) {
    struct Case {
        Bytes cdb;
        std::size_t available;
        std::size_t want;
    };
    const std::vector<Case> cases = {
        {{0x00}, 16, 6},   {{0x12}, 16, 6},  {{0x28}, 16, 10}, {{0x5A}, 16, 10}, {{0x88}, 16, 16},
        {{0xA8}, 16, 12},  {{0xBE}, 16, 12}, {{0xE0}, 16, 10}, {{0xBE}, 8, 8},
        {{0x7F, 0, 0, 0, 0, 0, 0, 0x18}, 64, 32},  // variable length: byte 7 + 8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vdrive_server::cdbLengthOf(c.cdb[0], c.cdb.data(), c.available), c.want) << int(c.cdb[0]);
    }
}

TEST(DataOut, WriteClassOpcodes) {
    for (int op : {0x0A, 0x15, 0x2A, 0x2E, 0x3B, 0x55, 0x5D, 0x5F, 0xAA, 0xB6}) {
        EXPECT_TRUE(vdrive_server::isDataOut(static_cast<std::uint8_t>(op))) << op;
    }
    for (int op : {0x00, 0x12, 0x1A, 0x28, 0x42, 0x43, 0x46, 0x4A, 0x5A, 0x5E, 0xBE, 0xB9}) {
        EXPECT_FALSE(vdrive_server::isDataOut(static_cast<std::uint8_t>(op))) << op;
    }
}

TEST_F(CommandLoop, ReadAcrossPiecesWithZerosPastTheAnswer) {
    Pieces p({100, 948, 1000, 2000}, 0xEE);
    const Bytes cdb = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
    RingCommand c = p.command(cdb);
    vdrive_server::answerWithDrive(*drive, "disc", c, scratch);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.senseLength, 0u);
    EXPECT_EQ(c.transferred, 2048u);
    const Bytes data = p.joined();
    for (std::size_t k = 0; k < 2048; ++k) {
        ASSERT_EQ(data[k], vdrive_test::patternByte(16, k)) << k;
    }
    EXPECT_EQ(Bytes(data.begin() + 2048, data.end()), Bytes(2000, 0));
}

TEST(RingCommandPieces, OneRunOrSplit) {
    std::uint8_t memory[64];
    struct Case {
        std::vector<std::pair<std::size_t, std::size_t>> pieces;  // offset, length
        bool oneRun;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{{0, 64}}, true},
        {{{0, 16}, {16, 16}, {32, 32}}, true},
        {{{0, 16}, {20, 16}}, false},
        {{{32, 16}, {0, 16}}, false},
    };
    for (const Case& c : cases) {
        RingCommand command;
        for (const auto& [offset, length] : c.pieces) {
            command.pieces.emplace_back(memory + offset, length);
        }
        EXPECT_EQ(command.contiguous(), c.oneRun ? memory + c.pieces.front().first : nullptr) << c.pieces.size();
    }
}

TEST_F(CommandLoop, ReadIntoOneRunWithZerosPastTheAnswer) {
    Bytes memory(5000, 0xEE);
    RingCommand c;
    const Bytes cdb = {0x28, 0, 0, 0, 0, 17, 0, 0, 1, 0};
    c.cdb = cdb.data();
    c.cdbLength = cdb.size();
    c.pieces = {{memory.data(), 1000}, {memory.data() + 1000, 4000}};
    c.dataLength = 5000;
    vdrive_server::answerWithDrive(*drive, "disc", c, scratch);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.transferred, 2048u);
    EXPECT_TRUE(scratch.empty());  // the drive wrote the shared memory itself
    for (std::size_t k = 0; k < 2048; ++k) {
        ASSERT_EQ(memory[k], vdrive_test::patternByte(17, k)) << k;
    }
    EXPECT_EQ(Bytes(memory.begin() + 2048, memory.end()), Bytes(2952, 0));
}

TEST_F(CommandLoop, OverridePastTheAnswerLeavesNoStaleBytes) {
    auto overridden = vdrive_test::open(folder.write("late.drive", "image = disc.iso\noverride = 12 at 100 41 42\n"));
    Bytes memory(4096, 0xEE);  // what the shared memory held before
    RingCommand c;
    const Bytes cdb = {0x12, 0, 0, 0, 0xFF, 0};
    c.cdb = cdb.data();
    c.cdbLength = cdb.size();
    c.pieces = {{memory.data(), memory.size()}};
    c.dataLength = memory.size();
    vdrive_server::answerWithDrive(*overridden, "late", c, scratch);
    ASSERT_EQ(c.transferred, 102u);
    EXPECT_EQ(Bytes(memory.begin() + 96, memory.begin() + 102), (Bytes{0, 0, 0, 0, 0x41, 0x42}));
    EXPECT_EQ(Bytes(memory.begin() + 102, memory.end()), Bytes(4096 - 102, 0));
}

TEST_F(CommandLoop, ShortAnswerReportsItsLength) {
    Pieces p({4096}, 0xEE);
    const Bytes cdb = {0x12, 0, 0, 0, 0xFF, 0};
    RingCommand c = p.command(cdb);
    vdrive_server::answerWithDrive(*drive, "disc", c, scratch);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.transferred, 96u);
}

TEST_F(CommandLoop, CheckConditionCarriesTheDrivesSense) {
    Pieces p({2048}, 0xEE);
    const Bytes cdb = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0};  // LBA 4096, past the disc
    RingCommand c = p.command(cdb);
    vdrive_server::answerWithDrive(*drive, "disc", c, scratch);
    EXPECT_EQ(c.status, 0x02);
    ASSERT_EQ(c.senseLength, 18u);
    const Bytes sense = {static_cast<std::uint8_t>(c.sense[0] & 0x7F), c.sense[2], c.sense[12], c.sense[13]};
    EXPECT_EQ(sense, (Bytes{0x70, 0x05, 0x21, 0x00}));
    EXPECT_EQ(c.transferred, 0u);
}

TEST_F(CommandLoop, DataOutIsNeverReceivedOrApplied) {
    Pieces p({1024, 1024}, 0xA5);
    const Bytes cdb = {0x2A, 0, 0, 0, 0, 16, 0, 0, 1, 0};  // WRITE(10) of LBA 16
    RingCommand c = p.command(cdb);
    vdrive_server::answerWithDrive(*drive, "disc", c, scratch);
    EXPECT_EQ(c.status, 0x02);
    EXPECT_EQ((Bytes{c.sense[2], c.sense[12]}), (Bytes{0x05, 0x20}));
    EXPECT_EQ(c.transferred, 0u);
    EXPECT_EQ(p.joined(), Bytes(2048, 0xA5));
    Pieces read({2048}, 0);
    const Bytes read10 = {0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0};
    RingCommand r = read.command(read10);
    vdrive_server::answerWithDrive(*drive, "disc", r, scratch);
    EXPECT_EQ(read.joined()[0], vdrive_test::patternByte(16, 0));
}

// A delay ends at once when the gate opens, never after its own length
// (an hour here); the gate stays open for the delays that follow.
TEST(DelayGate, OpeningEndsEveryDelay) {
    vdrive_server::DelayGate gate;
    EXPECT_TRUE(gate.wait(0));
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.open();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.wait(3600000));
    opener.join();
    EXPECT_FALSE(gate.wait(3600000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

// A command held by a drive file's delay answers as the drive answered it
// once the server ends its delays.
TEST_F(CommandLoop, DelayedCommandAnswersWhenTheGateOpens) {
    auto late = vdrive_test::open(folder.write("late.drive", "image = disc.iso\ndelay = 12 3600000\n"));
    vdrive_server::DelayGate gate;
    gate.open();
    Pieces p({96}, 0xEE);
    const Bytes cdb = {0x12, 0, 0, 0, 96, 0};
    RingCommand c = p.command(cdb);
    answerWithDrive(*late, "late", c, scratch, &gate);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.transferred, 96u);
    EXPECT_EQ(p.joined()[0], 0x05);  // peripheral type 5
}

TEST(NoMedium, EveryCommandIsNotReady) {
    RingCommand c;
    vdrive_server::answerNoMedium(c);
    EXPECT_EQ(c.status, 0x02);
    ASSERT_EQ(c.senseLength, 18u);
    EXPECT_EQ((Bytes{c.sense[0], c.sense[2], c.sense[7], c.sense[12], c.sense[13]}), (Bytes{0x70, 0x02, 10, 0x3A, 0}));
}

}  // namespace
