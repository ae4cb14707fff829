// Cue sheets as other programs write them: FILE names in another case,
// ISRCs in their printed form, WAVE files (the samples of their data chunk)
// and FLAC files (decoded samples, read from anywhere).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "images/flac_audio.h"
#include "test_disc.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of value, least significant first: 44100 (AC44h) in 2 bytes becomes 44 AC.
// At most 4 bytes, as a fifth would shift a 32-bit value by 32, which is undefined.
void putLe(Bytes& b, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The id is copied unchecked, so it must have exactly four characters, hence the space in "fmt ".
// The length field counts the body without its padding: the 5 bytes "INFOx" give length 5 but take
// 8 + 5 + 1 = 14 bytes.
void chunk(Bytes& b, const std::string& id, const Bytes& body) {
    b.insert(b.end(), id.begin(), id.end());
    putLe(b, static_cast<std::uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        b.push_back(0);  // chunks are padded to an even length
    }
}

// The defaults are the one format the drive is expected to accept. The tests initialise it by
// position, so the order of the fields matters.
struct WaveFormat {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
};

Bytes fmtBody(const WaveFormat& f) {
    Bytes b;
    // Bytes per sample frame: 2 * 16 / 8 = 4 for the defaults, which makes the byte rate below
    // 44100 * 4 = 176400.
    const std::uint32_t align = f.channels * f.bits / 8u;
    putLe(b, f.tag, 2);
    putLe(b, f.channels, 2);
    putLe(b, f.rate, 4);
    putLe(b, f.rate * align, 4);
    putLe(b, align, 2);
    putLe(b, f.bits, 2);
    return b;
}

// A RIFF/WAVE file: an odd-sized LIST chunk first, then fmt and data.
Bytes waveFile(const WaveFormat& f, const Bytes& samples) {
    // The form type belongs to the body because the RIFF length counts it. LIST then starts at
    // byte 12 of the file, fmt at 26 and data at 50, so the samples start at 58, not at the 44 of
    // a minimal WAVE file.
    Bytes body{'W', 'A', 'V', 'E'};
    chunk(body, "LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
    chunk(body, "fmt ", fmtBody(f));
    chunk(body, "data", samples);
    Bytes file{'R', 'I', 'F', 'F'};
    putLe(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The same seed gives the same bytes on every run. Noise makes sectors differ from each other, so
// a read from the wrong position shows up as a mismatch.
Bytes noise(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(bytes);
    for (std::uint8_t& x : b) {
        x = static_cast<std::uint8_t>(random());
    }
    return b;
}

// Returns the data alone: a failed read shows only as a mismatch with the expected samples, so
// tests of errors call run themselves.
Bytes readRaw(virtual_drive::Drive& drive, std::int32_t lba, std::uint32_t count) {
    return run(drive, readCdCdb(lba, count, 0x10), count * 2352).data;
}

// The slice a read of these sectors should return. There is no range check: first + count must not
// exceed the sectors in pcm.
Bytes sectorsOf(const Bytes& pcm, std::size_t first, std::size_t count) {
    return Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(first * 2352),
                 pcm.begin() + static_cast<std::ptrdiff_t>((first + count) * 2352));
}

TEST(CueFiles, NameInAnotherCaseFindsTheOneFileThatMatches) {
    TempFolder folder;
    folder.writeBytes("cdda.bin", Bytes(10 * 2352, 7));
    auto drive = open(folder.write("dos.cue", "FILE \"CDDA.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    ASSERT_NE(drive, nullptr);
    // Sector 9 is the last of the ten, so the whole file must be reachable under the name found.
    EXPECT_EQ(readRaw(*drive, 9, 1), Bytes(2352, 7));
}

TEST(CueFiles, TwoFilesMatchingIgnoringCaseAreNamedBoth) {
    TempFolder folder;
    folder.writeBytes("cdda.bin", Bytes(2352));
    // Needs a file system that tells case apart; elsewhere this would overwrite the first file and
    // leave nothing ambiguous.
    folder.writeBytes("Cdda.bin", Bytes(2352));
    const std::string path = folder.write("dos.cue", "FILE \"CDDA.BIN\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::string error;
    EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr);
    // The message names the files in a fixed order, capitals first, although a directory listing
    // has no guaranteed order. The 1 is the line of the FILE statement.
    EXPECT_EQ(error, path + ":1: \"CDDA.BIN\" matches both \"Cdda.bin\" and \"cdda.bin\"");
}

TEST(CueFiles, IsrcInItsPrintedFormWithDashes) {
    TempFolder folder;
    folder.writeBytes("a.bin", Bytes(10 * 2352));
    auto drive = open(
        folder.write("isrc.cue", "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nISRC AB-CD7-65-43210\nINDEX 01 00:00:00\n"));
    ASSERT_NE(drive, nullptr);
    // READ SUB-CHANNEL asking for Q data, format 3 (ISRC), of track 1, with room for 24 bytes.
    const Result isrc = run(*drive, {0x42, 0, 0x40, 3, 0, 0, 1, 0, 24, 0, 0, 0});
    ASSERT_EQ(isrc.data.size(), 24u);
    // The top bit says that the ISRC is valid; its 12 characters follow in bytes 9 to 20, without
    // the dashes of the sheet.
    EXPECT_EQ(isrc.data[8], 0x80);
    EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "ABCD76543210");
}

TEST(CueFiles, WaveServesTheSamplesOfItsDataChunk) {
    TempFolder folder;
    const Bytes pcm = noise(40 * 2352, 1);
    folder.writeBytes("track01.wav", waveFile(WaveFormat{}, pcm));
    auto drive = open(folder.write("wave.cue", "FILE \"track01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                               "TRACK 02 AUDIO\nINDEX 01 00:00:20\n"));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(readRaw(*drive, 0, 40), pcm);
    // READ TOC, format 0, addresses as LBA. The reply is a 4-byte header and 8 bytes each for
    // track 1, track 2 and the lead-out, with the low address byte last in each entry.
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    ASSERT_EQ(toc.data.size(), 4u + 3 * 8);
    // Index 00:00:20 is frame 20 of the file. The lead-out is at 40, so the chunk headers must not
    // count towards the length.
    EXPECT_EQ(toc.data[4 + 8 + 7], 20);
    EXPECT_EQ(toc.data[4 + 16 + 7], 40);
}

TEST(CueFiles, WaveOfAnotherFormatOrDamagedIsRefused) {
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Bytes pcm(2352 * 2, 0);
    Bytes past = waveFile(WaveFormat{}, pcm);
    // Byte 19 is the high byte of the LIST length, which becomes 7F000005h.
    past[19] = 0x7F;  // the LIST chunk's length runs past the end
    // The RIFF length stays 0 in the files built by hand, yet the expected messages are about
    // their chunks.
    Bytes noData{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    chunk(noData, "fmt ", fmtBody(WaveFormat{}));
    Bytes shortFormat{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    chunk(shortFormat, "fmt ", Bytes(8, 0));
    Bytes manyChunks{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // 5000 empty chunks take only 40000 bytes, but they pass the limit of 4096 chunks that the
    // message names.
    for (int i = 0; i < 5000; ++i) {
        chunk(manyChunks, "junk", Bytes());
    }
    // The first three cases have valid chunks and differ only in fmt. Floating point is named by
    // its format tag, the other two by their sample layout.
    const Case cases[] = {
        {"8-bit mono", waveFile(WaveFormat{1, 1, 22050, 8}, pcm), "8-bit mono 22050 Hz audio, not 16-bit stereo 44100 Hz"},
        {"24-bit", waveFile(WaveFormat{1, 2, 44100, 24}, pcm), "24-bit stereo 44100 Hz audio, not 16-bit stereo 44100 Hz"},
        {"floating point", waveFile(WaveFormat{3, 2, 44100, 32}, pcm), "WAVE format 3, not PCM"},
        {"not RIFF", Bytes(100, 'x'), "not a RIFF WAVE file"},
        {"chunk past the end", past, "chunk \"LIST\" at byte 12 runs past the end of the file"},
        {"no data chunk", noData, "no data chunk"},
        {"fmt too short", shortFormat, "fmt chunk shorter than 16 bytes"},
        {"endless chunks", manyChunks, "more than 4096 chunks"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Each case overwrites x.wav, while the sheet gets a name of its own from what.
        folder.writeBytes("x.wav", c.file);
        const std::string path =
            folder.write(std::string("bad-") + c.what + ".cue", "FILE \"x.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << c.what;
        EXPECT_EQ(error, path + ":1: \"x.wav\": " + c.message) << c.what;
    }
}

// The count includes the descriptor that the iterator itself holds on the directory. Both calls
// include it, so only the difference between two counts means anything.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// A file that many FILE lines name, by any spelling of its path, is opened
// once: 1100 lines cost one descriptor, not one each.
TEST(CueFiles, OneDescriptorPerDistinctFile) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
    TempFolder folder;
    folder.writeBytes("a.bin", Bytes(2352 * 2, 0));
    folder.writeBytes("b.bin", Bytes(2352 * 2, 0));
    std::string sheet = "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // These FILE lines have no TRACK of their own, so they all extend track 1. Both spellings lead
    // to a.bin.
    for (int i = 0; i < 1100; ++i) sheet += i % 2 == 0 ? "FILE \"./a.bin\" BINARY\n" : "FILE \"A.BIN\" BINARY\n";
    sheet += "FILE \"b.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";
    const std::size_t before = openDescriptors();
    auto drive = open(folder.write("many.cue", sheet));
    ASSERT_NE(drive, nullptr);
    // One descriptor for a.bin and one for b.bin, counted while the drive is still open.
    EXPECT_EQ(openDescriptors(), before + 2);
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    // 1101 * 2 = 2202 is 089Ah, more than one byte holds, so both low address bytes are read.
    EXPECT_EQ(toc.data[4 + 8 + 6] << 8 | toc.data[4 + 8 + 7], 1101 * 2);  // track 2 after 1101 files of 2 sectors
}

// A FLAC file made with the flac encoder from known samples.
class FlacSheet : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests can rely on
    // pcm and a.flac being there.
    void SetUp() override {
        if (!virtual_drive::flacSupported()) {
            GTEST_SKIP() << "this build has no FLAC decoder";
        }
        if (std::system("command -v flac >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "the flac encoder is not installed";
        }
        pcm = noise(SECTORS * 2352, 2);
        folder.writeBytes("a.raw", pcm);
        // Raw input has no header, so the encoder must be told byte order, sign, channels, sample
        // size and rate.
        const std::string command = "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                                    "--sample-rate=44100 -o '" + folder.file("a.flac") + "' '" + folder.file("a.raw") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // At 75 sectors a second this is 8 seconds of audio, or 600 * 588 = 352800 stereo samples.
    static constexpr std::size_t SECTORS = 600;
    TempFolder folder;
    Bytes pcm;
};

TEST_F(FlacSheet, DecodedSamplesFromAnywhereInTheTrack) {
    auto drive = open(folder.write("f.cue", "FILE \"a.flac\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    ASSERT_NE(drive, nullptr);
    const Result toc = run(*drive, {0x43, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0, 0, 0});
    // With a single track the second entry is the lead-out, so this checks the decoded length: 600
    // is 0258h.
    EXPECT_EQ(toc.data[4 + 8 + 6] << 8 | toc.data[4 + 8 + 7], static_cast<int>(SECTORS));
    // Backwards, forwards, one by one and in runs: each read equals the samples.
    const std::int32_t starts[] = {599, 300, 0, 301, 302, 150, 7, 598};
    // A sector holds 588 stereo samples, and its start need not be the start of a FLAC frame. The
    // first read goes straight to the last sector.
    for (std::int32_t lba : starts) {
        EXPECT_EQ(readRaw(*drive, lba, 1), sectorsOf(pcm, static_cast<std::size_t>(lba), 1)) << lba;
    }
    EXPECT_EQ(readRaw(*drive, 100, 20), sectorsOf(pcm, 100, 20));
    // Sector 599 is the last, so 600 must be refused as out of range (ASC 21h) and not be read as
    // silence.
    EXPECT_EQ(run(*drive, readCdCdb(600, 1, 0x10), 2352).asc(), 0x21);  // the lead-out
}

// The sheet says WAVE but the file is FLAC, so the keyword alone must not decide how the file is
// read.
TEST_F(FlacSheet, WaveLineNamingAFlacFile) {
    auto drive = open(folder.write("w.cue", "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(readRaw(*drive, 250, 3), sectorsOf(pcm, 250, 3));
}

TEST_F(FlacSheet, FlacOfAnotherFormatOrNoFlacIsRefused) {
    // The bytes of a.raw are encoded again as 8-bit mono. The result is a valid FLAC file, refused
    // only for its format, whereas fake.flac is not FLAC at all.
    const std::string command = "flac -s --force-raw-format --endian=little --sign=signed --channels=1 --bps=8 "
                                "--sample-rate=22050 -o '" + folder.file("m.flac") + "' '" + folder.file("a.raw") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    folder.writeBytes("fake.flac", Bytes(4096, 'x'));
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"m.flac", "\"m.flac\": 8-bit mono 22050 Hz audio, not 16-bit stereo 44100 Hz"},
        {"fake.flac", "\"fake.flac\": not a FLAC file"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.write(std::string(c.file) + ".cue",
                                              "FILE \"" + std::string(c.file) + "\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        std::string error;
        EXPECT_EQ(virtual_drive::openDrive(path, error), nullptr) << c.file;
        EXPECT_EQ(error, path + ":1: " + c.message) << c.file;
    }
}

// STREAMINFO lies at file offset 8: minimum and maximum block size (16 bits
// each), minimum and maximum frame size (24 each), then the sample rate (20
// bits), channels - 1 (3), bits per sample - 1 (5), total samples (36).
struct StreamInfo {
    // Equal minimum and maximum mean a fixed block size. The defaults are what a case with empty
    // braces gets.
    unsigned minBlock = 1152, maxBlock = 1152, rate = 44100, channels = 2, bits = 16;
};

// Overwrites only the fields in StreamInfo. The frame sizes in b[4] to b[9] and the total samples
// stay as the encoder wrote them. The file must reach at least to byte 21.
void writeStreamInfo(Bytes& file, const StreamInfo& info) {
    std::uint8_t* b = &file[8];
    b[0] = static_cast<std::uint8_t>(info.minBlock >> 8);
    b[1] = static_cast<std::uint8_t>(info.minBlock);
    b[2] = static_cast<std::uint8_t>(info.maxBlock >> 8);
    b[3] = static_cast<std::uint8_t>(info.maxBlock);
    // The 20 bits of the rate are spread over three bytes: 44100 is 0AC44h, giving 0Ah, C4h and
    // the upper half of b[12]. With 2 channels and 16 bits, b[12] is 42h.
    b[10] = static_cast<std::uint8_t>(info.rate >> 12);
    b[11] = static_cast<std::uint8_t>(info.rate >> 4);
    b[12] = static_cast<std::uint8_t>((info.rate & 0xF) << 4 | (info.channels - 1) << 1 | (info.bits - 1) >> 4);
    // The low four bits of b[13] are the top of the total sample count, so they are kept.
    b[13] = static_cast<std::uint8_t>(((info.bits - 1) & 0xF) << 4 | (b[13] & 0x0F));
}

// Frames encoded as they are, under a STREAMINFO that says 16-bit stereo
// 44100 Hz in blocks of 1152: each frame that says otherwise is a medium
// error of its sectors, named once on standard error, never other samples.
TEST_F(FlacSheet, FramesThatContradictStreamInfoAreReadErrors) {
    struct Case {
        const char* name;
        const char* encoding;  // the flac options of what the frames hold
        const char* said;
        StreamInfo info;
    } cases[] = {
        {"mono", "--channels=1 --bps=16 --sample-rate=44100", "channels 1 where STREAMINFO says 2", {}},
        {"24bit", "--channels=2 --bps=24 --sample-rate=44100", "bits per sample 24 where STREAMINFO says 16", {}},
        {"48k", "--channels=2 --bps=16 --sample-rate=48000", "sample rate 48000 where STREAMINFO says 44100", {}},
        {"blocks", "--channels=2 --bps=16 --sample-rate=44100", "block size 1152 where STREAMINFO says 576",
         {576, 576, 44100, 2, 16}},
    };
    // In the first three cases the frames differ from STREAMINFO in one property. In the last the
    // frames are normal and STREAMINFO is wrong, claiming 576 where they hold 1152.
    for (const Case& c : cases) {
        const std::string flacFile = folder.file(std::string(c.name) + ".flac");
        const std::string command = std::string("flac -s --blocksize=1152 --force-raw-format --endian=little ") +
                                    "--sign=signed " + c.encoding + " -o '" + flacFile + "' '" + folder.file("a.raw") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        std::ifstream in(flacFile, std::ios::binary);
        Bytes bytes(std::filesystem::file_size(flacFile));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        in.close();
        writeStreamInfo(bytes, c.info);
        folder.writeBytes(std::string(c.name) + ".flac", bytes);
        auto drive = open(folder.write(std::string(c.name) + ".cue",
                                       "FILE \"" + std::string(c.name) + ".flac\" FLAC\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
        // Opening succeeds because STREAMINFO describes an acceptable format; the contradiction
        // appears only once a frame is decoded.
        ASSERT_NE(drive, nullptr) << c.name;
        // The capture spans both reads, so a message repeated by the second one would break the
        // exact comparison below.
        testing::internal::CaptureStderr();
        const Result first = run(*drive, readCdCdb(0, 1, 0x10), 2352);
        const Result again = run(*drive, readCdCdb(0, 1, 0x10), 2352);
        const std::string err = testing::internal::GetCapturedStderr();
        for (const Result& r : {first, again}) {
            // Sense key 3 is MEDIUM ERROR and ASC 11h an unrecovered read error. The second read
            // must fail like the first, even though it prints nothing.
            EXPECT_EQ(r.key(), 0x03) << c.name;
            EXPECT_EQ(r.asc(), 0x11) << c.name;
            EXPECT_TRUE(r.data.empty()) << c.name;
        }
        EXPECT_EQ(err, "-ERR: " + flacFile + ": FLAC frame at sample 0: " + c.said +
                           "; its sectors read as MEDIUM ERROR\n") << c.name;
    }
}

}  // namespace
}  // namespace vdrive_test
