// SHA-1 (FIPS 180-4), for the checksums image files carry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace virtual_drive {

using Sha1Digest = std::array<std::uint8_t, 20>;

class Sha1 {
public:
    void add(const std::uint8_t* data, std::size_t length);
    Sha1Digest finish();

private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 5> h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t total_ = 0;
};

// The digest in lower-case hex.
std::string hexOf(const Sha1Digest& digest);

}  // namespace virtual_drive
