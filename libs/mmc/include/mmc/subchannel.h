// The two forms of a sector's 96 bytes of sub-channel: raw interleaved, as
// READ CD returns it (byte n holds bit n of P in bit 7, of Q in bit 6, ... of
// W in bit 0), and channels P to W, 12 bytes each (bit n of a channel in
// byte n / 8, from bit 7 down). Each group of eight raw bytes and the byte of
// each channel it holds are the rows and columns of one 8 x 8 bit matrix, so
// either form is the other transposed, a group at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mmc/sector.h"

namespace mmc {

constexpr std::size_t CHANNEL_BYTES = 12;

// Eight bytes from in, step apart, as the rows of a bit matrix (row 0 the
// first byte, column 0 bit 7), written transposed to out, step apart.
inline void transposeBits(const std::uint8_t* in, std::size_t inStep, std::uint8_t* out, std::size_t outStep) {
    std::uint64_t x = 0;
    for (std::size_t row = 0; row < 8; ++row)
        x = x << 8 | in[row * inStep];
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    for (std::size_t row = 0; row < 8; ++row)
        out[row * outStep] = static_cast<std::uint8_t>(x >> (56 - 8 * row));
}

// Channels P to W, 12 bytes each, into the 96-byte raw interleaved form.
inline void interleave(const std::uint8_t* channels, std::uint8_t* raw) {
    for (std::size_t group = 0; group < CHANNEL_BYTES; ++group)
        transposeBits(channels + group, CHANNEL_BYTES, raw + 8 * group, 1);
}

// The raw interleaved form into channels P to W, 12 bytes each.
inline void deinterleave(const std::uint8_t* raw, std::uint8_t* channels) {
    for (std::size_t group = 0; group < CHANNEL_BYTES; ++group)
        transposeBits(raw + 8 * group, 1, channels + group, CHANNEL_BYTES);
}

static_assert(8 * CHANNEL_BYTES == SUBCHANNEL);

}  // namespace mmc
