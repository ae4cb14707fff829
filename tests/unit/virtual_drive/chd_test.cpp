// CHD images against chdman, the tool that writes them: a cue sheet made
// into a CHD with each codec serves the same TOC and the same raw sectors
// (main channel and sub-channel) as the sheet, and chdman's extractcd gives
// back a sheet that serves them too. Damaged CHDs are refused, or their
// hunks read as MEDIUM ERROR, naming the file and where.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "chd_writer.h"
#include "disc/edc_ecc.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t RAW = 2352;

bool haveChdman() { return std::system("command -v chdman >/dev/null 2>&1") == 0; }

int runQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Raw Mode 1 sectors with their EDC and parity right (chdman drops the sync
// and parity of such sectors and the reader restores them), each holding
// its number in its user data.
Bytes mode1Sectors(std::int32_t count, std::int32_t firstLba) {
    Bytes out(static_cast<std::size_t>(count) * RAW);
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* s = out.data() + static_cast<std::size_t>(i) * RAW;
        const std::int32_t f = firstLba + i + 150;
        s[0] = 0;
        std::fill(s + 1, s + 11, 0xFF);
        s[12] = static_cast<std::uint8_t>((f / 4500 / 10) << 4 | f / 4500 % 10);
        s[13] = static_cast<std::uint8_t>((f / 75 % 60 / 10) << 4 | f / 75 % 60 % 10);
        s[14] = static_cast<std::uint8_t>((f % 75 / 10) << 4 | f % 75 % 10);
        s[15] = 1;
        for (std::size_t k = 16; k < 2064; ++k) {
            s[k] = patternByte(i, k);
        }
        virtual_drive::encodeMode1(s);
    }
    // One sector whose parity is wrong: stored as it is, never restored.
    if (count > 5) {
        out[5 * RAW + 2100] ^= 0x5A;
    }
    return out;
}

Bytes patternBytes(std::size_t count, unsigned seed) {
    Bytes out(count);
    unsigned x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

std::string readCdAll(virtual_drive::Drive& drive, std::int32_t lba) {
    const Result r = run(drive, readCdCdb(lba, 1, 0xF8, 0x01), RAW + 96);
    return std::string(r.data.begin(), r.data.end()) + char(r.reply.status);
}

// Every answer a reader compares: the TOC and each sector's raw 2352 bytes
// with the raw P-W sub-channel.
void expectSameDisc(virtual_drive::Drive& a, virtual_drive::Drive& b, const std::string& what) {
    const Result tocA = run(a, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0});
    const Result tocB = run(b, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0});
    ASSERT_EQ(tocA.data, tocB.data) << what;
    const std::uint8_t* lo = tocA.data.data() + tocA.data.size() - 4;
    const std::int32_t leadOut = lo[0] << 24 | lo[1] << 16 | lo[2] << 8 | lo[3];
    ASSERT_GT(leadOut, 0);
    for (std::int32_t lba = 0; lba < leadOut; ++lba) {
        ASSERT_EQ(readCdAll(a, lba), readCdAll(b, lba)) << what << " LBA " << lba;
    }
}

class ChdImages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveChdman()) {
            GTEST_SKIP() << "chdman (mame-tools) is not installed";
        }
        folder.writeBytes("data.bin", mode1Sectors(40, 0));
        folder.writeBytes("xa.bin", patternBytes(30 * 2336, 7));
        folder.writeBytes("audio.bin", patternBytes(75 * RAW, 9));
        folder.writeBytes("audio2.bin", patternBytes(64 * RAW, 13));
        folder.writeBytes("cooked.bin", patternBytes(40 * 2048, 11));
        sheet = folder.write("mixed.cue",
                             "FILE \"data.bin\" BINARY\n"
                             "  TRACK 01 MODE1/2352\n"
                             "    INDEX 01 00:00:00\n"
                             "FILE \"xa.bin\" BINARY\n"
                             "  TRACK 02 MODE2/2336\n"
                             "    INDEX 01 00:00:00\n"
                             "FILE \"audio.bin\" BINARY\n"
                             "  TRACK 03 AUDIO\n"
                             "    INDEX 00 00:00:00\n"
                             "    INDEX 01 00:00:40\n"
                             "FILE \"audio2.bin\" BINARY\n"
                             "  TRACK 04 AUDIO\n"
                             "    INDEX 01 00:00:00\n"
                             "FILE \"cooked.bin\" BINARY\n"
                             "  TRACK 05 MODE1/2048\n"
                             "    INDEX 01 00:00:00\n");
    }

    std::string make(const std::string& name, const std::string& codecs) {
        const std::string chd = folder.file(name);
        EXPECT_EQ(runQuiet("chdman createcd -f -i '" + sheet + "' -o '" + chd + "' -c " + codecs), 0);
        return chd;
    }

    TempFolder folder;
    std::string sheet;
};

