// Nero NRG images: both footers and chunk layouts (NER5 with CUEX and DAOX,
// NERO with CUES and DAOI), several sessions, track-at-once ETN2, sectors
// with 16 bytes of Q or 96 of raw P-W after them, and the messages of
// damaged files naming the offset or the chunk.
#include <gtest/gtest.h>

#include <algorithm>

#include "disc/subchannel.h"
#include "images/loaders.h"
#include "nrg_writer.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using nrg_writer::Bytes;
using virtual_drive::TrackMode;

std::shared_ptr<const virtual_drive::Disc> load(const std::string& path, std::string& error) {
    return virtual_drive::loadNeroImage(path, error);
}

// NER5: track 1 Mode 1 (40 sectors), track 2 audio of 2448-byte sectors
// (raw P-W after each, R-W bits 15h), 10 pregap sectors stored, index 1 at
// 50, 30 sectors, index 2 at 60; CUEX, DAOX, SINF, MTYP.
Bytes mixedV2() {
    Bytes out;
    for (std::size_t s = 0; s < 40; ++s) {
        appendPatternSector(out, s, 2048);
    }
    const std::uint64_t audio = out.size();
    for (std::size_t s = 0; s < 40; ++s) {
        appendPatternSector(out, s, 2352);
        out.insert(out.end(), 96, 0x15);
    }
    const std::uint64_t chain = out.size();
    Bytes cues;
    nrg_writer::appendCue(cues, true, 0x41, 0, 0, -150);
    nrg_writer::appendCue(cues, true, 0x41, 1, 0, -150);
    nrg_writer::appendCue(cues, true, 0x41, 1, 1, 0);
    nrg_writer::appendCue(cues, true, 0x21, 2, 0, 40);
    nrg_writer::appendCue(cues, true, 0x21, 2, 1, 50);
    nrg_writer::appendCue(cues, true, 0x21, 2, 2, 60);
    nrg_writer::appendCue(cues, true, 0x01, 0xAA, 1, 80);
    nrg_writer::appendChunk(out, "CUEX", cues);
    nrg_writer::appendChunk(out, "DAOX",
                            nrg_writer::daoChunk(true, "4006381333931", 1,
                                                 {{"", 2048, 0x00, 0, 0, audio},
                                                  {"USABC9912345", 2448, 0x10, audio, audio + 10 * 2448, chain}}));
    nrg_writer::appendChunk(out, "SINF", nrg_writer::number(2));
    nrg_writer::appendChunk(out, "MTYP", nrg_writer::number(1));
    nrg_writer::appendEnd(out, true, chain);
    return out;
}

TEST(Nrg, Version2TracksIndexesAndRawSubchannel) {
    TempFolder folder;
    const std::string path = folder.writeBytes("m.nrg", mixedV2());
    std::string error;
    const auto disc = load(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 2u);
    EXPECT_EQ(disc->tracks[0].mode, TrackMode::mode1);
    EXPECT_EQ(disc->tracks[0].start, 0);
    EXPECT_EQ(disc->tracks[1].mode, TrackMode::audio);
    EXPECT_EQ(disc->tracks[1].control, virtual_drive::CONTROL_DCP);
    EXPECT_EQ(disc->tracks[1].pregapStart, 40);
    EXPECT_EQ(disc->tracks[1].start, 50);
    EXPECT_EQ(disc->tracks[1].indexStarts, (std::vector<std::int32_t>{60}));
    EXPECT_EQ(disc->tracks[1].isrc, "USABC9912345");
    EXPECT_EQ(disc->mcn, "4006381333931");
    EXPECT_EQ(disc->leadOut(), 80);
    const auto drive = open(path);
    const Result user = run(*drive, {0x28, 0, 0, 0, 0, 39, 0, 0, 1, 0}, 2048);
    ASSERT_EQ(user.reply.status, 0);
    for (std::size_t k = 0; k < 2048; ++k) {
        ASSERT_EQ(user.data[k], patternByte(39, k)) << k;
    }
    const Result raw = run(*drive, readCdCdb(45, 1, 0xF8, 1), 2352 + 96);
    ASSERT_EQ(raw.reply.status, 0);
    EXPECT_EQ(raw.data[0], 5);  // the 6th stored sector of the track
    EXPECT_EQ(raw.data[1], 0x5A);
    EXPECT_TRUE(std::all_of(raw.data.begin() + 2352, raw.data.end(), [](std::uint8_t b) { return b == 0x15; }));
}

