// leadininspector: dumps the raw answers of READ TOC/PMA/ATIP (formats 0 to 5)
// and READ DISC INFORMATION of one drive as hexadecimal rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scsi_transport/scsi_transport.h"

namespace leadininspector {

// The usage text, on standard error when no argument is given.
inline constexpr const char* USAGE =
    "USAGE:\n\tleadininspector.exe CD [flag]\n"
    " flag | description\n"
    "------+-------------------------------------\n"
    "   0  | TOC\n"
    "   1  | Session Information\n"
    "   2  | Full TOC\n"
    "   3  | PMA\n"
    "   4  | ATIP\n"
    "   5  | CD-Text\n";

// One receive area serves both commands.
constexpr std::size_t RESPONSE_SIZE = 4096;

// READ TOC format asked for when the command line names none: the full TOC.
constexpr int DEFAULT_FORMAT = 2;

// Printed when a length field claims more bytes than the receive area holds:
// the dump stops at the area's end.
inline constexpr const char* CUT_NOTE = "(dump cut at the end of the 4096-byte buffer)\n";

// Bytes per TOC row for a format value (its low byte decides).
int tocRowSize(int format);

// "len = %X" and the rows of a READ TOC answer; the legend for the full TOC.
void printTOC(const std::uint8_t* response, int format, std::FILE* out);

// The disc information bytes after the length field, on one line.
void printDiscInformation(const std::uint8_t* response, std::FILE* out);

// READ DISC INFORMATION into the 4096-byte response area; the scsiExec status.
int readDiscInformation(DeviceSpec device, std::uint8_t* response);

// The whole program; returns its exit status.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace leadininspector
