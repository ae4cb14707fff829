// mcnprobe: reads the media catalog number of the disc in the drive that the
// vendor text "TEAC" finds, with READ SUB-CHANNEL, and dumps the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scsi_transport/scsi_transport.h"

namespace mcnprobe {

constexpr std::size_t RECEIVE_SIZE = 4096;
constexpr std::size_t DUMP_SIZE = 100;

inline constexpr const char* DEVICE = "TEAC";

// READ SUB-CHANNEL, media catalog number, into the 4096-byte receive area,
// which is cleared first; the scsiExec status.
int readMCN(DeviceSpec device, std::uint8_t* answer);

// The catalog number line (format code 2 only) and the dump of bytes 0 to 99.
void printMCN(const std::uint8_t* answer, std::FILE* out);

// The whole program; returns its exit status.
int run(std::FILE* out);

}  // namespace mcnprobe
