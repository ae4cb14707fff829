// cdrdao TOC files: the layout of tracks, pregaps and indexes as cdrdao
// read-cd writes them and as people write them by hand, the sector layout
// of every track mode, raw audio byte order, sub-channel stored after each
// sector, and the file:line messages of broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>

#include "disc/subchannel.h"
#include "images/loaders.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using virtual_drive::Disc;
using virtual_drive::TrackMode;

// count bytes of a pattern that differs from byte to byte and from file to file.
Bytes pattern(std::size_t count, std::uint8_t seed) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
    }
    return out;
}

std::shared_ptr<const Disc> load(const std::string& path, std::string& error) {
    return virtual_drive::loadCdrdaoToc(path, error);
}

// As cdrdao read-cd writes a mixed-mode disc: one data file, the audio track
// at a byte offset in it, its pregap and a second index.
constexpr const char* READ_CD_TOC = R"(CD_ROM

CATALOG "4006381333931"

// Track 1
TRACK MODE1
NO COPY
DATAFILE "data.bin" 00:02:00 // length in bytes: 307200

// Track 2
TRACK AUDIO
COPY
PRE_EMPHASIS
TWO_CHANNEL_AUDIO
ISRC "USABC9912345"
CD_TEXT {
  LANGUAGE 0 {
    TITLE "Second"
  }
}
FILE "data.bin" #307200 0 00:03:00
START 00:01:00
INDEX 00:01:00
)";

class ReadCdToc : public ::testing::Test {
protected:
    void SetUp() override {
        data = pattern(150 * 2048 + 225 * 2352, 1);
        folder.writeBytes("data.bin", data);
        path = folder.write(
            "disc.toc",
            std::string("CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Disc\" } }\n") + READ_CD_TOC);
    }
    TempFolder folder;
    Bytes data;
    std::string path;
};

TEST_F(ReadCdToc, TracksPregapsAndIndexes) {
    std::string error;
    const auto disc = load(path, error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 2u);
    const auto& t1 = disc->tracks[0];
    const auto& t2 = disc->tracks[1];
    EXPECT_EQ(t1.mode, TrackMode::mode1);
    EXPECT_EQ(t1.control, virtual_drive::CONTROL_DATA);
    EXPECT_EQ(t1.start, 0);
    EXPECT_EQ(t1.end, 150);
    EXPECT_EQ(t2.mode, TrackMode::audio);
    EXPECT_EQ(t2.control, virtual_drive::CONTROL_DCP | virtual_drive::CONTROL_PRE);
    EXPECT_EQ(t2.pregapStart, 150);
    EXPECT_EQ(t2.start, 225);
    EXPECT_EQ(t2.indexStarts, (std::vector<std::int32_t>{300}));
    EXPECT_EQ(t2.isrc, "USABC9912345");
    EXPECT_EQ(disc->leadOut(), 375);
    EXPECT_EQ(disc->mcn, "4006381333931");
    EXPECT_FALSE(disc->cdText.empty());
}

TEST_F(ReadCdToc, DataAsStoredAudioBigEndianServedLittleEndian) {
    const auto drive = open(path);
    const Result user = run(*drive, {0x28, 0, 0, 0, 0, 149, 0, 0, 1, 0}, 2048);
    ASSERT_EQ(user.reply.status, 0);
    EXPECT_TRUE(std::equal(user.data.begin(), user.data.end(), data.begin() + 149 * 2048));
    const Result audio = run(*drive, readCdCdb(151, 1, 0xF8), 2352);
    ASSERT_EQ(audio.reply.status, 0);
    const std::size_t at = 150 * 2048 + 2352;
    for (std::size_t i = 0; i < 2352; i += 2) {
        ASSERT_EQ(audio.data[i], data[at + i + 1]) << i;
        ASSERT_EQ(audio.data[i + 1], data[at + i]) << i;
    }
}

// Every track mode: two sectors of it, read raw.
struct ModeCase {
    const char* mode;
    std::uint32_t size;
    std::uint8_t modeByte;  // byte 15 of the raw sector
    std::size_t dataAt;     // where the stored bytes land
    int submode;            // byte 18, or -1
};

class TrackModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TrackModes, SectorLayout) {
    const ModeCase c = GetParam();
    TempFolder folder;
    Bytes stored = pattern(2 * c.size, 3);
    if (c.size == 2352) {
        for (int s = 0; s < 2; ++s) {  // a raw sector as a disc holds it
            std::uint8_t* at = &stored[static_cast<std::size_t>(s) * 2352];
            std::fill(at, at + 12, 0xFF);
            at[0] = at[11] = 0;
            at[15] = c.modeByte;
        }
    }
    folder.writeBytes("t.bin", stored);
    const std::string toc = std::string("TRACK ") + c.mode + "\nDATAFILE \"t.bin\"\n";
    const auto drive = open(folder.write("t.toc", toc));
    const Result raw = run(*drive, readCdCdb(1, 1, 0xF8), 2352);
    ASSERT_EQ(raw.reply.status, 0) << c.mode;
    EXPECT_EQ(raw.data[15], c.modeByte) << c.mode;
    if (c.submode >= 0) {
        EXPECT_EQ(raw.data[18], c.submode) << c.mode;
    }
    const std::size_t length = c.size == 2352 ? 2352 : std::min<std::size_t>(c.size, 2352 - c.dataAt);
    EXPECT_TRUE(std::equal(stored.begin() + c.size, stored.begin() + c.size + length, raw.data.begin() + c.dataAt))
        << c.mode;
}

INSTANTIATE_TEST_SUITE_P(Toc, TrackModes,
                         ::testing::Values(ModeCase{"MODE1", 2048, 1, 16, -1}, ModeCase{"MODE1_RAW", 2352, 1, 0, -1},
                                           ModeCase{"MODE0", 2336, 0, 16, -1}, ModeCase{"MODE2", 2336, 2, 16, -1},
                                           ModeCase{"MODE2_FORM_MIX", 2336, 2, 16, -1},
                                           ModeCase{"MODE2_FORM1", 2048, 2, 24, 0x08},
                                           ModeCase{"MODE2_FORM2", 2324, 2, 24, 0x20},
                                           ModeCase{"MODE2_RAW", 2352, 2, 0, -1}));

TEST(Toc, RawSubchannelAfterEachSector) {
    TempFolder folder;
    Bytes stored = pattern(3 * 2448, 5);
    folder.writeBytes("a.bin", stored);
    // cdrdao takes audio with sub-channel from DATAFILE only; its samples are big-endian.
    const auto drive = open(folder.write("a.toc", "CD_DA\nTRACK AUDIO RW_RAW\nDATAFILE \"a.bin\"\n"));
    const Result r = run(*drive, readCdCdb(1, 1, 0xF8, 1), 2352 + 96);
    ASSERT_EQ(r.reply.status, 0);
    for (std::size_t i = 0; i < 2352; ++i) {
        ASSERT_EQ(r.data[i], stored[2448 + (i ^ 1)]) << i;
    }
    virtual_drive::QFrame q{};
    for (std::size_t i = 0; i < 96; ++i) {
        EXPECT_EQ(r.data[2352 + i] & 0x3F, stored[2448 + 2352 + i] & 0x3F) << i;
        q[i / 8] = static_cast<std::uint8_t>(q[i / 8] | ((r.data[2352 + i] >> 6) & 1) << (7 - i % 8));
    }
    EXPECT_TRUE(virtual_drive::qCrcValid(q));
    EXPECT_EQ(q[0], 0x01);  // synthesized: audio, position
}

