// The sizes of a CD sector as MMC reads it: 2352 raw bytes of main channel,
// 2048 bytes of user data in Mode 1 and Mode 2 Form 1, 96 bytes of raw
// sub-channel (P to W).
#pragma once

#include <cstdint>

namespace mmc {

constexpr std::uint32_t RAW_SECTOR = 2352;
constexpr std::uint32_t USER_DATA = 2048;
constexpr std::uint32_t SUBCHANNEL = 96;

}  // namespace mmc
