// Faults of sectors from the drive file, as READ CD shows them: C2 error
// pointers (both C2 fields, a drive without them, a drive with the 294-byte
// field alone), unstable sectors, the read offset of audio, and sub-channel
// desync; READ(10) returns the user data as error correction restores it.
#include <gtest/gtest.h>

#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t DATA_SECTORS = 10;   // track 1, Mode 1, LBA 0-9
constexpr std::int32_t AUDIO_SECTORS = 20;  // track 2, audio, LBA 10-29 (no pregap)
constexpr std::int32_t AUDIO_START = DATA_SECTORS;

// Byte g of the audio track's stream of bytes.
std::uint8_t audioByte(std::int64_t g) { return static_cast<std::uint8_t>((g * 2654435761u) >> 13); }

// The 2352 bytes from byte `from` of the audio stream, silence outside it.
Bytes audioFrom(std::int64_t from) {
    Bytes out(2352, 0);
    for (std::int64_t i = 0; i < 2352; ++i) {
        const std::int64_t g = from + i;
        out[static_cast<std::size_t>(i)] = g >= 0 && g < AUDIO_SECTORS * 2352 ? audioByte(g) : 0;
    }
    return out;
}

class SectorFaults : public ::testing::Test {
protected:
    void SetUp() override {
        folder.writeBytes("data.iso", isoBytes(DATA_SECTORS));
        folder.writeBytes("audio.bin", audioFrom(0));
        Bytes audio;
        for (std::int32_t s = 0; s < AUDIO_SECTORS; ++s) {
            const Bytes sector = audioFrom(static_cast<std::int64_t>(s) * 2352);
            audio.insert(audio.end(), sector.begin(), sector.end());
        }
        folder.writeBytes("audio.bin", audio);
        folder.write("mixed.cue",
                     "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                     "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    }
    std::shared_ptr<virtual_drive::Drive> drive(const std::string& text) {
        return open(folder.write("d" + std::to_string(count++) + ".drive", "image = mixed.cue\n" + text));
    }
    TempFolder folder;
    int count = 0;
};

Result readCd(virtual_drive::Drive& d, std::int32_t lba, std::uint8_t byte9, std::uint8_t byte10 = 0) {
    return run(d, readCdCdb(lba, 1, byte9, byte10), 4096);
}

Bytes part(const Bytes& b, std::size_t from, std::size_t count) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST_F(SectorFaults, C2ErrorsComeBackGoodWithTheirBitsSet) {
    auto d = drive("c2_errors = 3, 17\n");
    auto clean = drive("");
    // LBA 17 (audio): bytes k with k mod 8 = 1 inverted, one bit (40h) in each pointer byte
    const Bytes truth = audioFrom(7 * 2352);
    Bytes damaged = truth;
    for (std::size_t k = 1; k < 2352; k += 8) {
        damaged[k] = static_cast<std::uint8_t>(~damaged[k]);
    }
    const Result pointers = readCd(*d, 17, 0xFA);  // 01b: 294 bytes
    ASSERT_EQ(pointers.reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(part(pointers.data, 0, 2352), damaged);
    EXPECT_EQ(part(pointers.data, 2352, 294), Bytes(294, 0x40));
    const Result block = readCd(*d, 17, 0xFC);  // 10b: block error byte, pad, 294 bytes
    ASSERT_EQ(block.data.size(), 2352u + 296u);
    EXPECT_EQ(part(block.data, 2352, 2), (Bytes{0x40, 0x00}));
    EXPECT_EQ(part(block.data, 2354, 294), Bytes(294, 0x40));
    // LBA 16: clean, zero pointers
    const Result next = readCd(*d, 16, 0xFC);
    EXPECT_EQ(part(next.data, 0, 2352), audioFrom(6 * 2352));
    EXPECT_EQ(part(next.data, 2352, 296), Bytes(296, 0));
    // LBA 3 (Mode 1): error correction restores the whole sector, so every
    // command that asks for user data gets the same bytes, GOOD; only the C2
    // field, where it is asked for, flags bytes k mod 8 = 3 (10h)
    const Result raw = readCd(*d, 3, 0xFA);
    const Result cleanRaw = readCd(*clean, 3, 0xF8);
    ASSERT_EQ(raw.reply.status, virtual_drive::STATUS_GOOD);
    ASSERT_EQ(raw.data.size(), 2352u + 294u);
    EXPECT_EQ(part(raw.data, 0, 2352), cleanRaw.data);
    EXPECT_EQ(part(raw.data, 2352, 294), Bytes(294, 0x10));
    const Bytes user = part(isoBytes(DATA_SECTORS), 3 * 2048, 2048);
    EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, 3, 0, 0, 1, 0}, 2048).data, user);
    EXPECT_EQ(run(*d, {0xA8, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0}, 2048).data, user);
    EXPECT_EQ(readCd(*d, 3, 0x10).data, user);
    const Result userAndC2 = readCd(*d, 3, 0x12);
    ASSERT_EQ(userAndC2.reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(part(userAndC2.data, 0, 2048), user);
    EXPECT_EQ(part(userAndC2.data, 2048, 294), Bytes(294, 0x10));
}