// SILENCE, PREGAP, samples, #offset and a file cut by start and length.
TEST(Toc, HandWrittenStatements) {
    TempFolder folder;
    const Bytes raw = pattern(10 * 2352, 9);
    folder.writeBytes("a.raw", raw);
    const std::string toc =
        "CD_DA\n"
        "TRACK AUDIO\n"
        "PREGAP 0:0:5\n"
        "FILE \"a.raw\" SWAP #4 588 1176 // two sectors from sample 588, 4 bytes in\n"
        "SILENCE 1:0:0\n"
        "TRACK AUDIO\n"
        "FOUR_CHANNEL_AUDIO\n"
        "SILENCE 00:00:10\n"
        "START\n"
        "AUDIOFILE \"a.raw\" 0 0:0:8\n";
    std::string error;
    const auto disc = load(folder.write("h.toc", toc), error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(disc->tracks.size(), 2u);
    EXPECT_EQ(disc->tracks[0].start, 5);
    EXPECT_EQ(disc->tracks[1].pregapStart, 5 + 2 + 4500);
    EXPECT_EQ(disc->tracks[1].start, 5 + 2 + 4500 + 10);
    EXPECT_EQ(disc->tracks[1].control, virtual_drive::CONTROL_4CH);
    EXPECT_EQ(disc->leadOut(), 5 + 2 + 4500 + 10 + 8);
    const auto drive = open(folder.file("h.toc"));
    const Result r = run(*drive, readCdCdb(6, 1, 0xF8), 2352);
    ASSERT_EQ(r.reply.status, 0);
    EXPECT_TRUE(std::equal(raw.begin() + 4 + 2352 * 2, raw.begin() + 4 + 2352 * 3, r.data.begin()));
    const Result silence = run(*drive, readCdCdb(100, 1, 0xF8), 2352);
    EXPECT_TRUE(std::all_of(silence.data.begin(), silence.data.end(), [](std::uint8_t b) { return b == 0; }));
}

struct BadToc {
    const char* text;
    const char* message;  // after "PATH:"
};

class BrokenToc : public ::testing::TestWithParam<BadToc> {};

TEST_P(BrokenToc, NamesTheLine) {
    TempFolder folder;
    folder.writeBytes("d.bin", Bytes(10 * 2352));
    const std::string path = folder.write("b.toc", GetParam().text);
    std::string error;
    EXPECT_FALSE(load(path, error));
    EXPECT_EQ(error, path + ":" + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Toc, BrokenToc,
    ::testing::Values(
        BadToc{"CD_DA\n\nFOO\n", "3: unknown word \"FOO\""}, BadToc{"TRACK MODE3\n", "1: unknown track mode \"MODE3\""},
        BadToc{"TRACK AUDIO\nFILE \"missing.bin\" 0\n", "2: cannot open the data file \"missing.bin\""},
        BadToc{"TRACK AUDIO\nFILE \"d.bin\" 0 0:11:0\n",
               "2: \"d.bin\" holds 23520 bytes; its data from byte 0 for 1940400 bytes runs past its end"},
        BadToc{"TRACK MODE1\nDATAFILE \"d.bin\" #30000\n",
               "2: \"d.bin\" holds 23520 bytes; its data from byte 30000 runs past its end"},
        BadToc{"TRACK AUDIO\nFILE \"d.bin\" 0\nSTART 0:0:10\n", "1: track 1 holds nothing after its START or PREGAP"},
        BadToc{"TRACK AUDIO\nFILE \"d.bin\" 0\nINDEX 0:0:10\n", "1: an INDEX of track 1 lies past its end"},
        BadToc{"TRACK AUDIO\nFILE \"d.bin\" 0\nINDEX 0:0:5\nINDEX 0:0:5\n",
               "4: INDEX 0:0:5 does not come after the index before it"},
        BadToc{"TRACK AUDIO\nFILE \"d.bin\" 0\nSTART 0:60:0\n",
               "3: START needs a time MM:SS:FF (SS below 60, FF below 75), not \"0:60:0\""},
        BadToc{"CATALOG \"123\"\n", "1: CATALOG needs 13 digits"},
        BadToc{"TRACK AUDIO\nISRC \"usabc9912345\"\n",
               "2: ISRC needs 12 characters: 5 capital letters or digits, then 7 digits"},
        BadToc{"TRACK AUDIO\n\nFILE \"d.bin\n", "3: a string without its closing quote"},
        BadToc{"TRACK AUDIO\nFIFO \"f\" 100\n", "2: FIFO: the data of a FIFO cannot be served"},
        BadToc{"TRACK AUDIO\nSILENCE 99999:0:0\nSILENCE 99999:0:0\nSILENCE 99999:0:0\nSILENCE 99999:0:0\n"
               "SILENCE 99999:0:0\nSILENCE 99999:0:0\nSILENCE 99999:0:0\n",
               "6: the image is too large for a CD"},
        BadToc{"TRACK AUDIO\nSILENCE 0:0:10\nTRACK MODE1\n", "3: track 2 holds no data"},
        BadToc{"CD_TEXT { LANGUAGE 0 { TITLE { 1, 2, 300 } } }\n",
               "1: CD-TEXT binary data needs numbers from 0 to 255, not \"300\""},
        BadToc{"TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"x\"\n", "2: the file ends where '}' should follow"},
        BadToc{"// nothing but a comment\n", " no TRACK"}));

TEST(Toc, MoreThan99TracksRefused) {
    TempFolder folder;
    std::string toc;
    for (int i = 0; i < 100; ++i) {
        toc += "TRACK AUDIO\nSILENCE 0:0:1\n";
    }
    const std::string path = folder.write("many.toc", toc);
    std::string error;
    EXPECT_FALSE(load(path, error));
    EXPECT_EQ(error, path + ":199: more than 99 tracks");
}

// cdrdao's own reading of a TOC: "START 00:00:35(    35)", "PREGAP ...",
// "INDEX  2 ..." and "END ..." of each track, as "START 35" and so on.
std::string cdrdaoLayout(const std::string& toc) {
    const std::string command =
        "cd '" + std::filesystem::path(toc).parent_path().string() + "' && cdrdao show-toc '" + toc + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 512> buffer{};
    const std::regex row(R"(^\s+(START|PREGAP|END|INDEX\s+\d+)\s+\d+:\d+:\d+\(\s*(\d+)\))");
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        std::cmatch m;
        if (std::regex_search(buffer.data(), m, row)) {
            out += std::regex_replace(m[1].str(), std::regex(R"(\s+)"), " ") + " " + m[2].str() + "\n";
        }
    }
    return out;
}

std::string ourLayout(const Disc& disc) {
    std::string out;
    for (const auto& t : disc.tracks) {
        if (t.start > t.pregapStart) {
            out += "PREGAP " + std::to_string(t.start - t.pregapStart) + "\n";
        }
        out += "START " + std::to_string(t.start) + "\n";
        for (std::size_t i = 0; i < t.indexStarts.size(); ++i) {
            out += "INDEX " + std::to_string(i + 2) + " " + std::to_string(t.indexStarts[i]) + "\n";
        }
        out += "END " + std::to_string(t.end) + "\n";
    }
    return out;
}

TEST(Toc, SameLayoutAsCdrdaoReads) {
    if (std::system("command -v cdrdao >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cdrdao is not installed";
    }
    const char* const tocs[] = {
        READ_CD_TOC,
        "CD_ROM_XA\nTRACK MODE2_FORM1\nPREGAP 0:0:2\nDATAFILE \"d.bin\" #2048 20480\nZERO MODE2_FORM1 0:0:3\n"
        "TRACK MODE2_FORM_MIX RW\nZERO 0:0:4\nTRACK AUDIO RW_RAW\nDATAFILE \"d.bin\" 0:0:20\n"
        "TRACK AUDIO\nSILENCE 588\nAUDIOFILE \"d.bin\" SWAP 588 1176 // samples\nSTART\nFILE \"d.bin\" 0:0:1\n"
        "INDEX 0:0:1\nTRACK MODE2_RAW\nDATAFILE \"d.bin\"\nTRACK MODE1_RAW\nZERO 0:2:0\nSTART 0:1:0\n",
        "CD_DA\nTRACK AUDIO\nFILE \"d.bin\" 0 0:4:0\nTRACK AUDIO\nPREGAP 0:2:0\nFILE \"d.bin\" 100 0:3:0\n"
        "INDEX 0:1:0\nINDEX 0:2:0\nTRACK MODE2\nDATAFILE \"d.bin\" #5 0:4:0\n"};
    for (const char* text : tocs) {
        TempFolder folder;
        folder.writeBytes("d.bin", pattern(300 * 2352, 2));
        folder.writeBytes("data.bin", pattern(150 * 2048 + 225 * 2352, 1));
        const std::string path = folder.write("p.toc", text);
        std::string error;
        const auto disc = load(path, error);
        ASSERT_TRUE(disc) << error;
        const std::string theirs = cdrdaoLayout(path);
        ASSERT_FALSE(theirs.empty()) << text;
        EXPECT_EQ(ourLayout(*disc), theirs) << text;
    }
}

}  // namespace
}  // namespace vdrive_test
