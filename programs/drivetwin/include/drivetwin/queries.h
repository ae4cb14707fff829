// What drivetwin asks a drive before it reads the disc: identity, vital
// product data, mode pages, features, the table of contents in every format
// and form, disc and track information, the sub-channel's reports.
#pragma once

#include <vector>

#include "drivetwin/exchange.h"

namespace drivetwin {

// Every query, in the order sent. Queries that depend on an earlier answer
// (the vital product data pages the drive lists, its features, its tracks)
// are sent after it.
std::vector<Exchange> askDrive(DeviceSpec device);

// The numbers of the tracks in a READ TOC format 0 answer (not the lead-out).
std::vector<int> trackNumbers(const Exchange& toc);

// The answer of the first good exchange whose CDB begins with these bytes.
const Exchange* find(const std::vector<Exchange>& all, std::initializer_list<std::uint8_t> cdbStart);

}  // namespace drivetwin
