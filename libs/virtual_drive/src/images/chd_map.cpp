#include "chd_map.h"

#include <array>

#include "disc/crc16.h"
#include "mmc/byte_order.h"

namespace virtual_drive {

namespace {

// Bits read most significant first; past the end they read as zeros and
// the reader remembers it ran out.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
    std::uint32_t peek(unsigned count) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t at = position_ + i;
            const unsigned bit = at / 8 < length_ ? (data_[at / 8] >> (7 - at % 8)) & 1u : 0u;
            value = value << 1 | bit;
        }
        return static_cast<std::uint32_t>(value);
    }
    void skip(unsigned count) { position_ += count; }
    std::uint32_t read(unsigned count) {
        const std::uint32_t value = peek(count);
        skip(count);
        return value;
    }
    bool overrun() const { return position_ > std::uint64_t{length_} * 8; }

private:
    const std::uint8_t* data_;
    std::size_t length_;
    std::uint64_t position_ = 0;
};

// The map's Huffman code of the 16 hunk kinds, codes at most 8 bits long:
// their lengths sent 4 bits each, 1 escaping a repeat, then canonical codes
// handed out from the longest length down.
class KindCode {
public:
    static constexpr unsigned CODES = 16;
    static constexpr unsigned MAX_BITS = 8;

    std::string readTree(BitReader& bits) {
        std::array<std::uint8_t, CODES> lengths{};
        for (unsigned code = 0; code < CODES;) {
            std::uint32_t length = bits.read(4);
            unsigned repeat = 1;
            if (length == 1) {
                length = bits.read(4);
                if (length != 1) {
                    repeat = bits.read(4) + 3;
                }
            }
            if (length > MAX_BITS || code + repeat > CODES) {
                return "its Huffman tree is damaged";
            }
            for (; repeat > 0; --repeat) {
                lengths[code++] = static_cast<std::uint8_t>(length);
            }
        }
        return assignCodes(lengths);
    }

    // The next kind, or -1 for bits that are no code.
    int decode(BitReader& bits) const {
        const Entry e = table_[bits.peek(MAX_BITS)];
        if (e.length == 0) {
            return -1;
        }
        bits.skip(e.length);
        return e.symbol;
    }

private:
    struct Entry {
        std::uint8_t symbol = 0;
        std::uint8_t length = 0;
    };

    std::string assignCodes(const std::array<std::uint8_t, CODES>& lengths) {
        std::array<std::uint32_t, MAX_BITS + 1> first{};
        for (std::uint8_t length : lengths) {
            ++first[length];
        }
        std::uint32_t start = 0;
        for (unsigned length = MAX_BITS; length > 0; --length) {
            const std::uint32_t sum = start + first[length];
            if (length != 1 && sum % 2 != 0) {
                return "its Huffman tree is damaged";
            }
            first[length] = start;
            start = sum / 2;
        }
        for (unsigned symbol = 0; symbol < CODES; ++symbol) {
            const unsigned length = lengths[symbol];
            if (length == 0) {
                continue;
            }
            const std::uint32_t code = first[length]++;
            if (code >= (1u << length)) {
                return "its Huffman tree is damaged";
            }
            const unsigned shift = MAX_BITS - length;
            for (std::uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
                table_[i] = Entry{static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(length)};
            }
        }
        return {};
    }

    std::array<Entry, 1u << MAX_BITS> table_{};
};

// The kinds a version 5 map codes: 0-3 a codec of the header, then these.
enum MapKind : std::uint8_t {
    KIND_NONE = 4,
    KIND_SELF = 5,
    KIND_PARENT = 6,
    KIND_RLE_SMALL = 7,
    KIND_RLE_LARGE = 8,
    KIND_SELF_0 = 9,
    KIND_SELF_1 = 10,
    KIND_PARENT_SELF = 11,
    KIND_PARENT_0 = 12,
    KIND_PARENT_1 = 13,
};

std::string hunkText(std::size_t n) { return "hunk " + std::to_string(n); }

