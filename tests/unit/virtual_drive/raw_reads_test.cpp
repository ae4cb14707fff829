// READ CD of raw 2352-byte sectors several at a time, as rippers and raw
// readers send it: every main-channel field of data sectors, any field of
// audio, comes back as the image stores it. A fault inside the range, a
// sector type the range does not all match, audio stored in the other byte
// order, an answer area too short for the range and a range from audio
// into data each give what one sector at a time gives.
#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t RAW = 2352;
constexpr std::int32_t SECTORS = 20;  // LBA 0-9 data, 10-19 audio

// Byte k of stored sector lba. Data sectors say Mode 1 in byte 15, or in
// the Mode 2 file Mode 2 with Form 2 in the submode (byte 18) of odd LBAs.
std::uint8_t storedByte(std::int32_t lba, std::size_t k, bool mode2) {
    if (lba < 10 && k == 15) {
        return mode2 ? 2 : 1;
    }
    if (lba < 10 && mode2 && (k == 18 || k == 22)) {
        return lba % 2 == 1 ? 0x20 : 0x08;
    }
    return static_cast<std::uint8_t>((static_cast<std::size_t>(lba) * 131 + k * 7) >> 1);
}

Bytes storedFile(bool mode2) {
    Bytes out;
    for (std::int32_t lba = 0; lba < SECTORS; ++lba) {
        for (std::size_t k = 0; k < RAW; ++k) {
            out.push_back(storedByte(lba, k, mode2));
        }
    }
    return out;
}

// Stored sectors first to first + count of the file.
Bytes stored(const Bytes& file, std::int32_t first, std::int32_t count) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(first * RAW),
                 file.begin() + static_cast<std::ptrdiff_t>((first + count) * RAW));
}

Bytes swapped(Bytes b) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        std::swap(b[i], b[i + 1]);
    }
    return b;
}

std::int32_t information(const Result& r) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r.reply.sense[3]) << 24 |
                                     static_cast<std::uint32_t>(r.reply.sense[4]) << 16 |
                                     static_cast<std::uint32_t>(r.reply.sense[5]) << 8 | r.reply.sense[6]);
}

class RawReads : public ::testing::Test {
protected:
    void SetUp() override {
        mode1 = storedFile(false);
        mode2 = storedFile(true);
        folder.writeBytes("mode1.bin", mode1);
        folder.writeBytes("mode2.bin", mode2);
        const std::string tracks = "  TRACK 02 AUDIO\n    INDEX 01 00:00:10\n";
        folder.write("mode1.cue", "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n" + tracks);
        folder.write("mode2.cue", "FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n" + tracks);
        folder.write("audio-first.cue",
                     "FILE \"mode1.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 MODE1/2352\n    INDEX 01 00:00:10\n");
        folder.write("swapped.cue",
                     "FILE \"mode1.bin\" MOTOROLA\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n" + tracks);
    }
    std::shared_ptr<virtual_drive::Drive> drive(const std::string& sheet, const std::string& faults = "") {
        return open(folder.write("d" + std::to_string(count++) + ".drive", "image = " + sheet + "\n" + faults));
    }
    TempFolder folder;
    Bytes mode1;
    Bytes mode2;
    int count = 0;
};

TEST_F(RawReads, RangesComeBackAsTheImageStoresThem) {
    struct Case {
        const char* what;
        const char* sheet;
        std::int32_t lba;
        std::int32_t count;
        std::uint8_t byte9;
        std::uint8_t expectedType;
    };
    const Case cases[] = {
        {"Mode 1, every field, any type", "mode1.cue", 2, 5, 0xF8, 0},
        {"Mode 1, every field, Mode 1 expected", "mode1.cue", 0, 10, 0xF8, 2},
        {"Mode 2 of both forms, every field", "mode2.cue", 0, 10, 0xF8, 0},
        {"Mode 2 of both forms, Mode 2 expected", "mode2.cue", 3, 4, 0xF8, 3},
        {"audio, user data, CD-DA expected", "mode1.cue", 12, 6, 0x10, 1},
        {"audio, every field", "mode1.cue", 10, 10, 0xF8, 0},
        {"data into audio", "mode1.cue", 7, 6, 0xF8, 0},
    };
    for (const Case& c : cases) {
        auto d = drive(c.sheet);
        const auto length = static_cast<std::uint32_t>(c.count * RAW);
        const Result r =
            run(*d, readCdCdb(c.lba, static_cast<std::uint32_t>(c.count), c.byte9, 0, c.expectedType), length);
        ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << c.what;
        EXPECT_EQ(r.data, stored(c.sheet == std::string("mode2.cue") ? mode2 : mode1, c.lba, c.count)) << c.what;
    }
}