TEST_F(ChdImages, EachCodecServesTheSheetItWasMadeFrom) {
    auto source = open(sheet);
    ASSERT_TRUE(source);
    for (const std::string codecs : {"cdlz,cdzl,cdfl", "cdzl", "cdlz", "none"}) {
        const std::string chd = make("mixed-" + codecs.substr(0, 4) + ".chd", codecs);
        auto served = open(chd);
        ASSERT_TRUE(served) << codecs;
        expectSameDisc(*source, *served, codecs);
    }
}

TEST_F(ChdImages, ExtractedSheetServesWhatTheChdServes) {
    const std::string chd = make("mixed.chd", "cdlz,cdzl,cdfl");
    ASSERT_EQ(runQuiet("chdman extractcd -f -i '" + chd + "' -o '" + folder.file("back.cue") + "'"), 0);
    auto served = open(chd);
    auto back = open(folder.file("back.cue"));
    ASSERT_TRUE(served && back);
    expectSameDisc(*back, *served, "extractcd");
}

// A cdrdao TOC with RW_RAW sub-channel, as read-cd --read-subchan rw_raw
// writes it: after each raw sector the 96 bytes of P-W, P and Q those a drive
// gives (read from the same TOC without sub-channel), R-W a pattern. The TOC
// serves them with P and Q synthesized, the CHD chdman makes of it as
// recorded: both serve the same TOC, raw sectors and sub-channel. Each
// statement gives its length, as read-cd writes it (chdman 0.251 loops
// for ever on an RW_RAW track whose length the file's size must give).
TEST_F(ChdImages, TocWithRawSubchannelServesTheSame) {
    const std::string plain = folder.write("plain.toc",
                                           "CD_ROM\n"
                                           "TRACK MODE1_RAW\nDATAFILE \"data.bin\"\n"
                                           "TRACK AUDIO\nFILE \"audio2.bin\" 0\n");
    auto source = open(plain);
    ASSERT_TRUE(source);
    Bytes data;
    Bytes audio;
    for (std::int32_t lba = 0; lba < 40 + 64; ++lba) {
        Result r = run(*source, readCdCdb(lba, 1, 0xF8, 0x01), RAW + 96);
        ASSERT_EQ(r.reply.status, 0) << lba;
        for (std::size_t k = 0; k < 96; ++k) {  // R-W: bits 5-0
            r.data[RAW + k] = static_cast<std::uint8_t>((r.data[RAW + k] & 0xC0) | ((lba * 5 + k) & 0x3F));
        }
        if (lba >= 40) {
            for (std::size_t i = 0; i < RAW; i += 2) {  // big-endian in the file
                std::swap(r.data[i], r.data[i + 1]);
            }
        }
        (lba < 40 ? data : audio).insert((lba < 40 ? data : audio).end(), r.data.begin(), r.data.end());
    }
    folder.writeBytes("data-sub.bin", data);
    folder.writeBytes("audio-sub.bin", audio);
    const std::string toc = folder.write("sub.toc",
                                         "CD_ROM\n"
                                         "TRACK MODE1_RAW RW_RAW\nDATAFILE \"data-sub.bin\" 00:00:40\n"
                                         "TRACK AUDIO RW_RAW\nFILE \"audio-sub.bin\" 0 00:00:64\n");
    const std::string chd = folder.file("sub.chd");
    ASSERT_EQ(runQuiet("timeout 120 chdman createcd -f -i '" + toc + "' -o '" + chd + "'"), 0);
    auto fromToc = open(toc);
    auto served = open(chd);
    ASSERT_TRUE(fromToc && served);
    expectSameDisc(*fromToc, *served, "RW_RAW");
    const Result sub = run(*served, readCdCdb(50, 1, 0, 0x01), 96);  // not a pattern of zeros
    ASSERT_EQ(sub.reply.status, 0);
    EXPECT_EQ(sub.data[7] & 0x3F, (50 * 5 + 7) & 0x3F);
}

