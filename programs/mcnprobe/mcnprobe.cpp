#include "mcnprobe/mcnprobe.h"

#include <cstring>

#include "mmc/byte_order.h"

namespace mcnprobe {
namespace {

constexpr unsigned MIN_DATA_LENGTH = 20;
constexpr std::uint8_t MCN_FORMAT = 0x02;
constexpr std::size_t MCN_OFFSET = 9;
constexpr std::size_t MCN_SIZE = 13;

void printHex(const std::uint8_t* bytes, std::size_t count, std::FILE* out) {
    for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%02Xh ", bytes[i]);
}

}  // namespace

int readMCN(DeviceSpec device, std::uint8_t* answer) {
    // Cleared, so that bytes past the drive's answer dump as zeros.
    std::memset(answer, 0, RECEIVE_SIZE);
    Cdb cdb{};
    cdb[0] = 0x42;  // READ SUB-CHANNEL
    cdb[2] = 0x40;  // SubQ
    cdb[3] = MCN_FORMAT;
    cdb[7] = 0x01;  // allocation length 256
    return scsiExec(device, cdb, CDB_SIZE, nullptr, answer, RECEIVE_SIZE, DIR_IN);
}

void printMCN(const std::uint8_t* answer, std::FILE* out) {
    if (answer[4] == MCN_FORMAT) {
        std::fputs("Media Catalog Number (MCN):", out);
        if ((answer[8] & 0x80) != 0) {  // MCVal
            printHex(answer + MCN_OFFSET, MCN_SIZE, out);
            std::fputs("\n", out);
        } else {
            std::fputs("NONE\n", out);
        }
    }
    printHex(answer, DUMP_SIZE, out);
}

int run(std::FILE* out) {
    char device[8] = {};  // writable: the vendor search rewrites it
    std::strcpy(device, DEVICE);
    if (findDrive(device) == 0) return EXIT_NO_DRIVE;
    std::uint8_t answer[RECEIVE_SIZE];
    if (readMCN(device, answer) != 1) {
        std::fputs("-ERR: SENS SCSI CMD\n", out);
        reportFailedCommand();
        return -1;
    }
    if (mmc::be16(&answer[2]) < MIN_DATA_LENGTH) {
        std::fputs("-ERR: non-standart Bar-Code or ISRC\a\n", out);
        return -1;
    }
    printMCN(answer, out);
    return 0;
}

}  // namespace mcnprobe
