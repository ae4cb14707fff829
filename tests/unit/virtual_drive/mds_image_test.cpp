// MDS/MDF images: tracks of every stored form (user data, raw sectors with
// 96 bytes of raw P-W after each), stored pregaps, several sessions, data in
// several parts named in 16-bit characters, the ".mdf beside an .mds" path,
// DVD and other descriptors refused by name, and the messages of damaged
// descriptors naming the offset.
#include <gtest/gtest.h>

#include <algorithm>

#include "images/loaders.h"
#include "mds_writer.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using mds_writer::Bytes;
using virtual_drive::TrackMode;

// A failed load returns a null pointer and leaves its message in error, so the tests check both.
std::shared_ptr<const virtual_drive::Disc> load(const std::string& path, std::string& error) {
    return virtual_drive::loadMdsImage(path, error);
}

// Track 1 Mode 1 (40 sectors of 2048 bytes, its pregap before LBA 0 not
// stored); track 2 audio of 2448-byte sectors (raw P-W 15h after each), 10
// pregap sectors stored from LBA 40, index 1 at 50, 30 sectors; lead-out 80.
mds_writer::Session mixedSession() {
    mds_writer::Session s;
    s.leadOut = 80;
    // The pregap of 150 puts index 0 at LBA -150, before the disc's first readable sector. Offset
    // 0 in the data therefore belongs to LBA 0, and the loaded track is expected to have
    // pregapStart 0, not -150.
    s.tracks.push_back({1, 0xAA, false, 4, 2048, 0, 150, 40, 0, {"*.mdf"}, false});
    // The offset is that of the first pregap sector, LBA 40, not of index 1. The 10 pregap sectors
    // and the 30 from index 1 make 40 stored sectors, and 50 + 30 gives the lead-out, 80.
    s.tracks.push_back({2, 0xA9, true, 2, 2448, 50, 10, 30, 40 * 2048, {"*.mdf"}, false});
    return s;
}

// The data file that mixedSession() describes: 40 * 2048 + 40 * 2448 = 179840 bytes, the size
// quoted in the DataPastMdf message. A change to the tracks there needs the same change here.
Bytes mixedData() {
    Bytes out;
    for (std::size_t s = 0; s < 40; ++s) {
        appendPatternSector(out, s, 2048);
    }
    // The pattern restarts at 0 with the track's first pregap sector, so LBA n of track 2 carries
    // the pattern of sector n - 40.
    for (std::size_t s = 0; s < 40; ++s) {
        appendPatternSector(out, s, 2352);
        // One constant fills the sub-channel, so a reader stepping by 2352 instead of 2448 bytes
        // would run these bytes into the following sector and fail the pattern checks.
        out.insert(out.end(), 96, 0x15);
    }
    return out;
}

TEST(Mds, TracksStoredPregapAndRawSubchannel) {
    TempFolder folder;
    folder.writeBytes("m.mdf", mixedData());
    const std::string path = folder.writeBytes("m.mds", mds_writer::descriptor({mixedSession()}));
    std::string error;
    const auto disc = load(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 2u);
    EXPECT_EQ(disc->tracks[0].mode, TrackMode::mode1);
    EXPECT_EQ(disc->tracks[0].pregapStart, 0);
    EXPECT_EQ(disc->tracks[0].start, 0);
    EXPECT_EQ(disc->tracks[1].mode, TrackMode::audio);
    EXPECT_EQ(disc->tracks[1].control, virtual_drive::CONTROL_DCP);
    EXPECT_EQ(disc->tracks[1].pregapStart, 40);
    EXPECT_EQ(disc->tracks[1].start, 50);
    EXPECT_EQ(disc->leadOut(), 80);
    const auto drive = open(folder.path() + "/m.mdf");  // the data file names its descriptor
    // READ(10) of LBA 39, the last sector of track 1, which ends right where the pregap of track 2
    // begins in the data file.
    const Result user = run(*drive, {0x28, 0, 0, 0, 0, 39, 0, 0, 1, 0}, 2048);
    ASSERT_EQ(user.reply.status, 0);
    for (std::size_t k = 0; k < 2048; ++k) {
        ASSERT_EQ(user.data[k], patternByte(39, k)) << k;
    }
    // LBA 45 lies in the stored pregap (40 to 49), so the answer has to come from the file. The
    // last argument asks for the raw sub-channel, which adds 96 bytes to the 2352 of the sector.
    const Result raw = run(*drive, readCdCdb(45, 1, 0xF8, 1), 2352 + 96);
    ASSERT_EQ(raw.reply.status, 0);
    EXPECT_EQ(raw.data[0], 5);  // the 6th stored sector of the track, its pregap's
    EXPECT_EQ(raw.data[1], 0x5A);
    EXPECT_TRUE(std::all_of(raw.data.begin() + 2352, raw.data.end(), [](std::uint8_t b) { return b == 0x15; }));
}