// The kind of every hunk, runs of the one before given as repeat counts.
std::string readKinds(BitReader& bits, const KindCode& code, std::vector<std::uint8_t>& kinds) {
    std::uint8_t last = 0;
    std::size_t repeat = 0;
    for (std::size_t n = 0; n < kinds.size(); ++n) {
        if (repeat > 0) {
            kinds[n] = last;
            --repeat;
            continue;
        }
        const int kind = code.decode(bits);
        if (kind == KIND_RLE_SMALL || kind == KIND_RLE_LARGE) {
            const int a = code.decode(bits);
            const int b = kind == KIND_RLE_LARGE ? code.decode(bits) : 0;
            if (a < 0 || b < 0) {
                return "the map's kind of " + hunkText(n) + " is no code";
            }
            repeat = kind == KIND_RLE_SMALL ? 2 + static_cast<std::size_t>(a)
                                            : 2 + 16 + (static_cast<std::size_t>(a) << 4) + static_cast<std::size_t>(b);
            kinds[n] = last;  // this hunk, then repeat more
        } else if (kind < 0 || kind > KIND_PARENT_1) {
            return "the map's kind of " + hunkText(n) + " is no code";
        } else {
            kinds[n] = last = static_cast<std::uint8_t>(kind);
        }
        if (bits.overrun()) {
            return "the map ends before " + hunkText(n);
        }
    }
    return {};
}

// The 12 bytes of a hunk's entry that the map's CRC covers: kind, length
// (24 bits), offset (48 bits), CRC-16.
void addToMapCrc(std::uint16_t& crc, std::uint8_t kind, const Hunk& h) {
    std::uint8_t entry[12];
    entry[0] = kind;
    entry[1] = static_cast<std::uint8_t>(h.length >> 16);
    entry[2] = static_cast<std::uint8_t>(h.length >> 8);
    entry[3] = static_cast<std::uint8_t>(h.length);
    for (int i = 0; i < 6; ++i) {
        entry[4 + i] = static_cast<std::uint8_t>(h.offset >> (40 - 8 * i));
    }
    entry[10] = static_cast<std::uint8_t>(h.crc >> 8);
    entry[11] = static_cast<std::uint8_t>(h.crc);
    crc = crc16Ccitt(crc, entry, sizeof entry);
}

struct FieldBits {
    unsigned length = 0;
    unsigned self = 0;
    unsigned parent = 0;
};

}  // namespace

std::uint16_t chdCrc16(const std::uint8_t* data, std::size_t length) { return crc16Ccitt(0xFFFF, data, length); }

std::string decodeCompressedMap(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks) {
    if (map.size() < 16) {
        return "the map's header is cut short";
    }
    const std::uint64_t firstOffset = mmc::be32(map.data() + 4) * 0x10000ull + mmc::be16(map.data() + 8);
    const std::uint32_t mapCrc = mmc::be16(map.data() + 10);
    const FieldBits widths{map[12], map[13], map[14]};
    if (widths.length > 24 || widths.self > 32 || widths.parent > 32) {
        return "the map's field widths are out of range";
    }
    BitReader bits(map.data() + 16, map.size() - 16);
    KindCode code;
    if (std::string problem = code.readTree(bits); !problem.empty()) {
        return "the map's " + problem.substr(4);
    }
    std::vector<std::uint8_t> kinds(shape.hunkCount);
    if (std::string problem = readKinds(bits, code, kinds); !problem.empty()) {
        return problem;
    }
    hunks.assign(shape.hunkCount, Hunk{});
    std::uint64_t offset = firstOffset;
    std::uint64_t lastSelf = 0;
    std::uint64_t lastParent = 0;
    std::uint16_t crc = 0xFFFF;
    const std::uint64_t unitsPerHunk = shape.hunkBytes / shape.unitBytes;
    for (std::size_t n = 0; n < hunks.size(); ++n) {
        Hunk& h = hunks[n];
        std::uint8_t kind = kinds[n];
        h.offset = offset;
        if (kind < KIND_NONE) {
            h.kind = HunkKind::codec;
            h.codec = kind;
            h.length = bits.read(widths.length);
            h.crc = bits.read(16);
            offset += h.length;
        } else if (kind == KIND_NONE) {
            h.kind = HunkKind::stored;
            h.length = shape.hunkBytes;
            h.crc = bits.read(16);
            offset += h.length;
        } else if (kind == KIND_SELF || kind == KIND_SELF_0 || kind == KIND_SELF_1) {
            lastSelf = kind == KIND_SELF ? bits.read(widths.self) : lastSelf + (kind == KIND_SELF_1 ? 1 : 0);
            h.kind = HunkKind::copy;
            h.offset = lastSelf;
            kind = KIND_SELF;
        } else {
            if (kind == KIND_PARENT) {
                lastParent = bits.read(widths.parent);
            } else if (kind == KIND_PARENT_SELF) {
                lastParent = n * unitsPerHunk;
            } else if (kind == KIND_PARENT_1) {
                lastParent += unitsPerHunk;
            }
            h.kind = HunkKind::parent;
            h.offset = lastParent;
            kind = KIND_PARENT;
        }
        h.checked = h.kind == HunkKind::codec || h.kind == HunkKind::stored;
        if (bits.overrun()) {
            return "the map ends before " + hunkText(n);
        }
        if (h.offset >= 1ull << 48) {
            return "the map's offset of " + hunkText(n) + " is out of range";
        }
        addToMapCrc(crc, kind, h);
    }
    if (crc != mapCrc) {
        return "the map's CRC-16 is " + std::to_string(crc) + ", not " + std::to_string(mapCrc) + " as it says";
    }
    return checkHunks(hunks, shape);
}

