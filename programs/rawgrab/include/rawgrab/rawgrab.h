// rawgrab: reads LBA 0 to 149 raw, each sector with its raw P-W subchannel, by
// READ CD MSF, into "sector.dat" (2352 bytes a sector) and "sector.sub" (96).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mmc/sector.h"
#include "scsi_transport/scsi_transport.h"

namespace rawgrab {

constexpr int SECTOR_COUNT = 150;
constexpr std::size_t MAIN_CHANNEL_SIZE = mmc::RAW_SECTOR;
constexpr std::size_t SUBCHANNEL_SIZE = mmc::SUBCHANNEL;
constexpr std::size_t READ_BUFFER_SIZE = MAIN_CHANNEL_SIZE + SUBCHANNEL_SIZE;

// Byte 9 of READ CD MSF: sync, all headers, user data, EDC/ECC, no C2.
constexpr int RAW_SECTOR_SELECTION = 0xF8;

// The exit status of a walk that read at least one sector.
constexpr int WALK_DONE = 150;
// The exit status of a walk in which every sector failed; the same as when
// the device text reaches no drive (EXIT_NO_DRIVE), which ends the run
// before anything is touched.
constexpr int NOTHING_READ = 1;

inline constexpr const char* DEFAULT_DEVICE = "TEAC";
inline constexpr const char* SECTOR_FILE = "sector.dat";
inline constexpr const char* SUBCHANNEL_FILE = "sector.sub";

// READ CD MSF of the sectors from start up to (not including) end, raw P-W
// subchannel, into the 2448-byte buffer: up to three attempts, each after a
// readiness wait. 1 on success, -2 when no attempt succeeded.
int readCDMSF(std::uint8_t* buffer, DeviceSpec device, int expectedSectorType, int startMinute, int startSecond,
              int startFrame, int endMinute, int endSecond, int endFrame, int byte9);

// The whole program: the walk over LBA 0 to 149 with its progress lines on
// out. A device text that reaches no drive ends the run before either dump
// file is opened. Returns the exit status: 150 when a sector was read, 1 when
// none was, -1 when a dump file cannot be opened or written.
int run(int argc, char** argv, std::FILE* out);

}  // namespace rawgrab
