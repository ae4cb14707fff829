// One command to a drive in this process, as a host sends it, for tests and
// benchmarks that open a drive with virtual_drive::openDrive and read from it:
// the request filled in one place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mmc/drive.h"

namespace cdkit_test {

// Runs the CDB (cdbLength bytes) on the drive with length bytes to receive
// into data (none when length is 0).
inline mmc::Reply readFrom(mmc::Drive& drive, const std::uint8_t* cdb, std::size_t cdbLength, std::uint8_t* data,
                           std::uint32_t length, const char* origin = "test") {
    mmc::Request request;
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.data = data;
    request.dataLength = length;
    request.direction = length != 0 ? mmc::Direction::in : mmc::Direction::none;
    request.origin = origin;
    return drive.execute(request);
}

}  // namespace cdkit_test