std::string decodePlainMap(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks) {
    if (map.size() < std::size_t{shape.hunkCount} * 4) {
        return "the map is cut short";
    }
    hunks.assign(shape.hunkCount, Hunk{});
    for (std::size_t n = 0; n < hunks.size(); ++n) {
        const std::uint64_t number = mmc::be32(map.data() + 4 * n);
        hunks[n].kind = number == 0 ? HunkKind::zeros : HunkKind::stored;
        hunks[n].offset = number * shape.hunkBytes;
        hunks[n].length = number == 0 ? 0 : shape.hunkBytes;
    }
    return checkHunks(hunks, shape);
}

std::string decodeV34Map(const std::vector<std::uint8_t>& map, const MapShape& shape, std::vector<Hunk>& hunks) {
    if (map.size() < std::size_t{shape.hunkCount} * 16) {
        return "the map is cut short";
    }
    hunks.assign(shape.hunkCount, Hunk{});
    for (std::size_t n = 0; n < hunks.size(); ++n) {
        const std::uint8_t* e = map.data() + 16 * n;
        Hunk& h = hunks[n];
        h.offset = static_cast<std::uint64_t>(mmc::be32(e)) << 32 | mmc::be32(e + 4);
        h.crc = mmc::be32(e + 8);
        h.length = mmc::be16(e + 12) | static_cast<std::uint32_t>(e[14]) << 16;
        const std::uint8_t flags = e[15];
        h.checked = (flags & 0x10) == 0;
        switch (flags & 0x0F) {
        case 1:
            h.kind = HunkKind::codec;
            break;
        case 2:
            h.kind = HunkKind::stored;
            break;
        case 3:
            h.kind = HunkKind::repeated;
            break;
        case 4:
            h.kind = HunkKind::copy;
            break;
        case 5:
            h.kind = HunkKind::parent;
            break;
        default:
            return "the map's entry of " + hunkText(n) + " has kind " + std::to_string(flags & 0x0F);
        }
        if (h.kind == HunkKind::stored && h.length != shape.hunkBytes) {
            return "the map's " + hunkText(n) + " is stored with " + std::to_string(h.length) + " bytes, not " +
                   std::to_string(shape.hunkBytes);
        }
        if (h.kind == HunkKind::repeated || h.kind == HunkKind::copy) {
            h.length = 0;
        }
    }
    return checkHunks(hunks, shape);
}

std::string checkHunks(const std::vector<Hunk>& hunks, const MapShape& shape) {
    for (std::size_t n = 0; n < hunks.size(); ++n) {
        const Hunk& h = hunks[n];
        const bool inFile = h.offset <= shape.fileSize && h.length <= shape.fileSize - h.offset;
        if ((h.kind == HunkKind::codec || h.kind == HunkKind::stored) && (!inFile || h.length == 0)) {
            return hunkText(n) + " lies outside the file (" + std::to_string(h.length) + " bytes at offset " +
                   std::to_string(h.offset) + ")";
        }
        if (h.kind == HunkKind::copy && h.offset >= n) {
            return hunkText(n) + " is a copy of hunk " + std::to_string(h.offset) + ", not of one before it";
        }
    }
    return {};
}

}  // namespace virtual_drive
