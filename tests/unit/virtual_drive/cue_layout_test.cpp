// Cue sheet layout: every stored sector of every FILE at one LBA, in FILE
// order; the sectors of a FILE before its first index end the track before,
// or at the start of the disc or of a session form the pregap of the track
// after; PREGAP and POSTGAP where the sheet puts them; and a disc longer than
// a CD can address refused with the FILE's line.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A data file of count sectors of size bytes; sector j begins with the
// file's tag and j (big-endian, 3 bytes), the rest zero.
struct DataFile {
    const char* name;
    std::int32_t count;
    std::uint32_t size;
    std::uint8_t tag;
};

Bytes stamped(const DataFile& f) {
    Bytes out(static_cast<std::size_t>(f.count) * f.size, 0);
    for (std::int32_t j = 0; j < f.count; ++j) {
        std::uint8_t* s = &out[static_cast<std::size_t>(j) * f.size];
        s[0] = f.tag;
        s[1] = static_cast<std::uint8_t>(j >> 16);
        s[2] = static_cast<std::uint8_t>(j >> 8);
        s[3] = static_cast<std::uint8_t>(j);
    }
    return out;
}

struct TocRow {
    int number;
    std::int32_t start;
};

// What one LBA holds: the stored sector (tag, sector) or silence/zeros (tag
// 0), and the track and index its Q names.
struct At {
    std::int32_t lba;
    std::uint8_t tag;
    std::int32_t sector;
    int track;
    int index;
};

struct LayoutCase {
    const char* what;
    std::vector<DataFile> files;
    const char* sheet;
    std::vector<TocRow> toc;  // the lead-out as track 0xAA
    std::vector<At> at;
};

