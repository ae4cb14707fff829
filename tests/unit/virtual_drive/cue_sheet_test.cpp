// Cue sheets: the track layout with pregaps, postgaps, indexes and several
// FILEs; MCN, ISRC and flags; several sessions; Mode 2; the messages of bad
// sheets; and the same layout as libcdio's cd-info reads.
#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "disc/subchannel.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// sectors of 2352 bytes; byte k of sector i is patternByte(i, k).
Bytes rawBytes(std::int32_t sectors, std::uint32_t size = 2352) {
    // Sector i starts at byte i * size, so with the default size output byte 2360 is byte 8 of
    // sector 1. The pattern differs by sector and byte, which lets a test tell from one byte which
    // stored sector a read came from.
    Bytes out(static_cast<std::size_t>(sectors) * size);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = patternByte(static_cast<std::int32_t>(i / size), i % size);
    }
    return out;
}

// At 75 frames a second: track 1 starts at LBA 0. Track 2's INDEX 01 is frame 300 of a.bin, moved
// by 150 sectors of PREGAP to LBA 450. Track 3's indexes, at frames 450, 480 and 525, land at 600,
// 630 and 675. a.bin ends at LBA 750, where b.bin and track 4's pregap begin. Track 4's INDEX 01
// is at 825, b.bin ends at 1050, and ten sectors of POSTGAP put the lead-out at 1060. The tests
// below rest on these numbers.
const char* const MIXED_CUE = R"(CATALOG 0123456789012
FILE "a.bin" BINARY
  TRACK 01 MODE1/2352
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    FLAGS DCP PRE
    ISRC USABC9912345
    PREGAP 00:02:00
    INDEX 01 00:04:00
  TRACK 03 AUDIO
    INDEX 00 00:06:00
    INDEX 01 00:06:30
    INDEX 02 00:07:00
FILE "b.bin" BINARY
  TRACK 04 AUDIO
    ISRC GBXYZ0000001
    INDEX 00 00:00:00
    INDEX 01 00:01:00
    POSTGAP 00:00:10
)";

// Opens the mixed sheet afresh for each test. A change to the sheet or to a file's length moves
// the LBAs that the tests write out as plain numbers.
class MixedCue : public ::testing::Test {
protected:
    void SetUp() override {
        // 600 sectors are 8 seconds, so track 3 runs from its INDEX 00 at second 6 to the end of
        // the file, 150 sectors.
        folder.writeBytes("a.bin", rawBytes(600));
        folder.writeBytes("b.bin", rawBytes(300));
        drive = open(folder.write("mixed.cue", MIXED_CUE));
    }
    // Asks READ CD for no main-channel data and the formatted Q sub-channel, 16 bytes a sector.
    // The first 12 are the Q frame with its CRC in the last two, which is the form qCrcValid
    // takes; the four after them are dropped. The LBA must be readable, since the copy counts on
    // 12 bytes having come.
    virtual_drive::QFrame qAt(std::int32_t lba) {
        const Result r = run(*drive, readCdCdb(lba, 1, 0x00, 0x02), 16);
        virtual_drive::QFrame q{};
        std::copy(r.data.begin(), r.data.begin() + 12, q.begin());
        return q;
    }
    TempFolder folder;
    // Declared after folder, so it is destroyed first and the drive is gone before the folder
    // object that made its files.
    std::shared_ptr<virtual_drive::Drive> drive;
};

