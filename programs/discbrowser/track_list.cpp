// The track list: READ TOC/PMA/ATIP format 0 with LBA addresses, one row per
// track descriptor, the lead-out's last. The rows are printed from whatever
// the buffer holds after the command (none after a failure, which leaves it
// cleared); the result says whether the drive answered.
#include "discbrowser/discbrowser.h"
#include "mmc/byte_order.h"
#include "report.h"

namespace {

constexpr int TOC_BUFFER_SIZE = 4096;
constexpr int TOC_FORMAT_0_ALL_TRACKS = 0;
constexpr unsigned TOC_HEADER_SIZE = 4;
constexpr unsigned TRACK_DESCRIPTOR_SIZE = 8;
// The TOC Data Length counts the bytes after its own two.
constexpr unsigned DATA_LENGTH_FIELD_SIZE = 2;

}  // namespace

int listTracks(DeviceSpec device) {
    report::trackHeading();
    std::uint8_t toc[TOC_BUFFER_SIZE];
    const int status = readTOC(device, toc, TOC_BUFFER_SIZE, TOC_FORMAT_0_ALL_TRACKS);
    const unsigned dataLength = mmc::be16(toc);
    unsigned position = TOC_HEADER_SIZE;
    for (unsigned counted = DATA_LENGTH_FIELD_SIZE;
         counted < dataLength && position + TRACK_DESCRIPTOR_SIZE <= TOC_BUFFER_SIZE;
         counted += TRACK_DESCRIPTOR_SIZE, position += TRACK_DESCRIPTOR_SIZE) {
        const std::uint8_t* descriptor = toc + position;
        report::trackRow(descriptor[2], readBE32(descriptor + 4));
    }
    if (status != 1) reportFailedCommand();
    return status == 1 ? 1 : -1;
}