// Session 1: audio, 20 sectors; session 2: track 2 Mode 1, its 150-sector
// pregap stored from 11270 (20 + 6750 + 4500), index 1 at 11420, 30
// sectors, lead-out 11450; the data in two parts, the second beginning 1000
// bytes into the sector at 11420, both named in 16-bit characters.
TEST(Mds, SessionsAndDataInParts) {
    Bytes data;
    for (std::size_t s = 0; s < 20; ++s) {
        appendPatternSector(data, s, 2352);
    }
    // The pregap of track 2 is zeros, unlike the pattern sectors after it, so a track start that
    // is off by the pregap shows up as wrong data.
    data.insert(data.end(), 150 * 2048, 0);
    for (std::size_t s = 0; s < 30; ++s) {
        appendPatternSector(data, s, 2048);
    }
    // 47040 bytes of audio, 307200 of pregap and 1000 more put the cut at 355240. The sector at
    // LBA 11420 then has its first 1000 bytes in s.mdf and the other 1048 in s.md0.
    const std::size_t cut = 20 * 2352 + 150 * 2048 + 1000;
    TempFolder folder;
    folder.writeBytes("s.mdf", Bytes(data.begin(), data.begin() + cut));
    folder.writeBytes("s.md0", Bytes(data.begin() + cut, data.end()));
    mds_writer::Session one;
    one.leadOut = 20;
    // Both tracks name both parts, because a track's offset counts through the parts joined in
    // this order and not within one file.
    one.tracks.push_back({1, 0xA9, false, 0, 2352, 0, 150, 20, 0, {"*.mdf", "*.md0"}, true});
    mds_writer::Session two;
    two.leadOut = 11450;
    // The offset 20 * 2352 = 47040 is where the pregap's first sector, LBA 11270, is stored. Index
    // 1 follows 150 sectors later, and 11420 + 30 is the lead-out.
    two.tracks.push_back({2, 0xAA, false, 4, 2048, 11420, 150, 30, 20 * 2352, {"*.mdf", "*.md0"}, true});
    const std::string path = folder.writeBytes("s.mds", mds_writer::descriptor({one, two}, 1));
    std::string error;
    const auto disc = load(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->sessions.size(), 2u);
    EXPECT_EQ(disc->sessions[0].leadOut, 20);
    EXPECT_EQ(disc->tracks[1].session, 2);
    EXPECT_EQ(disc->tracks[1].pregapStart, 11270);
    EXPECT_EQ(disc->tracks[1].start, 11420);
    EXPECT_EQ(disc->leadOut(), 11450);
    const auto drive = open(path);
    // The first of these sectors straddles the two files, the second is the last of the disc and
    // lies wholly in the second file.
    for (const std::int32_t lba : {11420, 11449}) {
        // Both addresses fit in 16 bits, so the two low address bytes of the CDB are enough: 11420
        // is 2C9Ch, sent as 2Ch, 9Ch.
        const Result user = run(*drive, {0x28, 0, 0, 0, lba >> 8, lba & 0xFF, 0, 0, 1, 0}, 2048);
        ASSERT_EQ(user.reply.status, 0) << lba;
        for (std::size_t k = 0; k < 2048; ++k) {
            ASSERT_EQ(user.data[k], patternByte(lba - 11420, k)) << lba << " " << k;
        }
    }
}