std::vector<TocRow> tocOf(virtual_drive::Drive& drive) {
    const Result r = run(drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    std::vector<TocRow> rows;
    for (std::size_t at = 4; at + 8 <= r.data.size(); at += 8) {
        rows.push_back({r.data[at + 2], static_cast<std::int32_t>(r.data[at + 4] << 24 | r.data[at + 5] << 16 |
                                                                   r.data[at + 6] << 8 | r.data[at + 7])});
    }
    return rows;
}

int fromBcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

const LayoutCase LAYOUT_CASES[] = {
    {"the frames before track 1's INDEX 01 are its pregap",
     {{"one.bin", 100, 2048, 1}},
     "FILE \"one.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:03\n",
     {{1, 3}, {0xAA, 100}},
     {{0, 1, 0, 1, 0}, {2, 1, 2, 1, 0}, {3, 1, 3, 1, 1}, {99, 1, 99, 1, 1}}},
    {"the frames of a FILE before its track's INDEX 01 end the track before",
     {{"a.bin", 200, 2352, 1}, {"b.bin", 300, 2352, 2}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n",
     {{1, 0}, {2, 350}, {0xAA, 500}},
     {{0, 1, 0, 1, 1}, {199, 1, 199, 1, 1}, {200, 2, 0, 1, 1}, {349, 2, 149, 1, 1}, {350, 2, 150, 2, 1},
      {499, 2, 299, 2, 1}}},
    {"INDEX 00 inside the second FILE: before it track 1, after it track 2's pregap",
     {{"a.bin", 200, 2352, 1}, {"b.bin", 300, 2352, 2}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:01:00\n    INDEX 01 00:02:00\n",
     {{1, 0}, {2, 350}, {0xAA, 500}},
     {{274, 2, 74, 1, 1}, {275, 2, 75, 2, 0}, {349, 2, 149, 2, 0}, {350, 2, 150, 2, 1}}},
    {"a FILE line between TRACK and its INDEX",
     {{"a.bin", 200, 2352, 1}, {"b.bin", 300, 2352, 2}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
     "FILE \"b.bin\" BINARY\n    INDEX 01 00:02:00\n",
     {{1, 0}, {2, 350}, {0xAA, 500}},
     {{200, 2, 0, 1, 1}, {350, 2, 150, 2, 1}}},
    {"POSTGAP after the frames that end the track, PREGAP before INDEX 01",
     {{"a.bin", 200, 2352, 1}, {"b.bin", 300, 2352, 2}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    POSTGAP 00:00:02\n"
     "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:05\n    INDEX 01 00:00:03\n",
     {{1, 0}, {2, 210}, {0xAA, 507}},
     {{202, 2, 2, 1, 1}, {203, 0, 0, 1, 1}, {204, 0, 0, 1, 1}, {205, 0, 0, 2, 0}, {209, 0, 0, 2, 0},
      {210, 2, 3, 2, 1}, {506, 2, 299, 2, 1}}},
    {"a FILE with no TRACK, and one after the last track, go on the track before",
     {{"a.bin", 20, 2352, 1}, {"mid.bin", 10, 2352, 2}, {"b.bin", 30, 2352, 3}, {"end.bin", 5, 2352, 4}},
     "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"mid.bin\" BINARY\n"
     "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\nFILE \"end.bin\" BINARY\n",
     {{1, 0}, {2, 30}, {0xAA, 65}},
     {{19, 1, 19, 1, 1}, {20, 2, 0, 1, 1}, {29, 2, 9, 1, 1}, {30, 3, 0, 2, 1}, {60, 4, 0, 2, 1}, {64, 4, 4, 2, 1}}},
    {"a later session's first FILE: its frames before INDEX 01 are the pregap, no other",
     {{"a.bin", 200, 2352, 1}, {"c.bin", 100, 2048, 2}},
     "REM SESSION 01\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "REM SESSION 02\nFILE \"c.bin\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:10\n",
     {{1, 0}, {2, 11460}, {0xAA, 11550}},
     {{199, 1, 199, 1, 1}, {11450, 2, 0, 2, 0}, {11459, 2, 9, 2, 0}, {11460, 2, 10, 2, 1}, {11549, 2, 99, 2, 1}}},
    {"tracks of one FILE keep their places",
     {{"one.bin", 100, 2352, 1}},
     "FILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
     "    INDEX 00 00:00:40\n    INDEX 01 00:00:50\n",
     {{1, 0}, {2, 50}, {0xAA, 100}},
     {{39, 1, 39, 1, 1}, {40, 1, 40, 2, 0}, {50, 1, 50, 2, 1}, {99, 1, 99, 2, 1}}},
};

TEST(CueLayout, EveryStoredSectorAtOneLbaInFileOrder) {
    for (const LayoutCase& c : LAYOUT_CASES) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (const DataFile& f : c.files) {
            folder.writeBytes(f.name, stamped(f));
        }
        auto drive = open(folder.write("layout.cue", c.sheet));
        ASSERT_NE(drive, nullptr);
        const std::vector<TocRow> toc = tocOf(*drive);
        ASSERT_EQ(toc.size(), c.toc.size());
        for (std::size_t i = 0; i < toc.size(); ++i) {
            EXPECT_EQ(toc[i].number, c.toc[i].number) << i;
            EXPECT_EQ(toc[i].start, c.toc[i].start) << i;
        }
        for (const At& a : c.at) {
            const Result data = run(*drive, readCdCdb(a.lba, 1, 0x10), 2352);
            ASSERT_GE(data.data.size(), 4u) << a.lba;
            EXPECT_EQ(data.data[0], a.tag) << a.lba;
            EXPECT_EQ(data.data[1] << 16 | data.data[2] << 8 | data.data[3], a.sector) << a.lba;
            const Result q = run(*drive, readCdCdb(a.lba, 1, 0x00, 0x02), 16);
            ASSERT_EQ(q.data.size(), 16u) << a.lba;
            EXPECT_EQ(fromBcd(q.data[1]), a.track) << a.lba;
            EXPECT_EQ(fromBcd(q.data[2]), a.index) << a.lba;
        }
    }
}

// Sparse FILEs of terabytes: the sector count would pass what a signed
// 32-bit LBA holds; the sheet is refused at the FILE that passes it.
TEST(CueLayout, DiscLongerThanACdCanAddressIsRefused) {
    struct Case {
        std::vector<std::uint64_t> sizes;
        const char* message;
    };
    const Case cases[] = {
        {{std::uint64_t{2} << 40, std::uint64_t{2} << 40}, ":4: the image is too large for a CD"},
        {{std::uint64_t{5} << 40}, ":1: the image is too large for a CD"},
        {{std::uint64_t{4} << 40, 2048}, ":1: the image is too large for a CD"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string sheet;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "huge" + std::to_string(i) + ".bin";
            std::ofstream(folder.file(name)).close();
            std::filesystem::resize_file(folder.file(name), c.sizes[i]);
            sheet += "FILE \"" + name + "\" BINARY\n  TRACK 0" + std::to_string(i + 1) +
                     " MODE1/2048\n    INDEX 01 00:00:00\n";
        }
        const std::string path = folder.write("huge.cue", sheet);
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << sheet;
        EXPECT_EQ(error, path + c.message) << sheet;
    }
}

// The largest disc a CD address holds is still served, the lead-out at its end.
TEST(CueLayout, LargestAddressableDiscIsServed) {
    TempFolder folder;
    const std::int64_t sectors = 0x7FFFFFFF - 150;
    std::ofstream(folder.file("edge.bin")).close();
    std::filesystem::resize_file(folder.file("edge.bin"), static_cast<std::uint64_t>(sectors) * 2048);
    auto drive = open(folder.write("edge.cue", "FILE \"edge.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"));
    ASSERT_NE(drive, nullptr);
    const std::vector<TocRow> toc = tocOf(*drive);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[1].start, sectors);
    EXPECT_EQ(run(*drive, readCdCdb(static_cast<std::int32_t>(sectors - 1), 1, 0x10), 2048).reply.status, 0);
}

}  // namespace
}  // namespace vdrive_test
