// image_craft OUT_DIR: writes the disc images of the image-format end-to-end
// cases into OUT_DIR, laid out from the formats' published descriptions and
// independently of the virtual drive's readers:
//
//   tone.raw     300 audio sectors, big-endian samples: in sector s every
//                16-bit word is 5A00h + (s mod 256), as cdrdao's raw audio
//                files store them
//   tone-le.bin  the same little-endian, as a drive returns the audio
//   mixed.toc    track 1 MODE1: ../discbrowser/browse.iso (36 sectors) and
//                a ZERO post-gap of 150; track 2 AUDIO: 150 sectors of
//                SILENCE, START, tone.raw, INDEX 2 one second in; CATALOG,
//                ISRC, COPY, CD_TEXT titles
//   sub.raw      200 audio sectors of 2352 + 96 bytes (RW_RAW): the samples
//                of tone.raw, then raw interleaved R-W in which channel c
//                (R = 2 ... W = 7) holds the bytes c << 4 | k, k = 0..11
//   sub-le.bin   its audio, little-endian
//   sub.toc      one AUDIO RW_RAW track of sub.raw
//   mixed.nrg    NER5 footer, CUEX, DAOX, SINF, MTYP: track 1 Mode 1, browse.iso
//                from LBA 0; track 2 audio (the samples of tone-le.bin) of
//                2448-byte sectors, the R-W pattern of sub.raw after each, its
//                150-sector pregap stored from LBA 36, index 1 at 186, 300
//                sectors; ISRC USABC9912345, MCN 4006381333931; lead-out 486
//   multi.nrg    NERO footer, CUES, DAOI: session 1, track 1 audio from LBA 0,
//                200 sectors of 2368 bytes (16 bytes of Q after each: the
//                sector's number's low byte, 01 ... 0A, FF, then four FF);
//                session 2, track 2 Mode 1 browse.iso, its pregap 11450-11599
//                not stored, index 1 at 11600, the lead-out at 11636
//   mixed.mds    MDS 1.3, "*.mdf", one session: track 1 Mode 1 from LBA 0,
//                browse.iso's sectors raw (sync, BCD header, user data, no
//                EDC/ECC); track 2 audio, its 150-sector pregap stored from
//                LBA 36, index 1 at 186, 300 sectors, the lead-out at 486;
//   mixed.mdf    2352 bytes a sector; in the audio sector k from LBA 36
//                every 16-bit word is 5A00h + (k mod 256), little-endian
//   multi.mds    session 1: track 1 audio from LBA 0, 200 sectors of 2448
//                bytes (the samples of tone-le.bin, the R-W pattern after
//                each); session 2: track 2 Mode 1, its pregap stored as 150
//                zero sectors of 2048 bytes from 11450, browse.iso from 11600,
//                the lead-out at 11636. The data lies in two parts named in
//                16-bit characters, "*.mdf" and "*.md0":
//   multi.mdf    its first 200 x 2448 + 155 x 2048 + 1000 bytes (the cut
//                falls inside browse.iso's sector 5)
//   multi.md0    the rest
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mds_writer.h"
#include "nrg_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t RAW = 2352;
constexpr std::size_t SUB = 96;

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeText(const std::string& path, const std::string& text) {
    return writeFile(path, Bytes(text.begin(), text.end()));
}

// One audio sector of sector s's samples, big- or little-endian.
void appendAudio(Bytes& out, std::size_t s, bool bigEndian) {
    for (std::size_t i = 0; i < RAW; i += 2) {
        const auto low = static_cast<std::uint8_t>(s & 0xFF);
        out.push_back(bigEndian ? 0x5A : low);
        out.push_back(bigEndian ? low : 0x5A);
    }
}

// Raw interleaved sub-channel: byte n holds bit n of P in bit 7, of Q in
// bit 6, ... of W in bit 0. channels[c][k] is byte k of channel c.
void appendInterleaved(Bytes& out, const std::uint8_t channels[8][12]) {
    for (std::size_t n = 0; n < SUB; ++n) {
        std::uint8_t b = 0;
        for (int c = 0; c < 8; ++c) {
            const int bit = (channels[c][n / 8] >> (7 - n % 8)) & 1;
            b = static_cast<std::uint8_t>(b | bit << (7 - c));
        }
        out.push_back(b);
    }
}

// R (2) to W (7): channel c holds the bytes c << 4 | k, k = 0..11.
void rwPattern(std::uint8_t channels[8][12]) {
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < 12; ++k) {
            channels[c][k] = c < 2 ? 0 : static_cast<std::uint8_t>(c << 4 | k);
        }
    }
}