TEST_F(SectorFaults, C2SupportIsADriveSetting) {
    struct Case {
        const char* setting;
        std::uint8_t page2aByte5;  // bit 4: C2 pointers
        std::uint8_t cdReadByte4;  // CD Read feature: C2 flags (bit 1), CD-TEXT (bit 0)
        bool pointers;             // READ CD with 01b
        bool block;                // READ CD with 10b
    };
    const Case cases[] = {
        {"", 0x7F, 0x03, true, true},
        {"c2_pointers = both\n", 0x7F, 0x03, true, true},
        {"c2_pointers = 294\n", 0x7F, 0x03, true, false},
        {"c2_pointers = none\n", 0x6F, 0x01, false, false},
    };
    for (const Case& c : cases) {
        auto d = drive(c.setting);
        const Result page = run(*d, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x00, 0xFF, 0});
        EXPECT_EQ(page.data.at(8 + 5), c.page2aByte5) << c.setting;
        const Result feature = run(*d, {0x46, 0x02, 0x00, 0x1E, 0, 0, 0, 0x00, 0xFF, 0});
        EXPECT_EQ(feature.data.at(8 + 4), c.cdReadByte4) << c.setting;
        for (const auto& [byte9, accepted] : {std::pair{0xFA, c.pointers}, std::pair{0xFC, c.block}}) {
            const Result r = readCd(*d, 12, static_cast<std::uint8_t>(byte9));
            if (accepted) {
                EXPECT_EQ(r.reply.status, virtual_drive::STATUS_GOOD) << c.setting << byte9;
            } else {
                EXPECT_EQ((Bytes{r.key(), r.asc(), r.ascq()}), (Bytes{0x05, 0x24, 0x00})) << c.setting << byte9;
            }
        }
    }
}

// The C2 pointers of the bytes in which two sectors differ.
Bytes pointersOfDifferences(const Bytes& a, const Bytes& b) {
    Bytes pointers(294, 0);
    for (std::size_t k = 0; k < 2352; ++k) {
        if (a.at(k) != b.at(k)) {
            pointers[k / 8] = static_cast<std::uint8_t>(pointers[k / 8] | 0x80u >> (k % 8));
        }
    }
    return pointers;
}

int bitsSet(const Bytes& bytes) {
    int n = 0;
    for (const std::uint8_t b : bytes) {
        n += __builtin_popcount(b);
    }
    return n;
}