TEST(Mds, OtherDescriptorsRefusedByName) {
    TempFolder folder;
    folder.writeBytes("d.mdf", mixedData());
    std::string error;
    // The sessions are those that load as a CD in the first test, so the medium type alone causes
    // the refusal.
    const std::string dvd = folder.writeBytes("d.mds", mds_writer::descriptor({mixedSession()}, 0x10));
    EXPECT_FALSE(load(dvd, error));
    EXPECT_EQ(error, dvd + ": a DVD descriptor (medium type DVD-ROM); only CD images are served");
    Bytes two = mds_writer::descriptor({mixedSession()});
    // Bytes 10h and 11h hold the major and the minor version, which the writer sets to 1 and 3.
    two[0x10] = 2;
    two[0x11] = 1;
    const std::string v2 = folder.writeBytes("v.mds", two);
    EXPECT_FALSE(load(v2, error));
    EXPECT_EQ(error, v2 + ": an MDS descriptor of version 2.1; only version 1.x descriptors are read");
    mds_writer::Session gone = mixedSession();
    // Track 1 gets a file that exists, so the loader passes it and the error names track 2 and the
    // file it lacks, resolved against the descriptor's folder.
    gone.tracks[0].names = {"d.mdf"};
    gone.tracks[1].names = {"gone.mdf"};
    const std::string missing = folder.writeBytes("g.mds", mds_writer::descriptor({gone}));
    EXPECT_FALSE(load(missing, error));
    EXPECT_EQ(error, missing + ": track 2: " + folder.path() + "/gone.mdf: cannot open the file");
}

// Damaged descriptors of mixedSession(): header 0-57h, session block
// 58h-6Fh, data blocks A0 70h, A1 C0h, A2 110h, track 1 160h, track 2 1B0h;
// then per track its index block, filename block and name: track 1 200h,
// 208h, 218h ("*.mdf"); track 2 21Eh, 226h, 236h; 572 bytes in all.
struct Damage {
    const char* name;
    // A plain function pointer is enough since the damage lambdas capture nothing; each edits or
    // shortens a fresh copy of the descriptor.
    void (*apply)(Bytes& mds);
    const char* message;  // after "PATH: "
};

class DamagedMds : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedMds, RefusedNamingWhere) {
    Bytes mds = mds_writer::descriptor({mixedSession()});
    // The damages address fields by fixed offsets. If the writer's layout moved, they would hit
    // other fields, so the size is checked before the damage is applied.
    ASSERT_EQ(mds.size(), 572u);
    GetParam().apply(mds);
    TempFolder folder;
    folder.writeBytes("d.mdf", mixedData());
    const std::string path = folder.writeBytes("d.mds", mds);
    std::string error;
    EXPECT_FALSE(load(path, error));
    std::string message = GetParam().message;
    // The temporary folder is known only at run time, so the table writes DIR where a message
    // quotes its path. Only the first DIR is replaced.
    if (const auto at = message.find("DIR"); at != std::string::npos) {
        message.replace(at, 3, folder.path());
    }
    EXPECT_EQ(error, path + ": " + message);
}