// CHDs the tests write: a Mode 1 track of raw sectors, then an audio track
// with its raw sub-channel (RW_RAW), whose silent hunks repeat (copies).
constexpr std::int32_t DATA_FRAMES = 16;
constexpr std::int32_t AUDIO_FRAMES = 40;

struct Written {
    Bytes frames;
    std::vector<std::string> tracks;
};

Written writtenDisc(int version) {
    Written w;
    const Bytes data = mode1Sectors(DATA_FRAMES, 0);
    const Bytes audio = patternBytes(16 * RAW, 3);
    for (std::int32_t f = 0; f < DATA_FRAMES + AUDIO_FRAMES; ++f) {
        Bytes frame(2448, 0);
        if (f < DATA_FRAMES) {
            std::copy_n(data.begin() + f * static_cast<std::ptrdiff_t>(RAW), RAW, frame.begin());
        } else {
            const std::int32_t a = f - DATA_FRAMES;
            if (a < 16) {
                std::copy_n(audio.begin() + a * static_cast<std::ptrdiff_t>(RAW), RAW, frame.begin());
            }
            for (std::size_t k = 0; k < 96; ++k) {
                frame[RAW + k] = static_cast<std::uint8_t>(a < 16 ? (a * 7 + k) & 0x7F : 0);
            }
        }
        w.frames.insert(w.frames.end(), frame.begin(), frame.end());
    }
    const std::string tail = version == 5 ? " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" : "";
    w.tracks = {"TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:16" + tail,
                "TRACK:2 TYPE:AUDIO SUBTYPE:RW_RAW FRAMES:40" + tail};
    return w;
}

std::string writeCdImage(const TempFolder& folder, const std::string& name, const ChdRecipe& recipe) {
    return folder.writeBytes(name, writeChd(recipe));
}

ChdRecipe recipeOf(int version, const std::string& codec) {
    const Written w = writtenDisc(version);
    ChdRecipe recipe;
    recipe.version = version;
    recipe.codec = codec;
    recipe.tracks = w.tracks;
    recipe.frames = w.frames;
    return recipe;
}

// Each LBA's raw sector and raw sub-channel as the frames hold them (audio
// big-endian there, little-endian from the drive).
void expectFramesServed(virtual_drive::Drive& drive, const Bytes& frames, const std::string& what) {
    for (std::int32_t lba = 0; lba < DATA_FRAMES + AUDIO_FRAMES; ++lba) {
        const Result r = run(drive, readCdCdb(lba, 1, 0xF8, 0x01), RAW + 96);
        ASSERT_EQ(r.reply.status, 0) << what << " LBA " << lba;
        Bytes want(frames.begin() + lba * 2448, frames.begin() + lba * 2448 + RAW);
        if (lba >= DATA_FRAMES) {
            for (std::size_t i = 0; i < RAW; i += 2) {
                std::swap(want[i], want[i + 1]);
            }
        }
        ASSERT_EQ(Bytes(r.data.begin(), r.data.begin() + RAW), want) << what << " LBA " << lba;
        if (lba >= DATA_FRAMES) {
            ASSERT_EQ(Bytes(r.data.begin() + RAW, r.data.end()),
                      Bytes(frames.begin() + lba * 2448 + RAW, frames.begin() + (lba + 1) * 2448))
                << what << " sub-channel, LBA " << lba;
        }
    }
}

struct WrittenCase {
    int version;
    const char* codec;
};

TEST(ChdWritten, EveryVersionAndCodecServesItsFrames) {
    TempFolder folder;
    for (const WrittenCase c : {WrittenCase{5, "cdzs"}, WrittenCase{5, "cdzl"}, WrittenCase{5, "none"},
                                WrittenCase{4, "zlib"}, WrittenCase{3, "zlib"}}) {
        const std::string what = "v" + std::to_string(c.version) + " " + c.codec;
        const ChdRecipe recipe = recipeOf(c.version, c.codec);
        const std::string path = writeCdImage(folder, "w" + std::to_string(c.version) + c.codec + ".chd", recipe);
        auto drive = open(path);
        expectFramesServed(*drive, recipe.frames, what);
        if (haveChdman() && std::string(c.codec) != "cdzs") {
            EXPECT_EQ(runQuiet("chdman verify -i '" + path + "'"), 0) << what << ": chdman does not agree";
        }
    }
}