bool readFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    out.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
}

// The cue points of a disc of two tracks: track 1 from LBA 0 (index 0 at
// -150 for it and for the lead-in), track 2's index 0 and 1, the lead-out.
Bytes twoTrackCues(bool cuex, std::uint8_t first, std::uint8_t second, std::int32_t pregap, std::int32_t start,
                   std::int32_t leadOut) {
    Bytes cues;
    nrg_writer::appendCue(cues, cuex, first, 0, 0, -150);
    nrg_writer::appendCue(cues, cuex, first, 1, 0, -150);
    nrg_writer::appendCue(cues, cuex, first, 1, 1, 0);
    nrg_writer::appendCue(cues, cuex, second, 2, 0, pregap);
    nrg_writer::appendCue(cues, cuex, second, 2, 1, start);
    nrg_writer::appendCue(cues, cuex, second, 0xAA, 1, leadOut);
    return cues;
}

bool writeMixedNrg(const std::string& dir, const Bytes& iso) {
    using namespace nrg_writer;
    Bytes out = iso;
    const std::uint64_t audio = out.size();
    std::uint8_t channels[8][12];
    rwPattern(channels);
    for (std::size_t s = 0; s < 450; ++s) {
        appendAudio(out, s < 150 ? s + 150 : s - 150, false);
        appendInterleaved(out, channels);
    }
    const std::uint64_t chain = out.size();
    appendChunk(out, "CUEX", twoTrackCues(true, 0x41, 0x01, 36, 186, 486));
    appendChunk(out, "DAOX",
                daoChunk(true, "4006381333931", 1,
                         {{"", 2048, 0x00, 0, 0, audio},
                          {"USABC9912345", 2448, 0x10, audio, audio + 150 * 2448, audio + 450 * 2448}}));
    appendChunk(out, "SINF", number(2));
    appendChunk(out, "MTYP", number(1));
    appendEnd(out, true, chain);
    return writeFile(dir + "/mixed.nrg", out);
}

bool writeMultiNrg(const std::string& dir, const Bytes& iso) {
    using namespace nrg_writer;
    Bytes out;
    for (std::size_t s = 0; s < 200; ++s) {
        appendAudio(out, s, false);
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        for (std::uint8_t k = 1; k <= 10; ++k) {
            out.push_back(k);
        }
        out.insert(out.end(), 5, 0xFF);
    }
    const std::uint64_t isoAt = out.size();
    out.insert(out.end(), iso.begin(), iso.end());
    const std::uint64_t chain = out.size();
    appendChunk(out, "CUES", twoTrackCues(false, 0x01, 0x41, 11450, 11600, 11636));
    appendChunk(out, "DAOI", daoChunk(false, "", 1, {{"", 2368, 0x07, 0, 0, isoAt}}));
    appendChunk(out, "DAOI", daoChunk(false, "", 2, {{"", 2048, 0x00, isoAt, isoAt, chain}}));
    appendChunk(out, "SINF", number(1));
    appendChunk(out, "SINF", number(1));
    appendEnd(out, false, chain);
    return writeFile(dir + "/multi.nrg", out);
}

// A Mode 1 sector as a drive reads it raw: sync, the BCD header of its LBA,
// the user data, and zeros where EDC and ECC would be.
void appendRawMode1(Bytes& out, std::size_t lba, const std::uint8_t* user) {
    static const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    out.insert(out.end(), sync, sync + 12);
    const std::size_t frames = lba + 150;
    for (std::size_t v : {frames / 4500, frames / 75 % 60, frames % 75}) {
        out.push_back(static_cast<std::uint8_t>(v / 10 << 4 | v % 10));
    }
    out.push_back(1);
    out.insert(out.end(), user, user + 2048);
    out.insert(out.end(), RAW - 16 - 2048, 0);
}

bool writeMixedMds(const std::string& dir, const Bytes& iso) {
    Bytes mdf;
    const std::size_t sectors = iso.size() / 2048;
    for (std::size_t lba = 0; lba < sectors + 450; ++lba) {
        if (lba < sectors) {
            appendRawMode1(mdf, lba, &iso[lba * 2048]);
        } else {
            appendAudio(mdf, lba - sectors, false);
        }
    }
    const auto first = static_cast<std::int32_t>(sectors);
    mds_writer::Session s;
    s.leadOut = first + 450;
    s.tracks.push_back({1, 0xAA, false, 4, RAW, 0, 150, static_cast<std::uint32_t>(sectors), 0, {"*.mdf"}});
    s.tracks.push_back({2, 0xA9, false, 0, RAW, first + 150, 150, 300, sectors * RAW, {"*.mdf"}});
    return writeFile(dir + "/mixed.mdf", mdf) && writeFile(dir + "/mixed.mds", mds_writer::descriptor({s}));
}