TEST_F(MixedCue, TocHasTheTracksWhereTheSheetPutsThem) {
    // READ TOC format 0 from track 0 on, with addresses as LBAs. The answer is a 4-byte header and
    // 8 bytes for each of the four tracks and the lead-out.
    const Result r = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 4u + 5 * 8);
    // The length field does not count its own two bytes: 2 + 5 * 8 = 42. Then come the first and
    // last track numbers.
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 4), (Bytes{0, 42, 1, 4}));
    struct Row {
        std::uint8_t adrControl, number;
        std::uint32_t lba;
    };
    // The high digit is ADR 1, the low one the control bits: 4 for a data track, 3 for track 2's
    // FLAGS (DCP is 2, PRE is 1), 0 for plain audio. The lead-out carries the control bits of the
    // last track.
    const Row rows[] = {{0x14, 1, 0}, {0x13, 2, 450}, {0x10, 3, 630}, {0x10, 4, 825}, {0x10, 0xAA, 1060}};
    for (std::size_t i = 0; i < 5; ++i) {
        const std::uint8_t* d = &r.data[4 + 8 * i];
        EXPECT_EQ(d[1], rows[i].adrControl) << i;
        EXPECT_EQ(d[2], rows[i].number) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(d[4] << 24 | d[5] << 16 | d[6] << 8 | d[7]), rows[i].lba) << i;
    }
}

TEST_F(MixedCue, SectorsComeFromTheirFileOrAreSilence) {
    // LBA 299 is the last sector of track 1. User data of a raw Mode 1 sector starts after 12 sync
    // and 4 header bytes, so byte 0 of the answer is byte 16 of the stored sector.
    const Result data = run(*drive, readCdCdb(299, 1, 0x10), 2048);
    EXPECT_EQ(data.data[0], patternByte(299, 16));
    // LBA 300 is the first of the 150 sectors that PREGAP adds. They are in no file, so the drive
    // has to make them up as zeros.
    const Result pregap = run(*drive, readCdCdb(300, 1, 0x10), 2352);
    EXPECT_EQ(pregap.data, Bytes(2352, 0));
    // The PREGAP shifts the rest of a.bin: LBA 450 is stored sector 450 - 150 = 300.
    const Result audio = run(*drive, readCdCdb(450, 1, 0x10), 2352);
    EXPECT_EQ(audio.data[7], patternByte(300, 7));
    // b.bin begins at LBA 750, so LBA 826 is its sector 76. The whole raw sector is asked for
    // here, which for audio is the same 2352 bytes as the user data.
    const Result secondFile = run(*drive, readCdCdb(826, 1, 0xF8), 2352);
    EXPECT_EQ(secondFile.data[0], patternByte(76, 0));
    EXPECT_EQ(run(*drive, readCdCdb(1059, 1, 0x10), 2352).data, Bytes(2352, 0));  // postgap
    // READ(10) refuses audio sectors.
    const Result refused = run(*drive, {0x28, 0, 0, 0, 0x01, 0xC2, 0, 0, 1, 0});
    // The CDB's LBA is 01C2h, or 450, the first sector of track 2. The refusal is ILLEGAL REQUEST
    // with ASC 64h, illegal mode for this track.
    EXPECT_EQ(refused.key(), 0x05);
    EXPECT_EQ(refused.asc(), 0x64);
}

