// The full TOC (READ TOC/PMA/ATIP format 2): as a CloneCD image recorded it,
// or synthesized from the track layout: per session A0, A1, A2 and one entry
// per track; on a multisession disc B0 in every session and C0 in the first.
#pragma once

#include <vector>

#include "disc.h"

namespace virtual_drive {

// Maximum lead-out start given in B0 (an 80-minute disc) and the first
// lead-in start given in C0.
constexpr std::uint8_t B0_MAX_LEAD_OUT[3] = {79, 59, 74};
constexpr std::uint8_t C0_FIRST_LEAD_IN[3] = {97, 26, 66};

std::vector<TocEntry> fullToc(const Disc& disc);

}  // namespace virtual_drive