TEST_F(SectorFaults, UnstableSectorsDifferOnEveryBadRead) {
    auto d = drive("unstable = 12 after 2\nunstable = 13\n");
    const Bytes twelve = audioFrom(2 * 2352);
    const Bytes first = readCd(*d, 12, 0x10).data;
    const Bytes second = readCd(*d, 12, 0x10).data;
    EXPECT_NE(first, twelve);
    EXPECT_NE(second, twelve);
    EXPECT_NE(first, second);
    EXPECT_EQ(readCd(*d, 12, 0x10).data, twelve);  // the third read and on: good
    EXPECT_EQ(readCd(*d, 12, 0x10).data, twelve);
    std::vector<Bytes> reads;
    for (int i = 0; i < 5; ++i) {
        reads.push_back(readCd(*d, 13, 0x10).data);
        EXPECT_NE(reads.back(), audioFrom(3 * 2352)) << i;  // never good
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(reads[static_cast<std::size_t>(j)], reads.back()) << j << " " << i;
        }
    }
    EXPECT_EQ(readCd(*d, 14, 0x10).data, audioFrom(4 * 2352));
    // a bad read flags the 16 bytes it changed, and those alone; the block
    // error byte is their OR
    const Result pointers = readCd(*d, 13, 0xFC);
    const Bytes flagged = part(pointers.data, 2354, 294);
    EXPECT_EQ(flagged, pointersOfDifferences(part(pointers.data, 0, 2352), audioFrom(3 * 2352)));
    EXPECT_EQ(bitsSet(flagged), 16);
    EXPECT_NE(pointers.data.at(2352), 0);
    EXPECT_EQ(part(readCd(*d, 12, 0xFA).data, 2352, 294), Bytes(294, 0));  // good now: nothing flagged
}

