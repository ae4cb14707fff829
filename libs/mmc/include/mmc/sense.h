// Fixed-format sense data (response code 70h, 18 bytes): the sense key, the
// additional sense code and qualifier, and where one is named the
// information field (an LBA), marked valid.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mmc/byte_order.h"

namespace mmc {

constexpr std::size_t FIXED_SENSE_LENGTH = 18;
// Fixed-format sense at its longest: 8 bytes and an additional sense length
// of at most 244.
constexpr std::size_t SENSE_MAX = 252;

// Sense keys.
constexpr std::uint8_t RECOVERED_ERROR = 0x01;
constexpr std::uint8_t NOT_READY = 0x02;
constexpr std::uint8_t MEDIUM_ERROR = 0x03;
constexpr std::uint8_t ILLEGAL_REQUEST = 0x05;
constexpr std::uint8_t UNIT_ATTENTION = 0x06;

// SCSI status bytes.
constexpr std::uint8_t STATUS_GOOD = 0x00;
constexpr std::uint8_t STATUS_CHECK_CONDITION = 0x02;

// Writes the 18 bytes of fixed-format sense to out.
constexpr void putFixedSense(std::uint8_t* out, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                             bool infoValid = false, std::uint32_t info = 0) {
    for (std::size_t i = 0; i < FIXED_SENSE_LENGTH; ++i) {
        out[i] = 0;
    }
    out[0] = infoValid ? 0xF0 : 0x70;
    out[2] = key;
    putBe32(out + 3, info);
    out[7] = FIXED_SENSE_LENGTH - 8;  // additional sense length
    out[12] = asc;
    out[13] = ascq;
}

}  // namespace mmc
