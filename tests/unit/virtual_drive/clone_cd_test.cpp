// CloneCD images: the full TOC and the sub-channel served as recorded (a
// damaged Q included), the .sub de-interleaved form turned back into raw
// P-W, CD-TEXT entries, and the messages of broken control files.
#include <gtest/gtest.h>

#include <algorithm>

#include "disc/subchannel.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string entry(int n, int point, int control, int pmin, int psec, int pframe, int session = 1, int adr = 1) {
    return "[Entry " + std::to_string(n) + "]\nSession=" + std::to_string(session) + "\nPoint=0x" +
           (point < 16 ? "0" : "") + [&] {
               char hex[8];
               std::snprintf(hex, sizeof hex, "%x", point);
               return std::string(hex);
           }() + "\nADR=0x0" + std::to_string(adr) + "\nControl=0x0" + std::to_string(control) +
           "\nTrackNo=0\nAMin=0\nASec=0\nAFrame=0\nALBA=-150\nZero=0\nPMin=" + std::to_string(pmin) +
           "\nPSec=" + std::to_string(psec) + "\nPFrame=" + std::to_string(pframe) + "\nPLBA=0\n";
}

// Two tracks: data 0-299, audio from 450 (pregap 300-449), lead-out at 600.
std::string controlFile(const std::string& extra = "") {
    return "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=5\nSessions=1\nDataTracksScrambled=0\nCDTextLength=0\n"
           "CATALOG=1234567890123\n" +
           extra + "[Session 1]\nPreGapMode=1\nPreGapSubC=0\n" + entry(0, 0xA0, 4, 1, 0, 0) +
           entry(1, 0xA1, 0, 2, 0, 0) + entry(2, 0xA2, 0, 0, 10, 0) + entry(3, 1, 4, 0, 2, 0) +
           entry(4, 2, 0, 0, 8, 0) + "[TRACK 1]\nMODE=1\nINDEX 1=0\n[TRACK 2]\nMODE=0\nINDEX 0=300\nINDEX 1=450\n"
           "ISRC=USABC9912345\n";
}

constexpr std::int32_t SECTORS = 600;

// Each .sub record: P all ones in the pregap, Q as recorded, R-W a marker.
Bytes subFile() {
    Bytes out(SECTORS * 96, 0);
    for (std::int32_t lba = 0; lba < SECTORS; ++lba) {
        std::uint8_t* rec = &out[static_cast<std::size_t>(lba) * 96];
        std::fill(rec, rec + 12, lba >= 300 && lba < 450 ? 0xFF : 0x00);
        virtual_drive::QFrame q{};
        q[0] = lba < 300 ? 0x41 : 0x01;
        q[1] = lba < 300 ? 0x01 : 0x02;
        q[2] = 0x01;
        q[9] = static_cast<std::uint8_t>(lba);  // not a real time: recognisable
        virtual_drive::setQCrc(q);
        if (lba == 20) {
            q[11] ^= 0xFF;  // damaged CRC
        }
        std::copy(q.begin(), q.end(), rec + 12);
        rec[7 * 12] = 0x80;  // W bit 0
    }
    return out;
}

class CloneCd : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes img(SECTORS * 2352);
        for (std::size_t i = 0; i < img.size(); ++i) {
            img[i] = patternByte(static_cast<std::int32_t>(i / 2352), i % 2352);
        }
        folder.writeBytes("disc.img", img);
        folder.writeBytes("disc.sub", subFile());
        drive = open(folder.write("disc.ccd", controlFile()));
    }
    TempFolder folder;
    std::shared_ptr<virtual_drive::Drive> drive;
};

TEST_F(CloneCd, FullTocAsRecorded) {
    const Result r = run(*drive, {0x43, 0, 2, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 4u + 5 * 11);
    EXPECT_EQ(Bytes(r.data.begin() + 4, r.data.begin() + 15), (Bytes{1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Bytes(r.data.begin() + 26, r.data.begin() + 37), (Bytes{1, 0x10, 0, 0xA2, 0, 0, 0, 0, 0, 10, 0}));
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(toc.data, (Bytes{0, 26, 1, 2, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0x01, 0xC2, 0, 0x10,
                               0xAA, 0, 0, 0, 0x02, 0x58}));
}

TEST_F(CloneCd, RawSubchannelIsTheSubFileInterleaved) {
    const Result r = run(*drive, readCdCdb(310, 1, 0xF8, 0x01), 2448);
    ASSERT_EQ(r.data.size(), 2448u);
    EXPECT_EQ(r.data[0], patternByte(310, 0));
    const std::uint8_t* raw = &r.data[2352];
    Bytes channels(96);
    virtual_drive::deinterleave(raw, channels.data());
    const Bytes recorded = subFile();
    EXPECT_EQ(channels, Bytes(recorded.begin() + 310 * 96, recorded.begin() + 311 * 96));
    EXPECT_EQ(raw[0], 0x81);  // P set, Q bit 0 clear, W bit 0 set
    const Result rw = run(*drive, readCdCdb(310, 1, 0x00, 0x04), 96);
    EXPECT_EQ(rw.data[0], 0x01);
}

TEST_F(CloneCd, DamagedQServedAsRecorded) {
    const Result r = run(*drive, readCdCdb(20, 1, 0x00, 0x02), 16);
    ASSERT_EQ(r.data.size(), 16u);
    virtual_drive::QFrame q{};
    std::copy(r.data.begin(), r.data.begin() + 12, q.begin());
    EXPECT_FALSE(virtual_drive::qCrcValid(q));
    EXPECT_EQ(q[9], 20);
    // The position report skips a damaged frame and keeps to the layout.
    run(*drive, {0x2B, 0, 0, 0, 0, 20, 0, 0, 0, 0});
    const Result pos = run(*drive, {0x42, 0, 0x40, 1, 0, 0, 0, 0x28, 0x00, 0, 0, 0});
    EXPECT_EQ(Bytes(pos.data.begin() + 4, pos.data.end()), (Bytes{1, 0x14, 1, 1, 0, 0, 0, 20, 0, 0, 0, 20}));
}

TEST_F(CloneCd, TracksModesIsrcAndCatalog) {
    EXPECT_EQ(run(*drive, readCdCdb(460, 1, 0x10, 0, 1)).data.size(), 2352u);
    EXPECT_EQ(run(*drive, readCdCdb(10, 1, 0x10, 0, 2)).data.size(), 2048u);
    const Result isrc = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 2, 1, 0, 0, 0, 0});
    EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "USABC9912345");
    const Result mcn = run(*drive, {0x42, 0, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "1234567890123");
}

TEST(CloneCdFiles, WithoutSubTheSubchannelIsSynthesized) {
    TempFolder folder;
    folder.writeBytes("d.img", Bytes(SECTORS * 2352, 0));
    auto drive = open(folder.write("d.ccd", controlFile()));
    const Result r = run(*drive, readCdCdb(0, 1, 0x00, 0x02), 16);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 12),
              (Bytes{0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x28, 0x32}));
    EXPECT_TRUE(virtual_drive::isDriveFileName(folder.file("d.img")));
}

