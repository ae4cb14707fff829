// The sub-channel of a sector: P (pause flag), Q (position, MCN and ISRC
// frames with their CRC) and R-W, and the raw interleaved P-W form that
// READ CD returns (byte n holds bit n of P in bit 7, of Q in bit 6, ... of W
// in bit 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "disc.h"
#include "mmc/subchannel.h"

namespace virtual_drive {

using QFrame = std::array<std::uint8_t, 12>;  // 10 data bytes and the CRC

// CRC-16 of the Q sub-channel: polynomial 1021h, initial 0, inverted.
std::uint16_t qCrc(const std::uint8_t* data, std::size_t length);
void setQCrc(QFrame& q);
bool qCrcValid(const QFrame& q);

// Q frames are ADR 1 (position) but for one MCN frame (ADR 2) in every 100,
// at absolute frames 100k + MCN_FRAME_PHASE, and on audio tracks with an
// ISRC one ISRC frame (ADR 3) in every 100, at 100k + ISRC_FRAME_PHASE.
constexpr std::int32_t MCN_FRAME_PHASE = 25;
constexpr std::int32_t ISRC_FRAME_PHASE = 75;

// The position frame of lba (ADR 1), CRC included.
QFrame positionQ(const Disc& disc, std::int32_t lba);
// The Q frame recorded at lba by the cadence above, CRC included.
QFrame synthesizedQ(const Disc& disc, std::int32_t lba);
// 00h or FFh: the P flag of lba (set in pregaps).
std::uint8_t pFlag(const Disc& disc, std::int32_t lba);

// Channels P to W, 12 bytes each, into the 96-byte raw interleaved form, and back.
using mmc::deinterleave;
using mmc::interleave;

// ISRC characters as the 6-bit codes of the Q sub-channel.
std::uint8_t isrcCode(char c);

}  // namespace virtual_drive
