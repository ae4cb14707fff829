#include "sha1.h"

#include <algorithm>
#include <cstring>

#include "mmc/byte_order.h"

namespace virtual_drive {

namespace {

constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return x << n | x >> (32 - n); }

}  // namespace

void Sha1::block(const std::uint8_t* data) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = mmc::be32(data + 4 * i);
    }
    for (std::size_t i = 16; i < 80; ++i) {
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (std::size_t i = 0; i < 80; ++i) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
}

void Sha1::add(const std::uint8_t* data, std::size_t length) {
    total_ += length;
    while (length > 0) {
        if (pendingLength_ == 0 && length >= 64) {
            block(data);
            data += 64;
            length -= 64;
            continue;
        }
        const std::size_t n = std::min(length, 64 - pendingLength_);
        std::memcpy(pending_.data() + pendingLength_, data, n);
        pendingLength_ += n;
        data += n;
        length -= n;
        if (pendingLength_ == 64) {
            block(pending_.data());
            pendingLength_ = 0;
        }
    }
}

Sha1Digest Sha1::finish() {
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80;
    add(&one, 1);
    const std::uint8_t zero = 0;
    while (pendingLength_ != 56) {
        add(&zero, 1);
    }
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    add(length, 8);
    Sha1Digest out{};
    for (std::size_t i = 0; i < 5; ++i) {
        mmc::putBe32(out.data() + 4 * i, h_[i]);
    }
    return out;
}

std::string hexOf(const Sha1Digest& digest) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

}  // namespace virtual_drive
