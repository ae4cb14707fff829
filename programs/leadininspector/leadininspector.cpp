#include "leadininspector/leadininspector.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "mmc/byte_order.h"

namespace leadininspector {
namespace {

constexpr int FULL_TOC = 2;

// Second banner line, written as code page 866 bytes.
constexpr const char* DEDICATION =
    "*  *  *  \xE1\xAF\xA5\xE6\xA8\xA0\xAB\xEC\xAD\xAE \xA4\xAB\xEF "
    "\xA6\xE3\xE0\xAD\xA0\xAB\xA0 \x8C\xAE\xE0\xA2\xA5\xAB\xEC  *  *  *\n\n";

// Each bar stands under the second digit of one byte column of the rows.
constexpr const char* FULL_TOC_LEGEND =
    "session number\n"
    " | ADR/control\n"
    " |  | TNO\n"
    " |  |  | point\n"
    " |  |  |  | AM:AS:AF\n"
    " |  |  |  |  |  |  | zero\n"
    " |  |  |  |  |  |  |  | PM:PS:PF\n";

unsigned lengthField(const std::uint8_t* response) { return mmc::be16(response); }

void printBytes(const std::uint8_t* bytes, std::size_t count, std::FILE* out) {
    for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%02X ", bytes[i]);
}

// The standard text-to-long conversion as a 32-bit long gives it: values out
// of range are clamped, text that is no number gives 0.
int formatArgument(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

int tocRowSize(int format) {
    switch (format & 0xFF) {
        case 2:
        case 3: return 11;
        case 4: return 24;
        case 5: return 18;
        default: return 8;
    }
}

void printTOC(const std::uint8_t* response, int format, std::FILE* out) {
    const std::size_t rowSize = static_cast<std::size_t>(tocRowSize(format));
    if ((format & 0xFF) == FULL_TOC) std::fputs(FULL_TOC_LEGEND, out);
    const unsigned length = lengthField(response);
    std::fprintf(out, "len = %X\n", length);
    std::size_t offset = 4;
    for (; offset < length && offset + rowSize <= RESPONSE_SIZE; offset += rowSize) {
        printBytes(response + offset, rowSize, out);
        std::fputs("\n", out);
    }
    if (offset < length) std::fputs(CUT_NOTE, out);
}

void printDiscInformation(const std::uint8_t* response, std::FILE* out) {
    const std::size_t end = std::size_t{lengthField(response)} + 2;
    printBytes(response + 2, std::min(end, RESPONSE_SIZE) - 2, out);
    if (end > RESPONSE_SIZE) {
        std::fputs("\n", out);
        std::fputs(CUT_NOTE, out);
    }
}

int readDiscInformation(DeviceSpec device, std::uint8_t* response) {
    Cdb cdb{};
    cdb[0] = 0x51;  // READ DISC INFORMATION, standard disc information
    mmc::putBe16(&cdb[7], static_cast<std::uint32_t>(RESPONSE_SIZE));
    return scsiExec(device, cdb, CDB_SIZE, nullptr, response, RESPONSE_SIZE, DIR_IN);
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::fputs("RAW TOC READER for SCSI/IDE CD-ROM by Varnhold\n", err);
    std::fputs(DEDICATION, err);
    if (argc < 2) {
        std::fputs(USAGE, err);
        return 0;
    }
    DeviceSpec device = argv[1];
    if (findDrive(device) == 0) return EXIT_NO_DRIVE;
    const int format = argc > 2 ? formatArgument(argv[2]) : DEFAULT_FORMAT;

    // One area for both answers: READ TOC clears it, READ DISC INFORMATION
    // writes over what the TOC left.
    std::uint8_t response[RESPONSE_SIZE]{};
    const int tocStatus = readTOC(device, response, static_cast<int>(RESPONSE_SIZE), format);
    if (tocStatus == 1) {
        std::fputs("* * * TOC * * *\n", out);
        printTOC(response, format, out);
    } else {
        std::fputs("-ERR:....\a\n", out);
        reportFailedCommand();
    }

    std::fputs("\n* * * DISC INFO * * *\n", out);
    const int discStatus = readDiscInformation(device, response);
    if (discStatus == 1) {
        printDiscInformation(response, out);
    } else {
        reportFailedCommand();
    }
    return tocStatus == 1 && discStatus == 1 ? 0 : 1;
}

}  // namespace leadininspector
