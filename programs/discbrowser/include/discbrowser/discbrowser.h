// discbrowser: the track list, the ISO 9660 and Joliet directory trees and
// the copy of one file, all read off a CD-ROM drive in raw MMC commands.
//
// Every function addresses the drive by a DeviceSpec whose text a vendor
// search may rewrite in place; callers hand the same storage to every call of
// a run so that one search serves the whole run.
#pragma once

#include <cstdint>

#include "mmc/sector.h"
#include "scsi_transport/scsi_transport.h"

// The usage text, on standard error when no argument is given.
inline constexpr const char* DISCBROWSER_USAGE =
    "USAGE:\t\"discbrowser.exe CD\"                          for display TOC\n"
    "\t\"discbrowser.exe CD start_LBA [-Juliet]\"      for dir'ed\n"
    "\t\"discbrowser.exe CD file_name start_LBA size\" for dir'ed\n\n"
    "\tCD      - is adapterID.targetID or \\\\.\\X:\n"
    "\t-Juliet - select Joliet file system\n\n";

// User data bytes of one CD-ROM sector, the only sector size the browser reads.
constexpr int SECTOR_SIZE = static_cast<int>(mmc::USER_DATA);

// How many tries a sector gets and the pause after each failed one.
constexpr int SECTOR_READ_TRIES = 5;
constexpr unsigned SECTOR_RETRY_PAUSE_MS = 500;

// Directory levels below the root that the walker descends into. ISO 9660
// allows 8 and Joliet's 240-byte path limit about 120; a deeper chain only
// comes from a damaged or hostile disc, whose rows are still printed but
// whose contents below this depth are not listed.
constexpr int MAX_DESCENT_DEPTH = 128;

// Reads the 2048 user data bytes of the sector at lba into buffer: up to
// five tries with READ CD, 500 ms apart. A GOOD answer that brought fewer
// than 2048 bytes is a failed try. 1 on success, -1 after five failures.
int readSector(DeviceSpec device, std::uint8_t* buffer, int lba);

// Prints the Standard Identifier of the volume descriptor in descriptor.
// 1 when it is "CD001", else -1. device and startLBA are not used.
int checkVolume(DeviceSpec device, int startLBA, const std::uint8_t* descriptor);

// Prints the disc's track list from READ TOC/PMA/ATIP format 0. Returns 1
// when the drive answered the command, -1 when it did not (no drive, a
// refused image, a command that failed or was not sent): the heading is
// printed either way.
int listTracks(DeviceSpec device);

// Lists the ISO 9660 tree (joliet 0) or the Joliet tree (joliet 1) of the
// volume whose descriptor lies at startLBA + 16 + joliet, reading no sector
// at or past the end that descriptor gives. -1 when that descriptor cannot be
// read, else 1.
int listDirectory(DeviceSpec device, int startLBA, int joliet);

// Lists the directory named by record (a directory record of 34 bytes or
// more) and, depth first, every subdirectory at a higher LBA, down to
// MAX_DESCENT_DEPTH levels, each sector read once per listing. path is the
// directory's path text in the ISO 9660 mode, null in the Joliet mode. 1 when
// the extent was walked to its end, -1 when one of its sectors could not be
// read.
int walkDirectory(DeviceSpec device, const std::uint8_t* record, const char* path, int joliet);

// Copies size bytes from the sectors startLBA onward into fileName. 1 when
// all size bytes were written, 0 when size is 0 (an empty file is left),
// -1 when size is negative (nothing created), the file cannot be opened, a
// sector cannot be read or a write to the file fails.
int extractFile(DeviceSpec device, const char* fileName, int startLBA, int size);

// The program: banner, then the mode that the number of arguments selects.
// Returns the process exit status: 0 when the mode did its job, 1 when the
// table of contents could not be read, the volume check failed, the volume descriptor could not be read, a number was
// refused or the extraction did not write the whole file.
int discbrowserMain(int argc, char** argv);
