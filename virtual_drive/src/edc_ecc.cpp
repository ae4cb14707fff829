/*
 * Computes the check bytes of a raw 2352-byte sector in place: a CRC (the EDC) and, except for
 * Form 2, the P and Q parity. The bytes that the codes cover must be set before an encoder is
 * called. The EDC is stored first because the parity covers it too. The lookup tables are built as
 * constants, so no setup call is needed.
 */
#include "edc_ecc.h"

#include <array>
#include <cstring>

namespace vdrive {

namespace {

constexpr std::uint32_t EDC_POLY_REFLECTED = 0xD8018001u;

// Slice-by-4 tables: table[k][b] is the CRC of byte b followed by k zero bytes.
struct EdcTables {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    constexpr EdcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ ((crc & 1u) != 0 ? EDC_POLY_REFLECTED : 0u);
            }
            t[0][i] = crc;
        }
        // Appends one zero byte to the entry of the table before, which needs t[0] complete.
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 4; ++k) {
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
            }
        }
    }
};

constexpr EdcTables EDC_TABLES{};

// GF(2^8) with polynomial 11Dh: F[x] = x * 2, B[x ^ F[x]] = x (division by 3).
struct GfTables {
    std::array<std::uint8_t, 256> f{};
    std::array<std::uint8_t, 256> b{};
    constexpr GfTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t doubled = (i << 1) ^ ((i & 0x80u) != 0 ? 0x11Du : 0u);
            f[i] = static_cast<std::uint8_t>(doubled);
            // The index is i * 3, which differs for each i, so every entry gets filled: 80h
            // doubles to 1Dh, hence b[9Dh] = 80h.
            b[i ^ doubled] = static_cast<std::uint8_t>(i);
        }
    }
};

constexpr GfTables GF{};

constexpr std::size_t HEADER = 12;
constexpr std::size_t P_PARITY = 2076;
constexpr std::size_t Q_PARITY = 2248;

// One parity block: major code words of minorCount symbols each, taken from
// the 16-bit words of the sector from the header on (MSB and LSB planes
// apart); two parity symbols per code word, major apart.
void parity(const std::uint8_t* src, std::size_t majorCount, std::size_t minorCount, std::size_t majorMult,
            std::size_t minorInc, std::uint8_t* dest) {
    const std::size_t size = majorCount * minorCount;
    for (std::size_t major = 0; major < majorCount; ++major) {
        std::size_t index = (major >> 1) * majorMult + (major & 1);
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        for (std::size_t minor = 0; minor < minorCount; ++minor) {
            const std::uint8_t t = src[index];
            index += minorInc;
            // Q code words run diagonally and wrap: word 0 steps by 88 up to 2200, then 2288 -
            // 2236 = 52.
            if (index >= size) {
                index -= size;
            }
            a = GF.f[a ^ t];
            b ^= t;
        }
        // Solves for the two symbols that bring both the plain XOR and the sum weighted by powers
        // of 2 to zero.
        a = GF.b[GF.f[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = static_cast<std::uint8_t>(a ^ b);
    }
}

void pqParity(std::uint8_t* sector) {
    parity(sector + HEADER, 86, 24, 2, 86, sector + P_PARITY);
    // Q spans 52 * 43 = 2236 bytes, which include the 172 bytes of P, so P must come first.
    parity(sector + HEADER, 52, 43, 86, 88, sector + Q_PARITY);
}

void putLe32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t length) {
    const auto& t = EDC_TABLES.t;
    std::uint32_t crc = 0;
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        crc ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
               static_cast<std::uint32_t>(data[i + 2]) << 16 | static_cast<std::uint32_t>(data[i + 3]) << 24;
        // The byte read first has three more after it, hence t[3].
        crc = t[3][crc & 0xFFu] ^ t[2][(crc >> 8) & 0xFFu] ^ t[1][(crc >> 16) & 0xFFu] ^ t[0][crc >> 24];
    }
    for (; i < length; ++i) {
        crc = (crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu];
    }
    return crc;
}

void encodeMode1(std::uint8_t* sector) {
    putLe32(sector + 2064, edc(sector, 2064));
    // Parity covers these eight bytes, so they are cleared before it.
    std::memset(sector + 2068, 0, 8);
    pqParity(sector);
}

void encodeMode2Form1(std::uint8_t* sector) {
    putLe32(sector + 2072, edc(sector + 16, 2056));
    std::uint8_t header[4];
    std::memcpy(header, sector + HEADER, 4);
    // Parity is computed as if the header were zero, which makes it independent of the sector's
    // address; the real header is put back afterwards.
    std::memset(sector + HEADER, 0, 4);
    pqParity(sector);
    std::memcpy(sector + HEADER, header, 4);
}

void encodeMode2Form2(std::uint8_t* sector) {
    putLe32(sector + 2348, edc(sector + 16, 2332));
}

}  // namespace vdrive