// NERO: session 1 audio of 2368-byte sectors (Q after each), session 2 a
// Mode 1 track whose pregap the file does not store; CUES, DAOI twice.
Bytes multiV1() {
    Bytes out;
    for (std::size_t s = 0; s < 20; ++s) {
        appendPatternSector(out, s, 2352);
        virtual_drive::QFrame q{0x01, 0x01, 0x01, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(s)};
        virtual_drive::setQCrc(q);
        out.insert(out.end(), q.begin(), q.end());
        out.insert(out.end(), 4, 0);
    }
    const std::uint64_t data = out.size();
    for (std::size_t s = 0; s < 30; ++s) {
        appendPatternSector(out, s, 2048);
    }
    const std::uint64_t chain = out.size();
    Bytes cues;
    nrg_writer::appendCue(cues, false, 0x01, 0, 0, -150);
    nrg_writer::appendCue(cues, false, 0x01, 1, 0, -150);
    nrg_writer::appendCue(cues, false, 0x01, 1, 1, 0);
    nrg_writer::appendCue(cues, false, 0x01, 0xAA, 1, 20);
    nrg_writer::appendChunk(out, "CUES", cues);
    nrg_writer::appendChunk(out, "DAOI", nrg_writer::daoChunk(false, "", 1, {{"", 2368, 0x07, 0, 0, data}}));
    cues.clear();
    nrg_writer::appendCue(cues, false, 0x41, 0, 0, 11270);
    nrg_writer::appendCue(cues, false, 0x41, 2, 0, 11270);
    nrg_writer::appendCue(cues, false, 0x41, 2, 1, 11420);
    nrg_writer::appendCue(cues, false, 0x41, 0xAA, 1, 11450);
    nrg_writer::appendChunk(out, "CUES", cues);
    nrg_writer::appendChunk(out, "DAOI", nrg_writer::daoChunk(false, "", 2, {{"", 2048, 0x00, data, data, chain}}));
    nrg_writer::appendEnd(out, false, chain);
    return out;
}

TEST(Nrg, Version1SessionsAndStoredQ) {
    TempFolder folder;
    const std::string path = folder.writeBytes("s.nrg", multiV1());
    std::string error;
    const auto disc = load(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->sessions.size(), 2u);
    EXPECT_EQ(disc->sessions[0].leadOut, 20);
    EXPECT_EQ(disc->tracks[1].session, 2);
    EXPECT_EQ(disc->tracks[1].pregapStart, 11420);
    EXPECT_EQ(disc->tracks[1].start, 11420);
    EXPECT_EQ(disc->leadOut(), 11450);
    const auto drive = open(path);
    const Result q = run(*drive, readCdCdb(7, 1, 0x10, 2), 2352 + 16);
    ASSERT_EQ(q.reply.status, 0);
    EXPECT_EQ(q.data[2352 + 9], 7);  // Q as stored
    const Result user = run(*drive, {0x28, 0, 0, 0, 0x2C, 0x9C + 29, 0, 0, 1, 0}, 2048);
    ASSERT_EQ(user.reply.status, 0);
    EXPECT_EQ(user.data[5], patternByte(29, 5));
}

