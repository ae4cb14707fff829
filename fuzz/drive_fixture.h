// What the virtual drive's fuzz targets share: a folder per fuzzing process
// holding the files a fuzzed text may name, and commands whose answers are
// checked against their allocation length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "virtual_drive/virtual_drive.h"

namespace fuzz {

// The folder, made on first use, with:
//   disc.iso            30 sectors of 2048 bytes
//   data.bin, x.img     30 raw sectors of 2352 bytes
//   x.sub               30 sectors of 96 sub-channel bytes
//   disc.cue            a data track in disc.iso and an audio track in data.bin
const std::string& folder();

// Writes bytes as folder()/name and returns the path.
std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Runs one command with a data area of dataLength bytes followed by a guard,
// and stops the process (a crash the fuzzer reports) when the drive writes
// past dataLength, writes into the area of a command without data in, or
// reports more bytes moved than the area holds.
virtual_drive::Reply runChecked(virtual_drive::Drive& drive, const std::uint8_t* cdb, std::size_t cdbLength,
                         std::uint32_t dataLength, virtual_drive::Direction direction);

// Opens path as a drive and, when it opens, reads what every program reads:
// INQUIRY, READ TOC/PMA/ATIP formats 0 to 5, READ CD of the first sectors
// with sub-channel, READ SUB-CHANNEL and READ DISC INFORMATION.
void openAndRead(const std::string& path);

// Writes a sheet of one audio track as folder()/sheet, its one FILE line
// naming file of type (WAVE, FLAC), and returns the sheet's path.
std::string audioSheet(const std::string& sheet, const std::string& file, const std::string& type);

// openAndRead, then READ CD of each of the first 32 sectors alone (2352
// bytes of audio): every frame of a small file is decoded.
void openAndReadAudio(const std::string& path);

}  // namespace fuzz
