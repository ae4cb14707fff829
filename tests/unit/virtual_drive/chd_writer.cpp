#include "chd_writer.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "images/chd_map.h"
#include "images/sha1.h"
#include "mmc/byte_order.h"

namespace vdrive_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using virtual_drive::Sha1;
using virtual_drive::Sha1Digest;

constexpr std::uint32_t FRAME = 2448;
constexpr std::uint32_t SECTOR = 2352;
constexpr std::uint32_t SUB = 96;

void putBe64(std::uint8_t* out, std::uint64_t v) {
    mmc::putBe32(out, static_cast<std::uint32_t>(v >> 32));
    mmc::putBe32(out + 4, static_cast<std::uint32_t>(v));
}

void putTag(std::uint8_t* out, const std::string& tag) { std::memcpy(out, tag.data(), 4); }

class BitWriter {
public:
    void write(std::uint64_t value, unsigned bits) {
        for (unsigned i = bits; i > 0; --i) {
            if (used_ % 8 == 0) {
                bytes.push_back(0);
            }
            if ((value >> (i - 1) & 1) != 0) {
                bytes.back() = static_cast<std::uint8_t>(bytes.back() | 0x80 >> (used_ % 8));
            }
            ++used_;
        }
    }
    Bytes bytes;

private:
    std::uint64_t used_ = 0;
};

Bytes deflateRaw(const std::uint8_t* data, std::size_t length) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, static_cast<uLong>(length)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes zstd(const std::uint8_t* data, std::size_t length) {
    Bytes out(ZSTD_compressBound(length));
    out.resize(ZSTD_compress(out.data(), out.size(), data, length, 3));
    return out;
}