TEST_F(RawReads, SectorsARangeCannotGiveAsStored) {
    // audio in the other byte order: each sample's bytes swapped
    const Result motorola = run(*drive("swapped.cue"), readCdCdb(11, 4, 0x10, 0, 1), 4 * RAW);
    EXPECT_EQ(motorola.data, swapped(stored(mode1, 11, 4)));
    // Form 1 expected of Mode 2 sectors whose odd LBAs are Form 2: LBA 2 read, 3 refused
    const Result form1 = run(*drive("mode2.cue"), readCdCdb(2, 4, 0xF8, 0, 4), 4 * RAW);
    EXPECT_EQ((Bytes{form1.key(), form1.asc(), form1.ascq()}), (Bytes{0x05, 0x64, 0x00}));
    EXPECT_EQ(information(form1), 3);
    EXPECT_EQ(form1.data, stored(mode2, 2, 1));
    // user data from audio into Mode 1: the audio whole, then bytes 16-2063 of each data sector
    const Result across = run(*drive("audio-first.cue"), readCdCdb(8, 4, 0x10), 4 * RAW);
    Bytes want = stored(mode1, 8, 2);
    for (const std::int32_t lba : {10, 11}) {
        const Bytes sector = stored(mode1, lba, 1);
        want.insert(want.end(), sector.begin() + 16, sector.begin() + 2064);
    }
    EXPECT_EQ(across.data, want);
    // an answer area for 3 of 5 sectors: the first 3
    const Result cut = run(*drive("mode1.cue"), readCdCdb(12, 5, 0xF8), 3 * RAW);
    EXPECT_EQ(cut.data, stored(mode1, 12, 3));
}

TEST_F(RawReads, FaultsInsideTheRange) {
    struct Case {
        const char* faults;
        std::int32_t lba;
        std::int32_t count;
        std::int32_t failsAt;  // -1: good
    };
    const Case cases[] = {
        {"unreadable = 4\n", 2, 5, 4},
        {"unreadable = 15\n", 12, 6, 15},
        {"unreadable = 15\n", 16, 3, -1},
    };
    for (const Case& c : cases) {
        auto d = drive("mode1.cue", c.faults);
        const Result r = run(*d, readCdCdb(c.lba, static_cast<std::uint32_t>(c.count), 0xF8), 8 * RAW);
        if (c.failsAt < 0) {
            EXPECT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << c.faults;
            EXPECT_EQ(r.data, stored(mode1, c.lba, c.count)) << c.faults;
            continue;
        }
        EXPECT_EQ((Bytes{r.key(), r.asc(), r.ascq()}), (Bytes{0x03, 0x11, 0x00})) << c.faults;
        EXPECT_EQ(information(r), c.failsAt) << c.faults;
        EXPECT_EQ(r.data, stored(mode1, c.lba, c.failsAt - c.lba)) << c.faults;
    }
    // a C2 sector and an unstable one in the range: damaged as one sector at a time shows them
    auto damaged = drive("mode1.cue", "c2_errors = 13\nunstable = 16\n");
    const Result r = run(*damaged, readCdCdb(12, 6, 0xF8), 6 * RAW);
    ASSERT_EQ(r.reply.status, virtual_drive::STATUS_GOOD);
    Bytes c2 = stored(mode1, 13, 1);
    for (std::size_t k = 13 % 8; k < RAW; k += 8) {
        c2[k] = static_cast<std::uint8_t>(~c2[k]);
    }
    EXPECT_EQ(Bytes(r.data.begin() + RAW, r.data.begin() + 2 * RAW), c2);
    EXPECT_NE(Bytes(r.data.begin() + 4 * RAW, r.data.begin() + 5 * RAW), stored(mode1, 16, 1));
    EXPECT_EQ(Bytes(r.data.begin() + 2 * RAW, r.data.begin() + 4 * RAW), stored(mode1, 14, 2));
}

}  // namespace
}  // namespace vdrive_test
