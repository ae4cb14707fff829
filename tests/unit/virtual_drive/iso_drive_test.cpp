// The command engine on a one-track .iso: identity, capacity, reads, TOC,
// disc information, capabilities and the sense of refused commands.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class IsoDrive : public ::testing::Test {
protected:
    void SetUp() override { drive = open(folder.writeBytes("disc.iso", isoBytes(SECTORS))); }
    static constexpr std::int32_t SECTORS = 300;
    TempFolder folder;
    std::shared_ptr<virtual_drive::Drive> drive;
};

void expectSense(const Result& r, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    EXPECT_EQ(r.reply.status, virtual_drive::STATUS_CHECK_CONDITION);
    EXPECT_EQ(r.reply.senseLength, 18);
    EXPECT_EQ(r.reply.sense[0] & 0x7F, 0x70);
    EXPECT_EQ(r.key(), key);
    EXPECT_EQ(r.asc(), asc);
    EXPECT_EQ(r.ascq(), ascq);
}

TEST_F(IsoDrive, InquiryAnswersAsAnAtapiCdRom) {
    const Result r = run(*drive, {0x12, 0, 0, 0, 0xFF, 0});
    ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD);
    ASSERT_EQ(r.data.size(), 96u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 5), (Bytes{0x05, 0x80, 0x00, 0x32, 0x5B}));
    const std::string text(r.data.begin() + 8, r.data.begin() + 56);
    EXPECT_EQ(text, "TEAC    VIRTUAL CD-ROM  1.00                    ");
    EXPECT_EQ(Bytes(r.data.begin() + 56, r.data.end()), Bytes(40, 0));
    EXPECT_EQ(run(*drive, {0x12, 0, 0, 0, 36, 0}).data.size(), 36u);
}

TEST_F(IsoDrive, TestUnitReadyAndCapacity) {
    EXPECT_EQ(run(*drive, {0x00}).reply.status, virtual_drive::STATUS_GOOD);
    const Result r = run(*drive, {0x25});
    EXPECT_EQ(r.data, (Bytes{0, 0, 0x01, 0x2B, 0, 0, 0x08, 0}));
}

TEST_F(IsoDrive, ReadTenReturnsUserData) {
    const Result r = run(*drive, {0x28, 0, 0, 0, 0, 16, 0, 0, 2, 0}, 4096);
    ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD);
    ASSERT_EQ(r.data.size(), 4096u);
    EXPECT_EQ(r.data[0], patternByte(16, 0));
    EXPECT_EQ(r.data[2048 + 100], patternByte(17, 100));
}

// Reads of many sectors: the image's bytes, whole where the answer fits and
// cut at the receive area where it does not.
TEST_F(IsoDrive, ReadsOfManySectorsAreTheImagesBytes) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cdb;
        std::uint32_t length;  // receive area
        std::int32_t first;    // the sectors the answer holds
        std::size_t bytes;
    };
    const std::vector<Case> cases = {
        {"READ(10), 40 sectors, more than a 64 KiB block", {0x28, 0, 0, 0, 0, 3, 0, 0, 40, 0}, 40 * 2048, 3, 40 * 2048},
        {"READ(10), the whole disc", {0x28, 0, 0, 0, 0, 0, 0, 0x01, 0x2C, 0}, 300 * 2048, 0, 300 * 2048},
        {"READ(12), 17 sectors", {0xA8, 0, 0, 0, 0, 250, 0, 0, 0, 17, 0, 0}, 17 * 2048, 250, 17 * 2048},
        {"READ CD, Mode 1 asked", readCdCdb(100, 33, 0x10, 0, 2), 33 * 2048, 100, 33 * 2048},
        {"READ CD, to the disc's end", readCdCdb(236, 64, 0x10), 64 * 2048, 236, 64 * 2048},
        {"READ CD MSF, 00:02:16 to 00:04:00", {0xB9, 0, 0, 0, 2, 16, 0, 4, 0, 0x10, 0, 0}, 134 * 2048, 16, 134 * 2048},
        {"a receive area larger than the answer", {0x28, 0, 0, 0, 0, 9, 0, 0, 4, 0}, 9 * 2048, 9, 4 * 2048},
        {"a receive area that cuts the answer", {0x28, 0, 0, 0, 0, 20, 0, 0, 10, 0}, 5 * 2048 + 100, 20, 5 * 2048 + 100},
    };
    const Bytes image = isoBytes(SECTORS);
    for (const Case& c : cases) {
        const Result r = run(*drive, c.cdb, c.length);
        EXPECT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << c.what;
        const auto from = image.begin() + static_cast<std::ptrdiff_t>(c.first) * 2048;
        EXPECT_TRUE(r.data == Bytes(from, from + static_cast<std::ptrdiff_t>(c.bytes))) << c.what;
    }
    // The head stays on the last sector read.
    run(*drive, {0x28, 0, 0, 0, 0, 20, 0, 0, 10, 0}, 10 * 2048);
    EXPECT_EQ(run(*drive, {0x42, 0, 0x40, 1, 0, 0, 0, 0x28, 0x00, 0, 0, 0}).data[11], 29);
}