TEST(Nrg, TrackAtOnceEntries) {
    Bytes out;
    for (std::size_t s = 0; s < 50; ++s) {
        appendPatternSector(out, s, 2048);
    }
    const std::uint64_t chain = out.size();
    Bytes etn;
    for (int t = 0; t < 2; ++t) {  // offset, length, mode, LBA, 8 bytes unused
        nrg_writer::putBe(etn, static_cast<std::uint64_t>(t) * 20 * 2048, 8);
        nrg_writer::putBe(etn, (t == 0 ? 20 : 30) * 2048, 8);
        nrg_writer::putBe(etn, 0, 4);
        nrg_writer::putBe(etn, static_cast<std::uint64_t>(t) * 20, 4);
        nrg_writer::putBe(etn, 0, 8);
    }
    nrg_writer::appendChunk(out, "ETN2", etn);
    nrg_writer::appendChunk(out, "SINF", nrg_writer::number(2));
    nrg_writer::appendEnd(out, true, chain);
    TempFolder folder;
    std::string error;
    const auto disc = load(folder.writeBytes("t.nrg", out), error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 2u);
    EXPECT_EQ(disc->tracks[1].start, 20);
    EXPECT_EQ(disc->leadOut(), 50);
}

// Damaged images: the footer, the chain and the tables checked against the file.
struct Damage {
    const char* name;
    void (*apply)(Bytes& image);
    const char* message;  // after "PATH: "
};

std::size_t find(const Bytes& b, const char* id) {
    const auto at = std::search(b.begin(), b.end(), id, id + 4);
    return static_cast<std::size_t>(at - b.begin());
}

class DamagedNrg : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedNrg, RefusedNamingWhere) {
    Bytes image = mixedV2();
    GetParam().apply(image);
    TempFolder folder;
    const std::string path = folder.writeBytes("d.nrg", image);
    std::string error;
    EXPECT_FALSE(load(path, error));
    EXPECT_EQ(error, path + ": " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Nrg, DamagedNrg,
    ::testing::Values(
        Damage{"Truncated", [](Bytes& b) { b.resize(b.size() - 3); },
               "no NRG footer (NER5 or NERO in the last 12 or 8 bytes)"},
        Damage{"FooterPastEnd", [](Bytes& b) { b[b.size() - 8] = 0x7F; },
               "the footer's chunk offset 9151314442817027712 lies past the chunks' end (180050)"},
        Damage{"ChunkLengthPastEnd", [](Bytes& b) { b[find(b, "CUEX") + 5] = 0x70; },
               "chunk CUEX at offset 179840: 7340088 bytes run past the chain's end"},
        Damage{"NoEnd", [](Bytes& b) { b[find(b, "END!")] = 'X'; },
               "the chunk chain runs past its end at offset 180050 (no END! chunk)"},
        Damage{"TracksPastTable", [](Bytes& b) { b[find(b, "DAOX") + 8 + 21] = 60; },
               "chunk DAOX at offset 179904: tracks 1 to 60 do not fit its 106 bytes"},
        Damage{"OffsetPastData",
               [](Bytes& b) {
                   const std::size_t end = find(b, "DAOX") + 8 + 22 + 42 + 18 + 16;
                   b[end] = 0x7F;
               },
               "chunk DAOX at offset 179904, track 2: offsets 81920, 106400, 9151314442817027712 are not whole sectors "
               "of 2448 bytes within the data (179840 bytes)"},
        Damage{"UnknownMode", [](Bytes& b) { b[find(b, "DAOX") + 8 + 22 + 14] = 0x42; },
               "chunk DAOX at offset 179904, track 1: unknown mode code 66"},
        Damage{"SizeAgainstMode",
               [](Bytes& b) {
                   const std::size_t at = find(b, "DAOX") + 8 + 22 + 12;
                   b[at] = 0x09;
                   b[at + 1] = 0x40;
               },
               "chunk DAOX at offset 179904, track 1: sector size 2368 does not fit mode code 0"}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

TEST(Nrg, ChunkCountBounded) {
    Bytes out(2048, 0);
    for (int i = 0; i < 2000; ++i) {
        nrg_writer::appendChunk(out, "XXXX", {});
    }
    nrg_writer::appendEnd(out, true, 2048);
    TempFolder folder;
    const std::string path = folder.writeBytes("c.nrg", out);
    std::string error;
    EXPECT_FALSE(load(path, error));
    EXPECT_EQ(error, path + ": more than 1024 chunks (no END! chunk)");
}

}  // namespace
}  // namespace vdrive_test