TEST(ChdWritten, Sha1CheckedWhenTheDriveFileAsks) {
    TempFolder folder;
    Bytes chd = writeChd(recipeOf(5, "cdzl"));
    folder.writeBytes("good.chd", chd);
    chd[100] ^= 1;  // a byte of the data's SHA-1 in the header
    folder.writeBytes("bad.chd", chd);
    std::string error;
    EXPECT_TRUE(virtual_drive::openDrive(folder.write("good.drive", "image = good.chd\nverify_sha1 = yes\n"), error))
        << error;
    EXPECT_TRUE(virtual_drive::openDrive(folder.write("unchecked.drive", "image = bad.chd\n"), error)) << error;
    EXPECT_FALSE(virtual_drive::openDrive(folder.write("bad.drive", "image = bad.chd\nverify_sha1 = yes\n"), error));
    EXPECT_NE(error.find("bad.chd: the SHA-1 of the data and metadata is "), std::string::npos) << error;
    folder.writeBytes("x.iso", isoBytes(20));
    EXPECT_FALSE(virtual_drive::openDrive(folder.write("iso.drive", "image = x.iso\nverify_sha1 = yes\n"), error));
    EXPECT_NE(error.find("x.iso: the image carries no SHA-1 to check (a CHD does)"), std::string::npos) << error;
}

// Damaged and lying CHDs: refused at open, naming the file and what, or
// their hunks read as MEDIUM ERROR; never a crash.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* message;  // at open; empty: opens, and some sector reads fail
};

void patch32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

TEST(ChdWritten, DamagedFilesAreRefusedOrReadAsErrors) {
    TempFolder folder;
    const Bytes good = writeChd(recipeOf(5, "cdzl"));
    const std::uint32_t mapOffset = good[44] << 24 | good[45] << 16 | good[46] << 8 | good[47];
    const std::vector<Damage> cases = {
        {"truncated", [](Bytes& b) { b.resize(b.size() / 2); }, "the map at offset"},
        {"header only", [](Bytes& b) { b.resize(60); }, "header is cut short"},
        {"logical size past the bound", [](Bytes& b) { b[33] = 0x10; }, "a logical size of"},
        {"hunk bytes zero", [](Bytes& b) { patch32(b, 56, 0); }, "hunks of 0 bytes"},
        {"map past the end", [](Bytes& b) { b[41] = 0x7F; }, "lies outside the file"},
        {"map CRC", [mapOffset](Bytes& b) { b[mapOffset + 10] ^= 0xFF; }, "the map's CRC-16 is"},
        {"metadata length past the end", [](Bytes& b) { b[124 + 5] = 0x7F; }, "pass the end of the file"},
        {"metadata loop", [](Bytes& b) { patch32(b, 124 + 12, 124); }, "entries that loop"},
        {"parent", [](Bytes& b) { b[110] = 1; }, "a CHD with a parent"},
        {"frames past the data", [](Bytes& b) { b[39] = 0x10; }, "needs frames up to"},
        {"hunk data damaged", [mapOffset](Bytes& b) { b[mapOffset - 40] ^= 0x55; }, ""},
    };
    for (const Damage& d : cases) {
        Bytes bytes = good;
        d.change(bytes);
        const std::string path = folder.writeBytes(std::string(d.name) + ".chd", bytes);
        std::string error;
        auto drive = virtual_drive::openDrive(path, error);
        if (*d.message != 0) {
            EXPECT_FALSE(drive) << d.name;
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << d.name << ": " << error;
            EXPECT_NE(error.find(d.message), std::string::npos) << d.name << ": " << error;
            continue;
        }
        ASSERT_TRUE(drive) << d.name << ": " << error;
        int failed = 0;
        for (std::int32_t lba = 0; lba < DATA_FRAMES + AUDIO_FRAMES; ++lba) {
            const Result r = run(*drive, readCdCdb(lba, 1, 0xF8, 0x01), RAW + 96);
            failed += r.reply.status != 0 ? 1 : 0;
            if (r.reply.status != 0) {
                EXPECT_EQ(r.key(), 0x03) << d.name;
                EXPECT_EQ(r.asc(), 0x11) << d.name;
            }
        }
        EXPECT_GT(failed, 0) << d.name;
    }
}

}  // namespace
}  // namespace vdrive_test
