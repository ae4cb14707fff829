// The codecs of a CHD's hunks: Deflate (zlib), LZMA (liblzma), Zstandard
// (libzstd), all three loaded when the first CHD is opened
// (chd_libraries.h), and FLAC (the FLAC library, loaded at run time), and the CD
// codecs built on them, which store a hunk's sectors (2352 bytes each) and
// their sub-channel (96 bytes each) apart and drop the sync and parity of
// data sectors that had them right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace virtual_drive {

struct ChdLibraries;

constexpr std::uint32_t chdTag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[3]));
}

constexpr std::uint32_t CODEC_CD_LZMA = chdTag("cdlz");
constexpr std::uint32_t CODEC_CD_DEFLATE = chdTag("cdzl");
constexpr std::uint32_t CODEC_CD_FLAC = chdTag("cdfl");
constexpr std::uint32_t CODEC_CD_ZSTD = chdTag("cdzs");
constexpr std::uint32_t CODEC_DEFLATE = chdTag("zlib");
constexpr std::uint32_t CODEC_LZMA = chdTag("lzma");
constexpr std::uint32_t CODEC_ZSTD = chdTag("zstd");

// A CD frame in a CHD: the sector's 2352 bytes, then its 96 of sub-channel.
constexpr std::uint32_t CHD_FRAME = 2448;

// The four letters of a codec tag, for messages.
std::string codecName(std::uint32_t tag);

// Whether this build decodes the codec (FLAC: whether the library loads is
// known only when a hunk needs it).
bool codecDecoded(std::uint32_t tag);

// The decoders of one CHD, kept from hunk to hunk. Not for several threads
// at once.
class HunkDecoder {
public:
    // calls: the codecs' libraries, loaded (chdLibraries).
    HunkDecoder(const ChdLibraries& calls, std::uint32_t hunkBytes);
    ~HunkDecoder();
    HunkDecoder(const HunkDecoder&) = delete;
    HunkDecoder& operator=(const HunkDecoder&) = delete;

    // Decodes length bytes of src with the codec into out (hunkBytes).
    // Returns what is wrong, or empty.
    std::string decode(std::uint32_t codec, const std::uint8_t* src, std::size_t length, std::uint8_t* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace virtual_drive