// Fields are little-endian, so setting a higher byte to 70h makes a value far out of range while
// its low byte stays. Byte 51h turns the session offset 0058h into 7058h = 28760; byte 2Bh of
// track 2's block adds 70000000h to the data offset 81920, giving 1879130112; the length 30
// becomes 701Eh = 28702, which from 50 ends at 28752. In NoLeadOut the point becomes B0h, still a
// permitted value, so the missing A2 is what gets reported.
INSTANTIATE_TEST_SUITE_P(
    Mds, DamagedMds,
    ::testing::Values(
        Damage{"TruncatedInBlocks", [](Bytes& b) { b.resize(0x150); },
               "session block at offset 88: 5 data blocks at offset 112 run past the end of the descriptor (336 "
               "bytes)"},
        Damage{"TruncatedInIndexBlock", [](Bytes& b) { b.resize(0x220); },
               "track 2 (data block at offset 432): its index block at offset 542: its 8 bytes run past the end of "
               "the descriptor (544 bytes)"},
        Damage{"NoMark", [](Bytes& b) { b[0] = 'm'; },
               "no \"MEDIA DESCRIPTOR\" mark at offset 0: not an MDS descriptor"},
        Damage{"SessionsPastEnd", [](Bytes& b) { b[0x51] = 0x70; },
               "session block 1 at offset 28760: its 24 bytes run past the end of the descriptor (572 bytes)"},
        Damage{"NoSession", [](Bytes& b) { b[0x14] = 0; }, "0 sessions at offset 20 (1 to 99)"},
        Damage{"TooManySessions", [](Bytes& b) { b[0x14] = 100; }, "100 sessions at offset 20 (1 to 99)"},
        Damage{"BlocksPastEnd", [](Bytes& b) { b[0x58 + 0x0A] = 200; },
               "session block at offset 88: 200 data blocks at offset 112 run past the end of the descriptor (572 "
               "bytes)"},
        Damage{"DataPastMdf", [](Bytes& b) { b[0x1B0 + 0x2B] = 0x70; },
               "track 2 (data block at offset 432): 40 sectors of 2448 bytes at offset 1879130112 run past the end "
               "of DIR/d.mdf (179840 bytes)"},
        Damage{"LengthPastLeadOut", [](Bytes& b) { b[0x21E + 5] = 0x70; },
               "track 2 (data block at offset 432): 28702 sectors from 50 end at 28752, not at the lead-out, 80"},
        Damage{"NameOffsetPastEnd", [](Bytes& b) { b[0x209] = 0x70; },
               "the file name at offset 28696 lies past the end of the descriptor"},
        Damage{"NameWithoutEnd", [](Bytes& b) { b.resize(0x239); },
               "the file name at offset 566 is empty, or has no end within 1024 characters and the descriptor"},
        Damage{"NameCount", [](Bytes& b) { b[0x160 + 0x31] = 0x70; },
               "track 1 (data block at offset 352): 28673 file names (1 to 256)"},
        Damage{"UnknownMode", [](Bytes& b) { b[0x160] = 0xA7; },
               "track 1 (data block at offset 352): mode byte A7h is none of audio, Mode 1, Mode 2, Form 1, Form 2"},
        Damage{"SizeAgainstMode", [](Bytes& b) { b[0x160 + 0x11] = 0x09; },
               "track 1 (data block at offset 352): sector size 2304 does not fit mode byte AAh"},
        Damage{"SubchannelCount", [](Bytes& b) { b[0x1B0 + 1] = 2; },
               "track 2 (data block at offset 432): 2 sub-channels stored (0, or 8: raw P-W after each sector)"},
        Damage{"Point", [](Bytes& b) { b[0x160 + 4] = 0; },
               "data block at offset 352: point 0 (1 to 99, or A0h and up)"},
        Damage{"NoLeadOut", [](Bytes& b) { b[0x110 + 4] = 0xB0; }, "session 1: no A2 entry (the lead-out)"},
        Damage{"FirstTrack", [](Bytes& b) { b[0x70 + 9] = 2; },
               "session 1: A0 and A1 give tracks 2 to 2, the session block 1 to 2"},
        Damage{"StartAgainstMsf", [](Bytes& b) { b[0x1B0 + 0x24] = 51; },
               "track 2 (data block at offset 432): its start sector 51 is not its TOC entry's 0:2:50"}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vdrive_test