// A Mode 1 sector's bad reads come as error correction restores the sector,
// the same to READ(10), READ(12) and READ CD; the C2 field alone flags the
// bytes of each bad read, and every read counts, whichever command makes it.
TEST_F(SectorFaults, UnstableMode1SectorsComeCorrectedToEveryCommand) {
    auto clean = drive("");
    const Bytes sector = readCd(*clean, 4, 0xF8).data;
    const Bytes user = part(isoBytes(DATA_SECTORS), 4 * 2048, 2048);
    auto d = drive("unstable = 4 after 3\n");
    const Result first = readCd(*d, 4, 0xFA);
    ASSERT_EQ(first.reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(part(first.data, 0, 2352), sector);
    EXPECT_EQ(bitsSet(part(first.data, 2352, 294)), 16);
    const Result second = run(*d, {0x28, 0, 0, 0, 0, 4, 0, 0, 1, 0}, 2048);  // read 2
    ASSERT_EQ(second.reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(second.data, user);
    EXPECT_EQ(run(*d, {0xA8, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0}, 2048).data, user);  // read 3
    // read 4, user data and C2: good now
    const Result fourth = readCd(*d, 4, 0x12);
    EXPECT_EQ(part(fourth.data, 0, 2048), user);
    EXPECT_EQ(part(fourth.data, 2048, 294), Bytes(294, 0));
    // never good: the pointers differ from read to read, the sector never
    auto never = drive("unstable = 4\n");
    const Result a = readCd(*never, 4, 0xFA);
    const Result b = readCd(*never, 4, 0xFA);
    EXPECT_EQ(part(a.data, 0, 2352), sector);
    EXPECT_EQ(part(b.data, 0, 2352), sector);
    EXPECT_NE(part(a.data, 2352, 294), part(b.data, 2352, 294));
    EXPECT_EQ(run(*never, {0x28, 0, 0, 0, 0, 4, 0, 0, 1, 0}, 2048).data, user);
}

// The hex text of bytes, as a drive file writes them.
std::string hexText(const Bytes& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        static const char* const DIGITS = "0123456789ABCDEF";
        out += std::string{' ', DIGITS[b >> 4], DIGITS[b & 15]};
    }
    return out;
}

TEST_F(SectorFaults, C2BitsGiveTheDrivesOwnField) {
    Bytes pointers(294);
    for (std::size_t i = 0; i < pointers.size(); ++i) {
        pointers[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0x81 : 0);
    }
    Bytes block{0x5A, 0xA5};
    block.insert(block.end(), pointers.begin(), pointers.end());
    auto d = drive("c2_bits = 17" + hexText(pointers) + "\nc2_bits = 3-4" + hexText(block) + "\n");
    auto clean = drive("");
    // LBA 17 (audio): the image's bytes as they are, the pointers given and
    // their OR as the block error byte
    const Result p = readCd(*d, 17, 0xFA);
    ASSERT_EQ(p.data.size(), 2352u + 294u);
    EXPECT_EQ(part(p.data, 0, 2352), audioFrom(7 * 2352));
    EXPECT_EQ(part(p.data, 2352, 294), pointers);
    Bytes ored{0x81, 0x00};
    ored.insert(ored.end(), pointers.begin(), pointers.end());
    EXPECT_EQ(part(readCd(*d, 17, 0xFC).data, 2352, 296), ored);
    // LBA 3 and 4 (Mode 1): the 296 bytes given, block error byte and pad
    // byte as given; the sector's bytes untouched for every command
    for (std::int32_t lba : {3, 4}) {
        const Result b = readCd(*d, lba, 0xFC);
        EXPECT_EQ(part(b.data, 0, 2352), readCd(*clean, lba, 0xF8).data) << lba;
        EXPECT_EQ(part(b.data, 2352, 296), block) << lba;
        EXPECT_EQ(part(readCd(*d, lba, 0xFA).data, 2352, 294), pointers) << lba;
        EXPECT_EQ(run(*d, {0x28, 0, 0, 0, 0, static_cast<std::uint8_t>(lba), 0, 0, 1, 0}, 2048).data,
                  part(isoBytes(DATA_SECTORS), static_cast<std::size_t>(lba) * 2048, 2048));
    }
    EXPECT_EQ(part(readCd(*d, 5, 0xFC).data, 2352, 296), Bytes(296, 0));
}

TEST_F(SectorFaults, AScratchHasC2ErrorsAndReadsDifferently) {
    Bytes given(294, 0);
    given[0] = 0xF0;
    auto d = drive("c2_errors = 12\nunstable = 12, 13\nc2_bits = 13" + hexText(given) + "\n");
    // LBA 12: bit 08h (byte k mod 8 = 4) in each pointer byte, read after
    // read, and the bytes each bad read changes besides; the bytes differ
    // from one read to the next
    Bytes inverted = audioFrom(2 * 2352);
    for (std::size_t k = 4; k < 2352; k += 8) {
        inverted[k] = static_cast<std::uint8_t>(~inverted[k]);
    }
    const Result first = readCd(*d, 12, 0xFA);
    const Result second = readCd(*d, 12, 0xFA);
    EXPECT_NE(part(first.data, 0, 2352), part(second.data, 0, 2352));
    for (const Result* r : {&first, &second}) {
        Bytes expected = pointersOfDifferences(part(r->data, 0, 2352), inverted);
        for (std::uint8_t& b : expected) {
            b = static_cast<std::uint8_t>(b | 0x08);
        }
        EXPECT_EQ(part(r->data, 2352, 294), expected);
    }
    // LBA 13: the pointers given and those of the bytes changed, the bytes
    // differing
    const Result third = readCd(*d, 13, 0xFA);
    const Result fourth = readCd(*d, 13, 0xFA);
    EXPECT_NE(part(third.data, 0, 2352), part(fourth.data, 0, 2352));
    EXPECT_NE(part(third.data, 0, 2352), audioFrom(3 * 2352));
    for (const Result* r : {&third, &fourth}) {
        Bytes expected = pointersOfDifferences(part(r->data, 0, 2352), audioFrom(3 * 2352));
        expected[0] = static_cast<std::uint8_t>(expected[0] | 0xF0);
        EXPECT_EQ(part(r->data, 2352, 294), expected);
    }
}

TEST_F(SectorFaults, ReadOffsetShiftsAudioAlone) {
    auto clean = drive("");
    const Bytes dataSector = readCd(*clean, 4, 0xF8).data;
    for (const std::int32_t offset : {3, -3, 588, -600, 5880}) {
        auto d = drive("read_offset = " + std::to_string(offset) + "\n");
        for (std::int32_t lba = AUDIO_START; lba < AUDIO_START + AUDIO_SECTORS; ++lba) {
            const std::int64_t from = static_cast<std::int64_t>(lba - AUDIO_START) * 2352 - 4 * offset;
            EXPECT_EQ(readCd(*d, lba, 0xF8).data, audioFrom(from)) << offset << " " << lba;
        }
        EXPECT_EQ(readCd(*d, 4, 0xF8).data, dataSector) << offset;
    }
    // a positive offset reads on into the lead-out by the sectors it spans
    auto late = drive("read_offset = 600\n");
    const std::int32_t leadOut = AUDIO_START + AUDIO_SECTORS;
    const Result past = run(*late, readCdCdb(leadOut, 2, 0xF8), 2 * 2352);
    ASSERT_EQ(past.reply.status, virtual_drive::STATUS_GOOD);
    EXPECT_EQ(part(past.data, 0, 2352), audioFrom(AUDIO_SECTORS * 2352 - 2400));
    EXPECT_EQ(part(past.data, 2352, 2352), audioFrom((AUDIO_SECTORS + 1) * 2352 - 2400));
    const Result beyond = run(*late, readCdCdb(leadOut + 2, 1, 0xF8), 2352);
    EXPECT_EQ((Bytes{beyond.key(), beyond.asc(), beyond.ascq()}), (Bytes{0x05, 0x21, 0x00}));
    const Result early = run(*drive("read_offset = -3\n"), readCdCdb(leadOut, 1, 0xF8), 2352);
    EXPECT_EQ((Bytes{early.key(), early.asc(), early.ascq()}), (Bytes{0x05, 0x21, 0x00}));
    EXPECT_EQ(run(*clean, readCdCdb(leadOut, 1, 0xF8), 2352).key(), 0x05);

    // several sectors in one command, as a ripper reads them
    auto d = drive("read_offset = 30\n");
    const Result three = run(*d, readCdCdb(15, 3, 0xF8), 3 * 2352);
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(part(three.data, s * 2352, 2352), audioFrom(static_cast<std::int64_t>(5 + s) * 2352 - 120)) << s;
    }
}