TEST(CloneCdFiles, TruncatedImageGivesMediumErrors) {
    TempFolder folder;
    folder.writeBytes("short.img", Bytes(100 * 2352, 0));
    folder.writeBytes("short.sub", Bytes(50 * 96, 0));
    auto drive = open(folder.write("short.ccd", controlFile()));
    EXPECT_EQ(run(*drive, readCdCdb(49, 1, 0xF8, 0x01), 2448).reply.status, 0);
    const Result sub = run(*drive, readCdCdb(50, 1, 0xF8, 0x01), 2448);
    EXPECT_EQ(sub.key(), 0x03);
    EXPECT_EQ(sub.asc(), 0x11);
    EXPECT_EQ(run(*drive, readCdCdb(60, 1, 0x10), 2048).reply.status, 0);
    const Result main = run(*drive, readCdCdb(100, 1, 0x10), 2048);
    EXPECT_EQ(main.key(), 0x03);
    EXPECT_EQ(main.reply.sense[6], 100);
}

TEST(CloneCdFiles, CdTextEntries) {
    TempFolder folder;
    folder.writeBytes("t.img", Bytes(SECTORS * 2352, 0));
    auto drive = open(folder.write(
        "t.ccd", controlFile() + "[CDText]\nEntries=2\nEntry 0=80 00 00 00 41 42 43 00 00 00 00 00 00 00 00 00\n"
                                 "Entry 1=80 01 01 00 44 45 46 00 00 00 00 00 00 00 00 00\n"));
    const Result r = run(*drive, {0x43, 0, 5, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 4u + 36);
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 2), (Bytes{0, 38}));
    const std::uint16_t crc = virtual_drive::qCrc(&r.data[4], 16);
    EXPECT_EQ(r.data[20], crc >> 8);
    EXPECT_EQ(r.data[21], crc & 0xFF);
}

TEST(CloneCdFiles, CdTextPastWhatADiscHoldsIsRefused) {
    TempFolder folder;
    folder.writeBytes("t.img", Bytes(SECTORS * 2352, 0));
    const std::string text = controlFile() + "[CDText]\nEntries=2049\n";
    const std::string path = folder.write("t.ccd", text);
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr);
    const auto entriesLine = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(error, path + ":" + std::to_string(entriesLine) +
                         ": Entries=2049: more CD-TEXT than a disc holds (2048 packs: 8 blocks of 256)");
}

// A full TOC of 6105 descriptors is 67,157 bytes after the length field, more
// than its 16 bits can say: the answer is cut to the 5957 whole descriptors
// that 65535 bytes hold, and the field says the bytes that come.
TEST(CloneCdFiles, FullTocLongerThanItsLengthFieldCanSayIsCut) {
    TempFolder folder;
    folder.writeBytes("t.img", Bytes(SECTORS * 2352, 0));
    std::string extra;
    for (int n = 5; n < 6105; ++n) extra += entry(n, 0xB1, 0, 0, 0, 0, 1, 5);
    auto drive = open(folder.write("t.ccd", controlFile() + extra));
    ASSERT_NE(drive, nullptr);
    const Result r = run(*drive, {0x43, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}, 0xFFFF);
    EXPECT_EQ(r.reply.status, 0);
    EXPECT_EQ(r.data.size(), 4u + 5957 * 11);
    EXPECT_EQ(r.data[0] << 8 | r.data[1], 2 + 5957 * 11);  // FFF9h
}

TEST(CloneCdFiles, BrokenControlFiles) {
    TempFolder folder;
    folder.writeBytes("x.img", Bytes(2352, 0));
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"Version=3\n", ":1: a key before any [section]"},
        {"[CloneCD]\nVersion=3\n", ": no [Disc] section"},
        {"[Disc]\nDataTracksScrambled=1\n", ":2: scrambled data tracks are not supported"},
        {"[Disc]\n[Entry 0]\nSession=1\nPoint=0xzz\n", ":4: bad number for point: \"0xzz\""},
        {"[Disc]\n", ": no lead-out entry (Point=0xa2)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.write("x" + std::to_string(n++) + ".ccd", c.text);
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr);
        EXPECT_EQ(error, path + c.message);
    }
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(folder.write("noimg.ccd", controlFile()), error), nullptr);
    EXPECT_EQ(error, folder.file("noimg.ccd") + ": cannot open the image file noimg.img");
}

}  // namespace
}  // namespace vdrive_test