TEST_F(IsoDrive, ReadCdUserDataAndRawSector) {
    const Result user = run(*drive, readCdCdb(16, 1, 0x10), 2048);
    ASSERT_EQ(user.data.size(), 2048u);
    EXPECT_EQ(user.data[5], patternByte(16, 5));
    const Result raw = run(*drive, readCdCdb(0, 1, 0xF8, 0x01), 2448);
    ASSERT_EQ(raw.data.size(), 2448u);
    EXPECT_EQ(Bytes(raw.data.begin(), raw.data.begin() + 16),
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x02, 0x00, 0x01}));
    // Q bit 1 of byte 0 (41h): raw byte 1 carries it in bit 6.
    EXPECT_EQ(raw.data[2352 + 1] & 0x40, 0x40);
    EXPECT_EQ(raw.data[2352 + 0] & 0x40, 0x00);
}

TEST_F(IsoDrive, ReadCdFieldSelections) {
    struct Case {
        std::uint8_t byte9;
        std::uint8_t byte10;
        std::size_t length;
    };
    for (const Case& c : {Case{0x10, 0, 2048}, Case{0x18, 0, 2336}, Case{0x20, 0, 4}, Case{0x30, 0, 2052},
                          Case{0xB8, 0, 2352}, Case{0xF8, 0, 2352}, Case{0xF8, 2, 2368}, Case{0xFA, 0, 2646},
                          Case{0xFC, 0, 2648}, Case{0x10, 4, 2144}, Case{0x00, 1, 96}, Case{0x08, 0, 288}}) {
        const Result r = run(*drive, readCdCdb(5, 1, c.byte9, c.byte10), 4096);
        EXPECT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << int(c.byte9);
        EXPECT_EQ(r.data.size(), c.length) << int(c.byte9) << " " << int(c.byte10);
    }
    for (const auto& [byte9, byte10] : {std::pair<int, int>{0x80, 0}, {0x90, 0}, {0xA8, 0}, {0x28, 0}, {0x16, 0},
                                        {0x10, 3}, {0x10, 5}}) {
        expectSense(run(*drive, readCdCdb(5, 1, static_cast<std::uint8_t>(byte9), static_cast<std::uint8_t>(byte10))),
                    0x05, 0x24, 0x00);
    }
}

TEST_F(IsoDrive, ReadCdExpectedSectorType) {
    EXPECT_EQ(run(*drive, readCdCdb(5, 1, 0x10, 0, 2)).reply.status, virtual_drive::STATUS_GOOD);
    expectSense(run(*drive, readCdCdb(5, 1, 0x10, 0, 1)), 0x05, 0x64, 0x00);
    expectSense(run(*drive, readCdCdb(5, 1, 0x10, 0, 6)), 0x05, 0x24, 0x00);
}

TEST_F(IsoDrive, ReadsOutOfRange) {
    const Result r = run(*drive, readCdCdb(SECTORS, 1, 0x10));
    expectSense(r, 0x05, 0x21, 0x00);
    EXPECT_TRUE(r.data.empty());
    expectSense(run(*drive, readCdCdb(SECTORS - 1, 2, 0x10)), 0x05, 0x21, 0x00);
    expectSense(run(*drive, readCdCdb(-150, 1, 0x10)), 0x05, 0x21, 0x00);
    expectSense(run(*drive, {0x28, 0, 0, 0, 0x01, 0x2C, 0, 0, 1, 0}), 0x05, 0x21, 0x00);
    EXPECT_EQ(run(*drive, readCdCdb(SECTORS - 1, 1, 0x10)).reply.status, virtual_drive::STATUS_GOOD);
}