TEST_F(SectorFaults, SubchannelDesync) {
    auto d = drive("subchannel_desync = 14-15 +2\nsubchannel_desync = 20 -1\n");
    auto clean = drive("");
    auto q = [](virtual_drive::Drive& drive, std::int32_t lba) {
        return run(drive, readCdCdb(lba, 1, 0x00, 0x02), 16).data;
    };
    auto raw = [](virtual_drive::Drive& drive, std::int32_t lba) {
        return run(drive, readCdCdb(lba, 1, 0x00, 0x01), 96).data;
    };
    EXPECT_EQ(q(*d, 13), q(*clean, 13));
    EXPECT_EQ(q(*d, 14), q(*clean, 16));
    EXPECT_EQ(q(*d, 15), q(*clean, 17));
    EXPECT_EQ(raw(*d, 15), raw(*clean, 17));
    EXPECT_EQ(q(*d, 16), q(*clean, 16));
    EXPECT_EQ(q(*d, 20), q(*clean, 19));
    // the main channel stays where it was
    EXPECT_EQ(readCd(*d, 14, 0xF8).data, readCd(*clean, 14, 0xF8).data);
    // the head's position: SEEK(10) to 15 reports the Q of 17
    const Bytes position = {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0x00, 0x10, 0};
    run(*d, {0x2B, 0, 0, 0, 0, 15, 0, 0, 0, 0});
    run(*clean, {0x2B, 0, 0, 0, 0, 17, 0, 0, 0, 0});
    EXPECT_EQ(run(*d, position, 16).data, run(*clean, position, 16).data);
}

// A desync into a pregap gives the pregap's Q: track 1's before LBA 0 (which
// no image holds) and track 2's of INDEX 00; READ SUB-CHANNEL at the head too.
TEST_F(SectorFaults, SubchannelDesyncIntoAPregapGivesItsQ) {
    folder.write("pregap.cue",
                 "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                 "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n");
    auto d =
        open(folder.write("pregap.drive", "image = pregap.cue\nsubchannel_desync = 2 -10\nsubchannel_desync = 9 2\n"));
    auto q = [&](std::int32_t lba) { return part(run(*d, readCdCdb(lba, 1, 0x00, 0x02), 16).data, 0, 10); };
    // ADR 1 and control, track, index 0, the frames to index 1, zero, the absolute MSF
    EXPECT_EQ(q(2), (Bytes{0x41, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x01, 0x67}));  // LBA -8
    EXPECT_EQ(q(9), (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0x11}));  // LBA 11
    // raw P-W: P set all through a pregap
    const Bytes raw = run(*d, readCdCdb(2, 1, 0x00, 0x01), 96).data;
    ASSERT_EQ(raw.size(), 96u);
    for (std::size_t i = 0; i < raw.size(); ++i)
        EXPECT_EQ(raw[i] & 0x80, 0x80) << i;
    run(*d, {0x2B, 0, 0, 0, 0, 2, 0, 0, 0, 0});
    EXPECT_EQ(run(*d, {0x42, 0x00, 0x40, 0x01, 0, 0, 0, 0x00, 0x10, 0}, 16).data,
              (Bytes{0, 0x15, 0, 12, 0x01, 0x14, 1, 0, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF, 0xFF, 0xFF, 0xF8}));
}