// A CD codec's hunk: no sector's parity dropped, the sectors, then the sub-channel.
Bytes cdHunk(const std::string& codec, const std::uint8_t* hunk, std::uint32_t frames) {
    Bytes sectors, sub;
    for (std::uint32_t f = 0; f < frames; ++f) {
        sectors.insert(sectors.end(), hunk + f * FRAME, hunk + f * FRAME + SECTOR);
        sub.insert(sub.end(), hunk + f * FRAME + SECTOR, hunk + (f + 1) * FRAME);
    }
    const bool z = codec == "cdzs";
    const Bytes a = z ? zstd(sectors.data(), sectors.size()) : deflateRaw(sectors.data(), sectors.size());
    const Bytes b = z ? zstd(sub.data(), sub.size()) : deflateRaw(sub.data(), sub.size());
    Bytes out((frames + 7) / 8, 0);
    out.push_back(static_cast<std::uint8_t>(a.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(a.size()));
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Metadata entries from offset at on, each pointing at the next.
Bytes metadata(const std::vector<std::string>& tracks, const std::string& tag, std::uint64_t at) {
    Bytes out;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string& text = tracks[i];
        const std::size_t length = text.size() + 1;
        std::uint8_t header[16] = {};
        putTag(header, tag);
        mmc::putBe32(header + 4, static_cast<std::uint32_t>(length));
        header[4] = 0x01;  // counted in the overall SHA-1
        const std::uint64_t next = i + 1 < tracks.size() ? at + out.size() + 16 + length : 0;
        putBe64(header + 8, next);
        out.insert(out.end(), header, header + 16);
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

Sha1Digest sha1Of(const Bytes& data) {
    Sha1 s;
    s.add(data.data(), data.size());
    return s.finish();
}

Sha1Digest overallSha1(const Sha1Digest& raw, const std::vector<std::string>& tracks, const std::string& tag) {
    std::vector<std::array<std::uint8_t, 24>> entries;
    for (const std::string& text : tracks) {
        std::array<std::uint8_t, 24> e{};
        putTag(e.data(), tag);
        Bytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        const Sha1Digest d = sha1Of(bytes);
        std::copy(d.begin(), d.end(), e.begin() + 4);
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end());
    Sha1 s;
    s.add(raw.data(), raw.size());
    for (const auto& e : entries) {
        s.add(e.data(), e.size());
    }
    return s.finish();
}

struct Hunks {
    std::vector<int> copyOf;  // -1, or the earlier equal hunk
    std::vector<Bytes> raw;
};

Hunks splitHunks(const ChdRecipe& recipe) {
    const std::uint32_t hunkBytes = recipe.framesPerHunk * FRAME;
    Hunks h;
    for (std::size_t at = 0; at < recipe.frames.size(); at += hunkBytes) {
        Bytes bytes(hunkBytes, 0);
        std::copy(recipe.frames.begin() + static_cast<std::ptrdiff_t>(at),
                  recipe.frames.begin() +
                      static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + hunkBytes, recipe.frames.size())),
                  bytes.begin());
        int copy = -1;
        for (std::size_t j = 0; recipe.copies && j < h.raw.size(); ++j) {
            if (h.raw[j] == bytes && h.copyOf[j] < 0) {
                copy = static_cast<int>(j);
                break;
            }
        }
        h.raw.push_back(bytes);
        h.copyOf.push_back(copy);
    }
    return h;
}

Bytes writeV5(const ChdRecipe& recipe) {
    const std::uint32_t hunkBytes = recipe.framesPerHunk * FRAME;
    const Hunks hunks = splitHunks(recipe);
    const bool plain = recipe.codec == "none";
    Bytes file(124, 0);
    const Bytes meta = metadata(recipe.tracks, "CHT2", file.size());
    file.insert(file.end(), meta.begin(), meta.end());
    // The hunks: compressed (kind 0), stored (4) or copies (5).
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint64_t> offsets;
    if (plain) {
        file.resize((file.size() + hunkBytes - 1) / hunkBytes * hunkBytes, 0);
    }
    const std::uint64_t first = file.size();
    for (std::size_t n = 0; n < hunks.raw.size(); ++n) {
        offsets.push_back(file.size());
        if (hunks.copyOf[n] >= 0 && !plain) {
            kinds.push_back(5);
            lengths.push_back(0);
            continue;
        }
        Bytes packed = plain ? hunks.raw[n] : cdHunk(recipe.codec, hunks.raw[n].data(), recipe.framesPerHunk);
        const bool stored = plain || packed.size() >= hunkBytes;
        if (stored) {
            packed = hunks.raw[n];
        }
        kinds.push_back(stored ? 4 : 0);
        lengths.push_back(static_cast<std::uint32_t>(packed.size()));
        file.insert(file.end(), packed.begin(), packed.end());
    }
    const std::uint64_t mapOffset = file.size();
    if (plain) {
        for (std::uint64_t offset : offsets) {
            std::uint8_t e[4];
            mmc::putBe32(e, static_cast<std::uint32_t>(offset / hunkBytes));
            file.insert(file.end(), e, e + 4);
        }
    } else {
        unsigned selfBits = 1;
        while ((std::size_t{1} << selfBits) < hunks.raw.size()) {
            ++selfBits;
        }
        BitWriter bits;
        for (int code = 0; code < 16; ++code) {
            bits.write(4, 4);  // every kind 4 bits long: kind k is code k
        }
        for (std::uint8_t kind : kinds) {
            bits.write(kind, 4);
        }
        Bytes entries;
        for (std::size_t n = 0; n < kinds.size(); ++n) {
            std::uint8_t e[12] = {};
            e[0] = kinds[n];
            std::uint16_t hunkCrc = 0;
            std::uint64_t offset = offsets[n] + recipe.firstOffsetShift;
            if (kinds[n] == 5) {
                offset = static_cast<std::uint64_t>(hunks.copyOf[n]);
                bits.write(offset, selfBits);
            } else {
                hunkCrc = virtual_drive::chdCrc16(hunks.raw[n].data(), hunkBytes);
                if (kinds[n] == 0) {
                    bits.write(lengths[n], 24);
                }
                bits.write(hunkCrc, 16);
            }
            e[1] = static_cast<std::uint8_t>(lengths[n] >> 16);
            e[2] = static_cast<std::uint8_t>(lengths[n] >> 8);
            e[3] = static_cast<std::uint8_t>(lengths[n]);
            for (int i = 0; i < 6; ++i) {
                e[4 + i] = static_cast<std::uint8_t>(offset >> (40 - 8 * i));
            }
            mmc::putBe16(e + 10, hunkCrc);
            entries.insert(entries.end(), e, e + 12);
        }
        const std::uint16_t crc = virtual_drive::chdCrc16(entries.data(), entries.size());
        std::uint8_t header[16] = {};
        mmc::putBe32(header, static_cast<std::uint32_t>(bits.bytes.size()));
        const std::uint64_t firstOffset = first + recipe.firstOffsetShift;
        mmc::putBe32(header + 4, static_cast<std::uint32_t>(firstOffset >> 16));
        mmc::putBe16(header + 8, static_cast<std::uint32_t>(firstOffset & 0xFFFF));
        mmc::putBe16(header + 10, crc);
        header[12] = 24;
        header[13] = static_cast<std::uint8_t>(selfBits);
        header[14] = 0;
        file.insert(file.end(), header, header + 16);
        file.insert(file.end(), bits.bytes.begin(), bits.bytes.end());
    }
    const Sha1Digest raw = sha1Of(recipe.frames);
    std::uint8_t* h = file.data();
    std::memcpy(h, "MComprHD", 8);
    mmc::putBe32(h + 8, 124);
    mmc::putBe32(h + 12, 5);
    if (!plain) {
        putTag(h + 16, recipe.codec);
    }
    putBe64(h + 32, recipe.frames.size());
    putBe64(h + 40, mapOffset);
    putBe64(h + 48, 124);
    mmc::putBe32(h + 56, hunkBytes);
    mmc::putBe32(h + 60, FRAME);
    std::memcpy(h + 64, raw.data(), 20);
    const Sha1Digest all = overallSha1(raw, recipe.tracks, "CHT2");
    std::memcpy(h + 84, all.data(), 20);
    return file;
}

Bytes writeV34(const ChdRecipe& recipe) {
    const std::uint32_t hunkBytes = recipe.framesPerHunk * FRAME;
    const Hunks hunks = splitHunks(recipe);
    const std::uint32_t headerLength = recipe.version == 4 ? 108 : 120;
    Bytes file(headerLength + hunks.raw.size() * 16, 0);
    const std::uint64_t metaOffset = file.size();
    const Bytes meta = metadata(recipe.tracks, "CHTR", metaOffset);
    file.insert(file.end(), meta.begin(), meta.end());
    for (std::size_t n = 0; n < hunks.raw.size(); ++n) {
        std::uint8_t* e = file.data() + headerLength + 16 * n;
        const Bytes& bytes = hunks.raw[n];
        mmc::putBe32(e + 8, static_cast<std::uint32_t>(crc32(0, bytes.data(), hunkBytes)));
        if (hunks.copyOf[n] >= 0) {
            putBe64(e, static_cast<std::uint64_t>(hunks.copyOf[n]));
            e[15] = 4;
            continue;
        }
        Bytes packed = deflateRaw(bytes.data(), bytes.size());
        e[15] = 1;
        if (packed.size() >= hunkBytes) {
            packed = bytes;
            e[15] = 2;
        }
        const std::uint64_t offset = file.size();
        file.insert(file.end(), packed.begin(), packed.end());
        std::uint8_t* entry = file.data() + headerLength + 16 * n;
        putBe64(entry, offset);
        mmc::putBe16(entry + 12, static_cast<std::uint32_t>(packed.size() & 0xFFFF));
        entry[14] = static_cast<std::uint8_t>(packed.size() >> 16);
    }
    const Sha1Digest raw = sha1Of(recipe.frames);
    std::uint8_t* h = file.data();
    std::memcpy(h, "MComprHD", 8);
    mmc::putBe32(h + 8, headerLength);
    mmc::putBe32(h + 12, static_cast<std::uint32_t>(recipe.version));
    mmc::putBe32(h + 20, 1);  // zlib
    mmc::putBe32(h + 24, static_cast<std::uint32_t>(hunks.raw.size()));
    putBe64(h + 28, recipe.frames.size());
    putBe64(h + 36, metaOffset);
    if (recipe.version == 4) {
        mmc::putBe32(h + 44, hunkBytes);
        const Sha1Digest all = overallSha1(raw, recipe.tracks, "CHTR");
        std::memcpy(h + 48, all.data(), 20);
        std::memcpy(h + 88, raw.data(), 20);
    } else {
        mmc::putBe32(h + 76, hunkBytes);
        std::memcpy(h + 80, raw.data(), 20);
    }
    return file;
}

}  // namespace

std::vector<std::uint8_t> writeChd(const ChdRecipe& recipe) {
    return recipe.version == 5 ? writeV5(recipe) : writeV34(recipe);
}

}  // namespace vdrive_test
