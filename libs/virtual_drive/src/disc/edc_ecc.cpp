#include "edc_ecc.h"

#include <array>
#include <cstring>

#include "mmc/byte_order.h"

namespace virtual_drive {

namespace {

constexpr std::uint32_t EDC_POLY_REFLECTED = 0xD8018001u;

// Slice-by-8 tables: table[k][b] is the CRC of byte b followed by k zero bytes.
struct EdcTables {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    constexpr EdcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ ((crc & 1u) != 0 ? EDC_POLY_REFLECTED : 0u);
            }
            t[0][i] = crc;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k) {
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
            b[i ^ doubled] = static_cast<std::uint8_t>(i);
        }
    }
};

constexpr GfTables GF{};

constexpr std::size_t HEADER = 12;
constexpr std::size_t P_PARITY = 2076;
constexpr std::size_t Q_PARITY = 2248;

// Eight GF(2^8) symbols in one 64-bit word, each multiplied by 2
// (polynomial 11Dh): the code words are summed eight at a time.
constexpr std::uint64_t LOW_SEVEN_BITS = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t LOWEST_BITS = 0x0101010101010101ull;

constexpr std::uint64_t gfDouble8(std::uint64_t x) {
    return ((x & LOW_SEVEN_BITS) << 1) ^ (((x >> 7) & LOWEST_BITS) * 0x1Du);
}

// Running sums of up to 88 code words: a, the Horner sum of the symbols
// times 2, and b, their plain sum.
template <std::size_t WORDS>
struct ParitySums {
    std::array<std::uint64_t, WORDS> a{};
    std::array<std::uint64_t, WORDS> b{};

    // Adds one symbol to every code word: symbols[i] to code word i.
    void add(const std::uint8_t* symbols) {
        for (std::size_t w = 0; w < WORDS; ++w) {
            std::uint64_t t = 0;
            std::memcpy(&t, symbols + 8 * w, 8);
            a[w] = gfDouble8(a[w] ^ t);
            b[w] ^= t;
        }
    }

    // The two parity symbols of each code word, count apart.
    void finish(std::size_t count, std::uint8_t* dest) const {
        std::uint8_t sa[8 * WORDS];
        std::uint8_t sb[8 * WORDS];
        std::memcpy(sa, a.data(), sizeof sa);
        std::memcpy(sb, b.data(), sizeof sb);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t p = GF.b[GF.f[sa[i]] ^ sb[i]];
            dest[i] = p;
            dest[i + count] = static_cast<std::uint8_t>(p ^ sb[i]);
        }
    }
};

// P parity: 86 code words (the columns of the 16-bit words from the header
// on, MSB and LSB planes apart) of 24 symbols each, summed row by row.
void pParity(const std::uint8_t* src, std::uint8_t* dest) {
    ParitySums<11> sums;
    std::uint8_t row[88] = {};
    for (std::size_t r = 0; r < 24; ++r) {
        std::memcpy(row, src + 86 * r, 86);
        sums.add(row);
    }
    sums.finish(86, dest);
}

// Q parity: 52 code words (the diagonals) of 43 symbols each. Diagonal k of
// a plane takes, at step m, the word in row (k + m) mod 26, column m, of the
// 26 x 43 words from the header on (P parity included).
void qParity(const std::uint8_t* src, std::uint8_t* dest) {
    ParitySums<7> sums;
    std::uint8_t step[56] = {};
    for (std::size_t m = 0; m < 43; ++m) {
        std::size_t row = m < 26 ? m : m - 26;
        for (std::size_t k = 0; k < 26; ++k) {
            std::memcpy(step + 2 * k, src + 2 * (43 * row + m), 2);
            row = row == 25 ? 0 : row + 1;
        }
        sums.add(step);
    }
    sums.finish(52, dest);
}

void pqParity(std::uint8_t* sector) {
    pParity(sector + HEADER, sector + P_PARITY);
    qParity(sector + HEADER, sector + Q_PARITY);
}

// Mode 2 Form 1: the parity counts the header as zeros.
void pqParityWithoutHeader(std::uint8_t* sector) {
    std::uint8_t header[4];
    std::memcpy(header, sector + HEADER, 4);
    std::memset(sector + HEADER, 0, 4);
    pqParity(sector);
    std::memcpy(sector + HEADER, header, 4);
}

}  // namespace

std::uint32_t edc(const std::uint8_t* data, std::size_t length) {
    const auto& t = EDC_TABLES.t;
    std::uint32_t crc = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        crc ^= mmc::le32(data + i);
        crc = t[7][crc & 0xFFu] ^ t[6][(crc >> 8) & 0xFFu] ^ t[5][(crc >> 16) & 0xFFu] ^ t[4][crc >> 24] ^
              t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
    }
    for (; i < length; ++i) {
        crc = (crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFFu];
    }
    return crc;
}

void encodeMode1(std::uint8_t* sector) {
    mmc::putLe32(sector + 2064, edc(sector, 2064));
    std::memset(sector + 2068, 0, 8);
    pqParity(sector);
}

void encodeMode2Form1(std::uint8_t* sector) {
    mmc::putLe32(sector + 2072, edc(sector + 16, 2056));
    pqParityWithoutHeader(sector);
}

void encodeParity(std::uint8_t* sector) {
    if (sector[15] == 2) {
        pqParityWithoutHeader(sector);
    } else {
        pqParity(sector);
    }
}

void encodeMode2Form2(std::uint8_t* sector) { mmc::putLe32(sector + 2348, edc(sector + 16, 2332)); }

}  // namespace virtual_drive