TEST_F(SectorFaults, BadValuesNameTheLineAndWhatIsWrong) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"read_offset = 5881\n", ":2: bad value for read_offset: \"5881\" (from -5880 to 5880 samples)"},
        {"read_offset = many\n", ":2: bad value for read_offset: \"many\" (from -5880 to 5880 samples)"},
        {"read_speed = 175\n", ":2: bad value for read_speed: \"175\" (from 176 to 65534 kB/s)"},
        {"seek = 150 5\n",
         ":2: bad value for seek: \"150 5\" (two times in milliseconds, a short seek and a full one, from 0 to 10000)"},
        {"cache = 500\n", ":2: cache needs a seek line (the timing model)"},
        {"cache = -1\nseek = 1 2\n", ":2: bad value for cache: \"-1\" (from 0 to 1000000 sectors)"},
        {"c2_pointers = 296\n", ":2: bad value for c2_pointers: \"296\" (both, 294 or none)"},
        {"unstable = 5 after 0\n", ":2: bad value for unstable: \"5 after 0\""},
        {"subchannel_desync = 10-12 0\n", ":2: bad value for subchannel_desync: \"10-12 0\""},
        {"subchannel_desync = 10-12\n", ":2: bad value for subchannel_desync: \"10-12\""},
        {"unreadable = 20-25\nc2_errors = 25\n", ":3: c2_errors 25 overlaps unreadable 20-25 on line 2"},
        {"c2_errors = 5, 4-6\n", ":2: c2_errors 4-6 overlaps c2_errors 5 on line 2"},
        {"c2_errors = 50, 30-40, 10-20\nunstable = 41-49, 21-29\nunreadable = 1-9, 45\n",
         ":4: unreadable 45 overlaps unstable 41-49 on line 3"},
        {"unstable = 1-3 after 2\nvendor = X\nunreadable = 3\n", ":4: unreadable 3 overlaps unstable 1-3 on line 2"},
        {"subchannel_desync = 10-12 1\nsubchannel_desync = 12 -1\n",
         ":3: subchannel_desync 12 overlaps subchannel_desync 10-12 on line 2"},
        {"c2_errors_at = 5\n", ":2: unknown key \"c2_errors_at\""},
        {"c2_bits = 5 00 11\n",
         ":2: bad value for c2_bits: \"5 00 11\" (an LBA or a range, then 294 hex bytes of C2 pointers, or 296: "
         "the block error byte, a pad byte and the 294)"},
        {"c2_bits = 5, 6\n", ":2: bad value for c2_bits: \"5, 6\""},
        {"c2_errors = 4-6\nc2_bits = 5" + hexText(Bytes(294, 0)) + "\n",
         ":3: c2_bits 5 overlaps c2_errors 4-6 on line 2"},
        {"unstable = 1-3\nc2_errors = 3\nunstable = 2\n", ":4: unstable 2 overlaps unstable 1-3 on line 2"},
        {"c2_errors = 3\nunstable = 3\nread_error = 3 03 11 00\n", ":4: read_error 3 overlaps c2_errors 3 on line 2"},
        {"unstable = 3\nc2_errors = 3\nunreadable = 2-3\n", ":4: unreadable 2-3 overlaps c2_errors 3 on line 3"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path =
            folder.write("bad" + std::to_string(n++) + ".drive", std::string("image = mixed.cue\n") + c.text);
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << c.text;
        EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
    }
    // sub-channel ranges may lie over the main channel's
    EXPECT_NE(drive("unreadable = 12\nsubchannel_desync = 12 1\nc2_errors = 13\n"), nullptr);
}

}  // namespace
}  // namespace vdrive_test