bool writeMultiMds(const std::string& dir, const Bytes& iso) {
    std::uint8_t channels[8][12];
    rwPattern(channels);
    Bytes data;
    for (std::size_t s = 0; s < 200; ++s) {
        appendAudio(data, s, false);
        appendInterleaved(data, channels);
    }
    data.insert(data.end(), 150 * 2048, 0);
    data.insert(data.end(), iso.begin(), iso.end());
    const std::vector<std::string> parts{"*.mdf", "*.md0"};
    mds_writer::Session one;
    one.leadOut = 200;
    one.tracks.push_back({1, 0xA9, true, 0, RAW + SUB, 0, 150, 200, 0, parts, true});
    mds_writer::Session two;
    two.leadOut = 11600 + static_cast<std::int32_t>(iso.size() / 2048);
    two.tracks.push_back({2, 0xAA, false, 4, 2048, 11600, 150, static_cast<std::uint32_t>(iso.size() / 2048),
                          200 * (RAW + SUB), parts, true});
    const auto cut = static_cast<std::ptrdiff_t>(200 * (RAW + SUB) + 155 * 2048 + 1000);
    return writeFile(dir + "/multi.mdf", Bytes(data.begin(), data.begin() + cut)) &&
           writeFile(dir + "/multi.md0", Bytes(data.begin() + cut, data.end())) &&
           writeFile(dir + "/multi.mds", mds_writer::descriptor({one, two}));
}

// The NRG and MDS discs, whose data track is browse.iso.
bool writeDiscsOfBrowseIso(const std::string& dir) {
    Bytes iso;
    return readFile(dir + "/../discbrowser/browse.iso", iso) && !iso.empty() && writeMixedNrg(dir, iso) &&
           writeMultiNrg(dir, iso) && writeMixedMds(dir, iso) && writeMultiMds(dir, iso);
}

bool writeToc(const std::string& dir) {
    Bytes big;
    Bytes little;
    for (std::size_t s = 0; s < 300; ++s) {
        appendAudio(big, s, true);
        appendAudio(little, s, false);
    }
    const std::string mixed =
        "CD_ROM\n"
        "CATALOG \"4006381333931\"\n"
        "CD_TEXT {\n"
        "  LANGUAGE_MAP { 0 : EN }\n"
        "  LANGUAGE 0 { TITLE \"Mixed\" PERFORMER \"Kit\" }\n"
        "}\n"
        "\n"
        "// Track 1\n"
        "TRACK MODE1\n"
        "NO COPY\n"
        "DATAFILE \"../discbrowser/browse.iso\" // 36 sectors\n"
        "ZERO 00:02:00 // post-gap\n"
        "\n"
        "// Track 2\n"
        "TRACK AUDIO\n"
        "COPY\n"
        "NO PRE_EMPHASIS\n"
        "TWO_CHANNEL_AUDIO\n"
        "ISRC \"USABC9912345\"\n"
        "CD_TEXT { LANGUAGE 0 { TITLE \"Tone\" PERFORMER \"Kit\" } }\n"
        "SILENCE 00:02:00\n"
        "START\n"
        "FILE \"tone.raw\" 0\n"
        "INDEX 00:01:00\n";
    Bytes sub;
    Bytes subLittle;
    std::uint8_t channels[8][12];
    rwPattern(channels);
    for (std::size_t s = 0; s < 200; ++s) {
        appendAudio(sub, s, true);
        appendInterleaved(sub, channels);
        appendAudio(subLittle, s, false);
    }
    return writeFile(dir + "/tone.raw", big) && writeFile(dir + "/tone-le.bin", little) &&
           writeText(dir + "/mixed.toc", mixed) && writeFile(dir + "/sub.raw", sub) &&
           writeFile(dir + "/sub-le.bin", subLittle) &&
           writeText(dir + "/sub.toc", "CD_DA\nTRACK AUDIO RW_RAW\nDATAFILE \"sub.raw\"\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_craft OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!writeToc(dir) || !writeDiscsOfBrowseIso(dir)) {
        std::fprintf(stderr, "image_craft: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