TEST_F(MixedCue, QFramesStepThroughPregapsAndIndexes) {
    // Gives the first n bytes of a frame, so that a check can leave out the absolute time and the
    // CRC where they don't matter.
    auto first = [&](std::int32_t lba, std::size_t n) {
        const virtual_drive::QFrame q = qAt(lba);
        return Bytes(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // Control 3 and ADR 1, track 2, index 0. In a pregap the relative time counts down to INDEX
    // 01: 450 - 449 = 1 frame. The absolute time counts from 150 frames before LBA 0: 449 + 150 =
    // 599 frames, 00:07:74. Times are in BCD.
    EXPECT_EQ(first(449, 10), (Bytes{0x31, 0x02, 0x00, 0, 0, 0x01, 0, 0x00, 0x07, 0x74}));
    // At INDEX 01 the index becomes 1 and the relative time starts from zero.
    EXPECT_EQ(first(450, 6), (Bytes{0x31, 0x02, 0x01, 0, 0, 0}));
    // Ten frames before track 3's INDEX 01 at 630. The 10h is ten in BCD, not sixteen.
    EXPECT_EQ(first(620, 6), (Bytes{0x01, 0x03, 0x00, 0, 0, 0x10}));
    // Track 3's INDEX 02 starts at LBA 675, so 700 lies in it. This LBA must hold a position frame
    // for the check to mean anything, since an MCN frame has digits in this byte.
    EXPECT_EQ(qAt(700)[2], 0x02);
    // The last POSTGAP sector still belongs to track 4, although no file holds it.
    EXPECT_EQ(qAt(1059)[1], 0x04);
    // The range crosses from track 2's pregap into its program, so the CRC is checked on both
    // sides of the change of index.
    for (std::int32_t lba = 440; lba < 460; ++lba) {
        const virtual_drive::QFrame q = qAt(lba);
        EXPECT_TRUE(virtual_drive::qCrcValid(q)) << lba;
    }
    // One MCN frame in every hundred, on every track.
    int mcn = 0;
    // The low four bits of byte 0 are ADR, and 2 marks an MCN frame. The range takes in all four
    // tracks, file sectors and generated ones alike, and 1000 sectors at one in a hundred give 10.
    for (std::int32_t lba = 0; lba < 1000; ++lba) {
        mcn += (qAt(lba)[0] & 0x0F) == 2 ? 1 : 0;
    }
    EXPECT_EQ(mcn, 10);
}

TEST_F(MixedCue, RawSubchannelCarriesPInPregaps) {
    // Raw sub-channel is 96 bytes a sector, one bit of each of the channels P to W in every byte,
    // P in the top bit. LBA 449 is the last pregap sector of track 2, where P is set; two sectors
    // later, in the program, it is clear.
    const Result pregap = run(*drive, readCdCdb(449, 1, 0x00, 0x01), 96);
    ASSERT_EQ(pregap.data.size(), 96u);
    EXPECT_EQ(pregap.data[0] & 0x80, 0x80);
    const Result program = run(*drive, readCdCdb(451, 1, 0x00, 0x01), 96);
    EXPECT_EQ(program.data[0] & 0x80, 0x00);
    EXPECT_EQ(program.data[5] & 0x3F, 0x00);  // R-W zero
}

TEST_F(MixedCue, CatalogNumberAndIsrc) {
    // READ SUB-CHANNEL format 2 gives the MCN: a 4-byte header and 20 bytes of data. Bit 7 of byte
    // 8 says that the number is valid, and the 13 digits start at byte 9.
    const Result mcn = run(*drive, {0x42, 0, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 0});
    ASSERT_EQ(mcn.data.size(), 24u);
    EXPECT_EQ(mcn.data[8], 0x80);
    EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0123456789012");
    // Format 3 gives the ISRC of the track named in CDB byte 6, here track 4, whose code the sheet
    // gives.
    const Result isrc = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 4, 1, 0, 0, 0, 0});
    EXPECT_EQ(isrc.data[6], 4);
    EXPECT_EQ(isrc.data[8], 0x80);
    EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "GBXYZ0000001");
    // Track 3 has no ISRC line. The command still succeeds, and the clear valid bit tells the host
    // that there is none.
    EXPECT_EQ(run(*drive, {0x42, 0, 0x40, 3, 0, 0, 3, 1, 0, 0, 0, 0}).data[8], 0x00);
}

// The last argument of readCdCdb is the expected sector type: 1 for audio, 2 for Mode 1. A sector
// of another type is refused with ASC 64h.
TEST_F(MixedCue, ExpectedSectorTypes) {
    EXPECT_EQ(run(*drive, readCdCdb(500, 1, 0x10, 0, 1)).reply.status, 0);
    EXPECT_EQ(run(*drive, readCdCdb(5, 1, 0x10, 0, 1)).asc(), 0x64);
    // A read across the data/audio boundary stops at the first sector of the wrong type.
    const Result r = run(*drive, readCdCdb(298, 4, 0x10, 0, 2), 4 * 2048);
    EXPECT_EQ(r.asc(), 0x64);
    // Sectors 298 and 299 are Mode 1 and are delivered before the error at LBA 300, so the data
    // and the check condition come together.
    EXPECT_EQ(r.data.size(), 2u * 2048);
    // F0h is fixed-format sense 70h with the valid bit set, which makes the information field
    // count. It holds 300 = 1 * 256 + 44, and the next check looks at its low byte.
    EXPECT_EQ(r.reply.sense[0], 0xF0);
    EXPECT_EQ(r.reply.sense[6], 44);  // information: LBA 300
}

