#include "wave_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mmc/byte_order.h"

namespace virtual_drive {

namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr std::uint64_t RIFF_HEADER = 12;
constexpr std::uint64_t CHUNK_HEADER = 8;
// A WAVE file holds a handful of chunks (fmt, data, LIST, fact, ...); a walk
// longer than this is a damaged or hostile file.
constexpr int MAX_CHUNKS = 4096;

using mmc::le16;
using mmc::le32;

struct WaveFormat {
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
};

// The fmt chunk's fields; WAVE_FORMAT_EXTENSIBLE counts as PCM when its sub-format is.
bool readFormat(DataSource& file, std::uint64_t at, std::uint32_t size, WaveFormat& f, std::string& what) {
    std::array<std::uint8_t, 26> b{};
    if (size < 16 || !file.read(at, b.data(), size >= 26 ? 26 : 16)) {
        what = "fmt chunk shorter than 16 bytes";
        return false;
    }
    f = WaveFormat{le16(&b[0]), le16(&b[2]), le32(&b[4]), le16(&b[12]), le16(&b[14])};
    if (f.tag == FORMAT_EXTENSIBLE && size >= 26) {
        f.tag = le16(&b[24]);  // the first two bytes of the sub-format GUID
    }
    return true;
}

bool isCdAudio(const WaveFormat& f, std::string& what) {
    if (f.tag != FORMAT_PCM) {
        what = "WAVE format " + std::to_string(f.tag) + ", not PCM";
        return false;
    }
    if (f.bits != 16 || f.channels != 2 || f.rate != 44100 || f.blockAlign != 4) {
        what = notCdAudio(f.bits, f.channels, f.rate);
        return false;
    }
    return true;
}

}  // namespace

std::string notCdAudio(std::uint32_t bits, std::uint32_t channels, std::uint32_t rate) {
    const std::string layout = channels == 1   ? "mono"
                               : channels == 2 ? "stereo"
                                               : std::to_string(channels) + "-channel";
    return std::to_string(bits) + "-bit " + layout + " " + std::to_string(rate) + " Hz audio, not 16-bit stereo 44100 Hz";
}

bool findWaveData(DataSource& file, WaveData& out, std::string& what) {
    std::array<std::uint8_t, RIFF_HEADER> riff{};
    const std::uint64_t size = file.size();
    if (!file.read(0, riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        what = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    bool haveData = false;
    WaveFormat format;
    std::uint64_t at = RIFF_HEADER;
    for (int chunks = 0; !(haveFormat && haveData); ++chunks) {
        std::array<std::uint8_t, CHUNK_HEADER> header{};
        if (chunks == MAX_CHUNKS || size - at < CHUNK_HEADER || !file.read(at, header.data(), header.size())) {
            what = chunks == MAX_CHUNKS ? "more than " + std::to_string(MAX_CHUNKS) + " chunks"
                                        : haveFormat ? "no data chunk" : "no fmt chunk";
            return false;
        }
        const std::string id(header.begin(), header.begin() + 4);
        const std::uint32_t length = le32(&header[4]);
        const std::uint64_t body = at + CHUNK_HEADER;
        if (id == "data" && !haveData) {
            out.start = body;
            out.length = std::min<std::uint64_t>(length, size - body);  // a truncated file serves what it has
            haveData = true;
        } else if (length > size - body) {
            what = "chunk \"" + id + "\" at byte " + std::to_string(at) + " runs past the end of the file";
            return false;
        } else if (id == "fmt " && !haveFormat) {
            if (!readFormat(file, body, length, format, what)) {
                return false;
            }
            haveFormat = true;
        }
        at = body + std::min<std::uint64_t>(length + (length & 1u), size - body);
    }
    return isCdAudio(format, what);
}

}  // namespace virtual_drive
