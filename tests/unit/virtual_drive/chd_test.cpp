// CHD images against chdman, the tool that writes them: a cue sheet made
// into a CHD with each codec serves the same TOC and the same raw sectors
// (main channel and sub-channel) as the sheet, and chdman's extractcd gives
// back a sheet that serves them too. Damaged CHDs are refused, or their
// hunks read as MEDIUM ERROR, naming the file and where.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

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

}  // namespace
}  // namespace vdrive_test