TEST(CueSheet, SessionsGetLeadOutAndLeadInBetween) {
    TempFolder folder;
    folder.writeBytes("one.bin", rawBytes(1000));
    folder.writeBytes("two.bin", rawBytes(500));
    auto drive = open(folder.write("multi.cue", "REM SESSION 01\nFILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                                "    INDEX 01 00:00:00\nREM SESSION 02\nFILE \"two.bin\" BINARY\n"
                                                "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n"));
    // Session 2 starts after a lead-out of 6750 and a lead-in of 4500 sectors, and a pregap of 150.
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(toc.data.size(), 28u);
    // Track 2 starts at LBA 12400 and the lead-out is at 12900. Both fit in 16 bits, so the two
    // low address bytes are enough.
    EXPECT_EQ(toc.data[4 + 8 + 6] << 8 | toc.data[4 + 8 + 7], 1000 + 6750 + 4500 + 150);
    EXPECT_EQ(toc.data[4 + 16 + 6] << 8 | toc.data[4 + 16 + 7], 12400 + 500);
    const Result session = run(*drive, {0x43, 0, 1, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    // Format 1 names the first and last session and the first track of the last one: track 2, a
    // data track, at 3070h = 12400.
    EXPECT_EQ(session.data, (Bytes{0, 10, 1, 2, 0, 0x14, 2, 0, 0, 0, 0x30, 0x70}));
    const Result full = run(*drive, {0x43, 0x02, 2, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    // Session 1 has six descriptors of 11 bytes: A0h, A1h, A2h, track 1, B0h and C0h. Session 2
    // has five, since C0h comes once on the disc. The offsets below, 4, 5 and 10, count in this
    // order.
    ASSERT_EQ(full.data.size(), 4u + 11 * 11);
    const std::uint8_t* b0 = &full.data[4 + 4 * 11];
    // B0h tells where the next session's program area may start: 02:45:25 is 12400 frames, which
    // is LBA 12250 after the 150 of the address offset, the start of session 2's pregap. The 2
    // counts the session's ADR 5 descriptors, B0h and C0h.
    EXPECT_EQ(Bytes(b0, b0 + 11), (Bytes{1, 0x50, 0, 0xB0, 2, 45, 25, 2, 79, 59, 74}));
    const std::uint8_t* c0 = &full.data[4 + 5 * 11];
    EXPECT_EQ(Bytes(c0, c0 + 4), (Bytes{1, 0x50, 0, 0xC0}));
    const std::uint8_t* last = &full.data[4 + 10 * 11];
    // With no session after it, the last one gives FFh for the next start and counts one ADR 5
    // descriptor, its own.
    EXPECT_EQ(Bytes(last, last + 11), (Bytes{2, 0x54, 0, 0xB0, 0xFF, 0xFF, 0xFF, 1, 79, 59, 74}));
    // The CDB's track byte is a session number in this format. From session 2 on there are five
    // descriptors, and session 3 does not exist and is refused.
    const Result fromTwo = run(*drive, {0x43, 0x02, 2, 0, 0, 0, 2, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(fromTwo.data.size(), 4u + 5 * 11);
    EXPECT_EQ(run(*drive, {0x43, 0x02, 2, 0, 0, 0, 3, 0x10, 0x00, 0, 0, 0}).asc(), 0x24);
    const Result info = run(*drive, {0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    // 0Eh is a finished disc whose last session is complete. After it come first track 1, two
    // sessions, and track 2 as both the first and the last track of the last session.
    EXPECT_EQ(Bytes(info.data.begin() + 2, info.data.begin() + 7), (Bytes{0x0E, 1, 2, 2, 2}));
    // Between the sessions nothing can be read.
    EXPECT_EQ(run(*drive, readCdCdb(2000, 1, 0x10)).asc(), 0x21);
    // SEEK(10) to 07D0h = 2000, in the gap between the sessions, is refused as the read is: LBA
    // out of range.
    EXPECT_EQ(run(*drive, {0x2B, 0, 0, 0, 0x07, 0xD0, 0, 0, 0, 0}).asc(), 0x21);
}

TEST(CueSheet, Mode2SectorsByTheirSubheader) {
    TempFolder folder;
    // A 2336-byte sector is stored without sync and header, so it starts with the 8-byte subheader
    // and its user data follows at byte 8.
    Bytes sectors(3 * 2336, 0);
    // Byte 2 of the subheader is the submode, whose bit 20h marks Form 2. The form is a matter of
    // the sector, not of the track, so one track holds both.
    sectors[2336 + 2] = 0x20;  // sector 1 is Form 2
    sectors[8] = 0xAB;         // first user byte of sector 0
    folder.writeBytes("xa.bin", sectors);
    auto drive = open(folder.write("xa.cue", "FILE \"xa.bin\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"));
    const Result ten = run(*drive, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048);
    EXPECT_EQ(ten.data.size(), 2048u);
    EXPECT_EQ(ten.data[0], 0xAB);
    // Type 4 is Mode 2 Form 1 with 2048 user bytes, type 5 is Form 2 with 2324, and type 3 takes
    // the whole 2336 bytes whatever the subheader says. Asking for Form 1 at the Form 2 sector is
    // refused.
    EXPECT_EQ(run(*drive, readCdCdb(0, 1, 0x10, 0, 4)).data.size(), 2048u);
    EXPECT_EQ(run(*drive, readCdCdb(1, 1, 0x10, 0, 5)).data.size(), 2324u);
    EXPECT_EQ(run(*drive, readCdCdb(1, 1, 0x10, 0, 4)).asc(), 0x64);
    EXPECT_EQ(run(*drive, readCdCdb(1, 1, 0x10, 0, 3)).data.size(), 2336u);
    // 78h asks for header, subheader, user data and EDC/ECC, which is the raw sector less its 12
    // sync bytes: 2340. The drive has to supply the header, as the file has none.
    EXPECT_EQ(run(*drive, readCdCdb(0, 1, 0x78, 0, 0)).data.size(), 4u + 8 + 2048 + 280);
    const Result info = run(*drive, {0x51, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(info.data[8], 0x20);  // CD-ROM XA
}

TEST(CueSheet, CdTextFromTitleAndPerformer) {
    TempFolder folder;
    folder.writeBytes("t.bin", rawBytes(400));
    auto drive = open(folder.write("t.cue", "TITLE Album\nPERFORMER \"Band\"\nFILE \"t.bin\" BINARY\n"
                                            "TRACK 01 AUDIO\nTITLE Song\nINDEX 01 00:00:00\n"
                                            "TRACK 02 AUDIO\nTITLE \"Other\"\nPERFORMER Guest\nINDEX 01 00:02:00\n"));
    const Result r = run(*drive, {0x43, 0, 5, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(r.data.size(), 4u + 6 * 18);
    // 6Eh is 110: two header bytes and six packs of 18.
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + 4), (Bytes{0, 0x6E, 0, 0}));
    // A pack is 4 header bytes, 12 of payload and a 2-byte CRC. This leaves out the CRC, which the
    // loop at the end checks.
    auto pack = [&](std::size_t n) { return Bytes(r.data.begin() + 4 + 18 * n, r.data.begin() + 4 + 18 * n + 16); };
    auto text = [](std::initializer_list<int> head, const std::string& t) {
        Bytes b;
        for (int x : head) {
            b.push_back(static_cast<std::uint8_t>(x));
        }
        b.insert(b.end(), t.begin(), t.end());
        b.resize(16, 0);
        return b;
    };
    // The lengths are given because the texts hold zero bytes, at which a plain literal would end.
    // Titles run on from pack to pack: this one has room for just the first letter of "Other".
    EXPECT_EQ(pack(0), text({0x80, 0, 0, 0}, std::string("Album\0Song\0O", 12)));
    // The header says that the pack starts in track 2, is number 1 in sequence, and that one
    // character of its text came in the pack before.
    EXPECT_EQ(pack(1), text({0x80, 2, 1, 1}, "ther"));
    // Track 1 has no PERFORMER and gets an empty text, hence two zeros in a row. Without it
    // "Guest" would be read as track 1's.
    EXPECT_EQ(pack(2), text({0x81, 0, 2, 0}, std::string("Band\0\0Guest", 11)));
    // Size packs, first part: character set 0, tracks 1 to 2, then the number of packs of each
    // type from 80h on, here two of titles and one of performers.
    EXPECT_EQ(pack(3), (Bytes{0x8F, 0, 3, 0, 0, 1, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0}));
    // The counts go on to type 8Fh, three packs, and then comes the last sequence number of block
    // 0, which is 5.
    EXPECT_EQ(pack(4), (Bytes{0x8F, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 0, 0, 0}));
    // The third part ends with the language code of each block; 09h is English.
    EXPECT_EQ(pack(5), (Bytes{0x8F, 2, 5, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
    for (std::size_t n = 0; n < 6; ++n) {
        const std::uint8_t* p = &r.data[4 + 18 * n];
        // The CRC is taken over the 16 bytes before it and stored high byte first, with the same
        // function as for Q frames.
        const std::uint16_t crc = virtual_drive::qCrc(p, 16);
        EXPECT_EQ(p[16] << 8 | p[17], crc) << n;
    }
}

// CDTEXTFILE packs: at most what a disc's lead-in holds (8 blocks of 256
// packs) over all CDTEXTFILE lines of a sheet; the line past it is named.
TEST(CueSheet, CdTextPastWhatADiscHoldsIsRefused) {
    TempFolder folder;
    folder.writeBytes("t.bin", rawBytes(10));
    folder.writeBytes("full.cdt", Bytes(2048 * 18, 0x80));
    folder.writeBytes("one.cdt", Bytes(18, 0x80));
    const std::string tail = "FILE \"t.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    auto full = open(folder.write("full.cue", "CDTEXTFILE full.cdt\n" + tail));
    // Exactly 2048 packs are still accepted. The sheet below adds a single pack and is refused at
    // its second line, so the bound is tested from both sides.
    ASSERT_NE(full, nullptr);
    // The answer is 4 + 2048 * 18 = 36868 bytes, so both the allocation length and the receive
    // area have to be larger than the ones used elsewhere.
    const Result r = run(*full, {0x43, 0, 5, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0}, 0xFFFF);
    EXPECT_EQ(r.data.size(), 4u + 2048 * 18);
    EXPECT_EQ(r.data[0] << 8 | r.data[1], 2 + 2048 * 18);
    const std::string sheet = folder.write("over.cue", "CDTEXTFILE full.cdt\nCDTEXTFILE one.cdt\n" + tail);
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(sheet, error), nullptr);
    EXPECT_EQ(error, sheet + ":2: more CD-TEXT than a disc holds (2048 packs: 8 blocks of 256)");
}

TEST(CueSheet, CdgTrackKeepsItsGraphicsInRw) {
    TempFolder folder;
    // A CDG sector is 2352 bytes of audio and 96 of raw sub-channel, stored together.
    Bytes sectors(10 * 2448, 0);
    sectors[3 * 2448 + 100] = 0x11;        // audio byte of sector 3
    sectors[3 * 2448 + 2352 + 5] = 0xFF;   // sub-channel byte 5: R-W bits 3Fh (P and Q bits ignored)
    folder.writeBytes("g.bin", sectors);
    auto drive = open(folder.write("g.cue", "FILE \"g.bin\" BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n"));
    const Result r = run(*drive, readCdCdb(3, 1, 0x10, 0x01, 1), 2448);
    ASSERT_EQ(r.data.size(), 2448u);
    EXPECT_EQ(r.data[100], 0x11);
    EXPECT_EQ(r.data[2352 + 5] & 0x3F, 0x3F);
    Bytes channels(96);
    // Turns 96 bytes with one bit of every channel into 12 bytes a channel, P first, so that Q is
    // at bytes 12 to 23.
    virtual_drive::deinterleave(&r.data[2352], channels.data());
    virtual_drive::QFrame q{};
    std::copy(channels.begin() + 12, channels.begin() + 24, q.begin());
    EXPECT_TRUE(virtual_drive::qCrcValid(q));
    // The file's own Q bits would make this byte 04h, from the one bit set in sub-channel byte 5.
    // 01h with a good CRC shows that the drive makes Q itself and takes R-W from the file.
    EXPECT_EQ(q[0], 0x01);
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    EXPECT_EQ(toc.data[4 + 8 + 7], 10);  // lead-out after 10 sectors of 2448 bytes
}

TEST(CueSheet, BadSheetsNameFileLineAndFault) {
    struct Case {
        const char* sheet;
        const char* message;
    };
    // Where a fault shows up late, the message names the line it belongs to: a missing INDEX 01 or
    // an INDEX past the end is reported at the TRACK line. An empty sheet has no line to name.
    const Case cases[] = {
        {"TRACK 01 AUDIO\n", ":1: TRACK before any FILE"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", ":3: INDEX needs a number from 0 to 99"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", ":3: INDEX needs"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 MODE3/2352\n", ":2: unsupported track mode \"MODE3/2352\""},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n",
         ":4: track 03 does not follow track 1"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\n", ":2: track 1 has no INDEX 01"},
        {"FILE \"missing.bin\" BINARY\n", ":1: cannot open the data file \"missing.bin\""},
        {"FILE \"d.bin\" AIFF\n", ":1: unsupported FILE type \"AIFF\""},
        {"FILE \"d.bin\" WAVE\n", ":1: \"d.bin\": not a RIFF WAVE file"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nISRC AB-CD7-65-4321\n", ":3: ISRC needs 12 characters"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nISRC ab-cd7-65-43210\n", ":3: ISRC needs 12 characters"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nISRC ABCD7-65-43210\n", ":3: ISRC needs 12 characters"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:00:20\n",
         ":2: the last INDEX of track 1 lies past its FILE's end"},
        {"CATALOG 12345\n", ":1: CATALOG needs 13 digits"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nISRC US-AB-99-12345\n", ":3: ISRC needs 12 characters"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nFLAGS XYZ\n", ":3: unknown flag \"XYZ\""},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n", ":4: PREGAP after INDEX"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nINDEX 02 00:00:10\n", ":4: INDEX 02 out of order"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:30:00\n",
         ":4: track 2 holds no sector of its FILE"},
        {"FILE \"d.bin\" BINARY\nTRAK 01 AUDIO\n", ":2: unknown command \"TRAK\""},
        {"", ": no TRACK"},
        {"REM SESSION 02\n", ":1: REM SESSION 02 where session 1 comes next"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 03\n",
         ":4: REM SESSION 03 where session 2 comes next"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nREM SESSION 02\nREM SESSION 03\n",
         ":5: session 2 holds no track"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nFILE \"d.bin\" BINARY\nINDEX 01 00:00:00\n",
         ":5: the indexes of track 1 lie in two FILEs"},
    };
    TempFolder folder;
    // Ten sectors: short enough that an INDEX at frame 20 or second 30 lies past the end, long
    // enough for the sheets that need a sector at frame 0.
    folder.writeBytes("d.bin", rawBytes(10));
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.write("bad" + std::to_string(n++) + ".cue", c.sheet);
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << c.sheet;
        // Finding the text at position 0 means that the error starts with it, so a table entry may
        // give just the start of a long message.
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
    }
}

// What cd-info lists for a cue sheet: track number, LSN and the MCN.
std::string runCdInfo(const std::string& cue) {
    // The path stands in single quotes for the shell and must not hold one itself.
    const std::string command = "cd-info --no-device-info --no-cddb --no-analyze --cue-file '" + cue + "' 2>/dev/null";
    // pclose runs as the pointer goes out of scope. If popen fails, the pointer is null, pclose is
    // not called, and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        out += buffer.data();
    }
    return out;
}

// cd-info reads the data file named like the sheet, in one session, and
// takes 2352 bytes a sector: the sheets it reads as we do are of that kind.
TEST(CueSheet, SameLayoutAsCdInfoReads) {
    if (std::system("command -v cd-info >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cd-info (libcdio-utils) is not installed";
    }
    // LSNs both should give: 0, 450, 685 and lead-out 900 for the first sheet; 3, 375 and 900 for
    // the second.
    const char* const sheets[] = {R"(CATALOG 7612345678905
FILE "peer.bin" BINARY
  TRACK 01 MODE1/2352
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    ISRC USABC9912345
    INDEX 00 00:04:00
    INDEX 01 00:06:00
  TRACK 03 AUDIO
    FLAGS DCP
    INDEX 01 00:09:10
)",
                                  // Sectors before track 1's INDEX 01: its pregap, served.
                                  R"(CATALOG 7612345678905
FILE "peer.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:03
  TRACK 02 AUDIO
    INDEX 01 00:05:00
)"};
    for (const char* sheet : sheets) {
        TempFolder folder;
        folder.writeBytes("peer.bin", rawBytes(900));
        const std::string cue = folder.write("peer.cue", sheet);
        std::istringstream listing(runCdInfo(cue));
        std::vector<std::pair<int, int>> peer;
        std::string mcn;
        for (std::string line; std::getline(listing, line);) {
            int number = 0;
            int lsn = 0;
            char msf[16] = {};
            // A track row has a number, a colon, an MSF time and an LSN. Lines that don't yield
            // all three are passed over. The width of 15 leaves room for the ending zero in msf.
            if (std::sscanf(line.c_str(), " %d: %15s %d", &number, msf, &lsn) == 3) {
                peer.emplace_back(number, lsn);
            }
            const std::string tag = "Media Catalog Number (MCN): ";
            if (line.rfind(tag, 0) == 0) {
                mcn = line.substr(tag.size());
            }
        }
        auto drive = open(cue);
        const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
        std::vector<std::pair<int, int>> ours;
        for (std::size_t at = 4; at + 8 <= toc.data.size(); at += 8) {
            // The lead-out is AAh in the TOC, and 170 is the same number as cd-info prints it.
            const int number = toc.data[at + 2] == 0xAA ? 170 : toc.data[at + 2];
            ours.emplace_back(number, toc.data[at + 4] << 24 | toc.data[at + 5] << 16 | toc.data[at + 6] << 8 |
                                          toc.data[at + 7]);
        }
        EXPECT_EQ(ours, peer) << sheet;
        // Two empty lists would compare equal, so a minimum is asked for: two tracks and the
        // lead-out.
        EXPECT_GE(ours.size(), 3u);
        const Result ourMcn = run(*drive, {0x42, 0, 0x40, 2, 0, 0, 0, 1, 0, 0, 0, 0});
        // If the listing had no MCN line, mcn would be empty and this would fail against the 13
        // digits.
        EXPECT_EQ(std::string(ourMcn.data.begin() + 9, ourMcn.data.begin() + 22), mcn);
    }
}

}  // namespace
}  // namespace vdrive_test
