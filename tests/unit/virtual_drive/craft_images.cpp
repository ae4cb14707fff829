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
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
    std::uint8_t channels[8][12] = {};
    for (int c = 2; c < 8; ++c) {
        for (int k = 0; k < 12; ++k) {
            channels[c][k] = static_cast<std::uint8_t>(c << 4 | k);
        }
    }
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
    if (!writeToc(dir)) {
        std::fprintf(stderr, "image_craft: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
