// trackprobe: seeks LBA by LBA over a range with SEEK(10) and reads where the
// drive landed with READ SUB-CHANNEL (Q, current position).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scsi_transport/scsi_transport.h"

namespace trackprobe {

inline constexpr const char* USAGE = "USAGE trackprobe.exe CD LBA [LBAmax]\n";

constexpr std::size_t DATA_SIZE = 10240;
constexpr unsigned STEP_PAUSE_MS = 1000;
constexpr std::size_t SENSE_SHOWN = 20;
constexpr std::size_t ANSWER_SHOWN = 16;

// SEEK(10) to lba, sent with the sense buffer and the data area of the read
// that follows; the scsiExec status.
int seekTo(DeviceSpec device, int lba, std::uint8_t* sense, std::uint8_t* data);

// READ SUB-CHANNEL, Q current position, into the cleared 10240-byte data area;
// the scsiExec status.
int readCurrentPosition(DeviceSpec device, std::uint8_t* data);

// The whole program; returns its exit status.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace trackprobe