TEST_F(IsoDrive, ReadCdMsf) {
    // 00:02:16 to 00:02:18: LBA 16 and 17.
    const Result r = run(*drive, {0xB9, 0, 0, 0, 2, 16, 0, 2, 18, 0x10, 0, 0}, 8192);
    ASSERT_EQ(r.data.size(), 4096u);
    EXPECT_EQ(r.data[2048], patternByte(17, 0));
    EXPECT_TRUE(run(*drive, {0xB9, 0, 0, 0, 2, 16, 0, 2, 16, 0x10, 0, 0}).data.empty());
    expectSense(run(*drive, {0xB9, 0, 0, 0, 2, 16, 0, 2, 15, 0x10, 0, 0}), 0x05, 0x24, 0x00);
    expectSense(run(*drive, {0xB9, 0, 0, 0, 2, 75, 0, 2, 76, 0x10, 0, 0}), 0x05, 0x24, 0x00);
}

TEST_F(IsoDrive, TocFormats) {
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(toc.data, (Bytes{0x00, 0x12, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0, 0, 0x01, 0x2C}));
    const Result msf = run(*drive, {0x43, 0x02, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(Bytes(msf.data.begin() + 12, msf.data.end()), (Bytes{0, 0x14, 0xAA, 0, 0, 0, 6, 0}));
    const Result session = run(*drive, {0x43, 0, 1, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(session.data, (Bytes{0x00, 0x0A, 1, 1, 0, 0x14, 1, 0, 0, 0, 0, 0}));
    const Result full = run(*drive, {0x43, 0, 2, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(full.data, (Bytes{0x00, 0x2E, 1, 1,                                  //
                                1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0x00, 0,         //
                                1, 0x14, 0, 0xA1, 0, 0, 0, 0, 1, 0, 0,            //
                                1, 0x14, 0, 0xA2, 0, 0, 0, 0, 0, 6, 0,            //
                                1, 0x14, 0, 0x01, 0, 0, 0, 0, 0, 2, 0}));
    const Result leadOutOnly = run(*drive, {0x43, 0, 0, 0, 0, 0, 0xAA, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(leadOutOnly.data.size(), 12u);
    expectSense(run(*drive, {0x43, 0, 0, 0, 0, 0, 2, 0x10, 0x00, 0, 0, 0}), 0x05, 0x24, 0x00);
    const Result cut = run(*drive, {0x43, 0, 2, 0, 0, 0, 0, 0, 10, 0, 0, 0});
    EXPECT_EQ(cut.data.size(), 10u);
    EXPECT_EQ(cut.data[1], 0x2E);  // the length still counts the whole answer
}

TEST_F(IsoDrive, TocFormatsThePressedDiscLacks) {
    expectSense(run(*drive, {0x43, 0, 3, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}), 0x05, 0x24, 0x00);
    expectSense(run(*drive, {0x43, 0, 4, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}), 0x05, 0x24, 0x00);
    EXPECT_EQ(run(*drive, {0x43, 0, 5, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}).data, (Bytes{0, 2, 0, 0}));
    expectSense(run(*drive, {0x43, 0, 6, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}), 0x05, 0x24, 0x00);
}

TEST_F(IsoDrive, DiscInformation) {
    const Result r = run(*drive, {0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 34u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 9), (Bytes{0x00, 0x20, 0x0E, 1, 1, 1, 1, 0x20, 0x00}));
    EXPECT_EQ(Bytes(r.data.begin() + 24, r.data.begin() + 32), Bytes(8, 0));
}

TEST_F(IsoDrive, CapabilitiesPage) {
    const Result r = run(*drive, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 30u);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 2), (Bytes{0x00, 0x1C}));
    EXPECT_EQ(r.data[8], 0x2A);
    EXPECT_EQ(r.data[9], 0x14);
    EXPECT_EQ(r.data[13], 0x7F);  // UPC, ISRC and the CD-DA bits; no bar code
    const Result six = run(*drive, {0x1A, 0, 0x2A, 0, 0xFF, 0});
    EXPECT_EQ(six.data.size(), 26u);
    EXPECT_EQ(six.data[4], 0x2A);
    expectSense(run(*drive, {0x5A, 0, 0xEA, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}), 0x05, 0x39, 0x00);
    expectSense(run(*drive, {0x5A, 0, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0}), 0x05, 0x24, 0x00);
    const Result all = run(*drive, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(all.data.size(), 8u + 12 + 16 + 12 + 22);
}

TEST_F(IsoDrive, UnknownCommandsAndRequestSense) {
    const Result r = run(*drive, {0x1D, 0, 0, 0, 0, 0});  // SEND DIAGNOSTIC
    expectSense(r, 0x05, 0x20, 0x00);
    const Result sense = run(*drive, {0x03, 0, 0, 0, 18, 0});
    ASSERT_EQ(sense.reply.status, virtual_drive::STATUS_GOOD);
    ASSERT_EQ(sense.data.size(), 18u);
    EXPECT_EQ(sense.data[2], 0x05);
    EXPECT_EQ(sense.data[12], 0x20);
    const Result again = run(*drive, {0x03, 0, 0, 0, 18, 0});
    EXPECT_EQ(again.data[2], 0x00);
    EXPECT_EQ(again.data[12], 0x00);
}

TEST_F(IsoDrive, SeekMovesTheHeadThatSubchannelReports) {
    ASSERT_EQ(run(*drive, {0x2B, 0, 0, 0, 0, 16, 0, 0, 0, 0}).reply.status, virtual_drive::STATUS_GOOD);
    const Result r = run(*drive, {0x42, 0, 0x40, 1, 0, 0, 0, 0x28, 0x00, 0, 0, 0});
    EXPECT_EQ(r.data, (Bytes{0, 0x15, 0, 12, 1, 0x14, 1, 1, 0, 0, 0, 16, 0, 0, 0, 16}));
    const Result msf = run(*drive, {0x42, 0x02, 0x40, 1, 0, 0, 0, 0x28, 0x00, 0, 0, 0});
    EXPECT_EQ(Bytes(msf.data.begin() + 8, msf.data.end()), (Bytes{0, 0, 2, 16, 0, 0, 0, 16}));
    run(*drive, readCdCdb(40, 2, 0x10));
    EXPECT_EQ(run(*drive, {0x42, 0, 0x40, 1, 0, 0, 0, 0x28, 0x00, 0, 0, 0}).data[11], 41);
    expectSense(run(*drive, {0x2B, 0, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0, 0}), 0x05, 0x21, 0x00);
}

TEST_F(IsoDrive, SubchannelWithoutMcnOrIsrc) {
    const Result mcn = run(*drive, {0x42, 0, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(mcn.data.size(), 24u);
    EXPECT_EQ(mcn.data[3], 20);
    EXPECT_EQ(mcn.data[4], 2);
    EXPECT_EQ(mcn.data[8], 0);
    const Result isrc = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(isrc.data[4], 3);
    EXPECT_EQ(isrc.data[6], 1);
    EXPECT_EQ(isrc.data[8], 0);
    expectSense(run(*drive, {0x42, 0, 0x40, 3, 0, 0, 2, 1, 0, 0, 0, 0}), 0x05, 0x24, 0x00);
    expectSense(run(*drive, {0x42, 0, 0x40, 4, 0, 0, 0, 1, 0, 0, 0, 0}), 0x05, 0x24, 0x00);
    EXPECT_EQ(run(*drive, {0x42, 0, 0x00, 2, 0, 0, 0, 1, 0, 0, 0, 0}).data, (Bytes{0, 0x15, 0, 0}));
}

TEST_F(IsoDrive, CommandsFromSeveralThreads) {
    auto reader = [this](std::int32_t first, int& wrong) {
        for (std::int32_t i = 0; i < 200; ++i) {
            const std::int32_t lba = first + i % 100;
            const Result r = run(*drive, readCdCdb(lba, 1, 0xF8, 0x01), 2448);
            wrong += r.data.size() == 2448u && r.data[16] == patternByte(lba, 0) ? 0 : 1;
        }
    };
    int wrongA = 0;
    int wrongB = 0;
    std::thread a(reader, 0, std::ref(wrongA));
    std::thread b(reader, 150, std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA + wrongB, 0);
}

TEST_F(IsoDrive, SamePathIsTheSameDrive) {
    EXPECT_EQ(open(folder.file("disc.iso")), drive);
    EXPECT_TRUE(virtual_drive::isDriveFileName("/x/disc.iso"));
    EXPECT_TRUE(virtual_drive::isDriveFileName("/x/DISC.ISO"));
    EXPECT_TRUE(virtual_drive::isDriveFileName("/x/a.drive"));
    EXPECT_FALSE(virtual_drive::isDriveFileName("/dev/sg0"));
    EXPECT_FALSE(virtual_drive::isDriveFileName(folder.file("missing.bin")));
}

TEST(OpenDrive, ErrorsNameTheFile) {
    TempFolder folder;
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(folder.file("none.iso"), error), nullptr);
    EXPECT_EQ(error, folder.file("none.iso") + ": cannot open the file");
    EXPECT_EQ(virtual_drive::openDrive(folder.write("short.iso", "abc"), error), nullptr);
    EXPECT_EQ(error, folder.file("short.iso") + ": the image holds no whole 2048-byte sector");
    EXPECT_EQ(virtual_drive::openDrive(folder.write("x.txt", "abc"), error), nullptr);
    EXPECT_NE(error.find("not a disc image"), std::string::npos);
}

}  // namespace
}  // namespace vdrive_test
