#include "trackprobe/trackprobe.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mmc/byte_order.h"
#include "platform/win32.h"

namespace trackprobe {
namespace {

// Beyond this many addresses between first and last the walk shows a percentage.
constexpr long long QUIET_RANGE = 25;

void printBytes(const std::uint8_t* bytes, std::size_t count, std::FILE* out) {
    for (std::size_t i = 0; i < count; ++i) std::fprintf(out, "%02X ", bytes[i]);
}

// The standard text-to-long conversion as a 32-bit long gives it: values out
// of range are clamped, text that is no number gives 0.
long long lbaArgument(const char* text) {
    return std::clamp<long long>(std::strtoll(text, nullptr, 10), INT_MIN, INT_MAX);
}

struct Walk {
    long long first;
    long long last;
};

// One step: pause, seek, and the drive's position or the seek's sense bytes.
// False when READ SUB-CHANNEL failed, which ends the walk.
bool probe(DeviceSpec device, int lba, std::uint8_t* sense, std::uint8_t* data, std::FILE* out,
           std::FILE* err) {
    std::fprintf(out, "LBA - %04X:", static_cast<unsigned>(lba));
    Sleep(STEP_PAUSE_MS);
    if (seekTo(device, lba, sense, data) != 1) {
        std::fputs("-ERR:error seek\n", err);
        reportFailedCommand();
        std::fputs("SENSE:", out);
        printBytes(sense, SENSE_SHOWN, out);
        std::fputs("\n", out);
        return true;
    }
    if (readCurrentPosition(device, data) != 1) {
        std::fputs("-ERR:error READ SUBCODE\n", err);
        reportFailedCommand();
        return false;
    }
    printBytes(data, ANSWER_SHOWN, out);
    std::fputs("\n", out);
    return true;
}

}  // namespace

int seekTo(DeviceSpec device, int lba, std::uint8_t* sense, std::uint8_t* data) {
    Cdb cdb{};
    cdb[0] = 0x2B;  // SEEK(10)
    mmc::putBe32(&cdb[2], static_cast<std::uint32_t>(lba));
    return scsiExec(device, cdb, CDB_SIZE, sense, data, DATA_SIZE, DIR_IN);
}

int readCurrentPosition(DeviceSpec device, std::uint8_t* data) {
    std::memset(data, 0, DATA_SIZE);
    Cdb cdb{};
    cdb[0] = 0x42;  // READ SUB-CHANNEL
    cdb[2] = 0x40;  // SubQ
    cdb[3] = 0x01;  // CD current position
    mmc::putBe16(&cdb[7], static_cast<std::uint32_t>(DATA_SIZE));
    return scsiExec(device, cdb, CDB_SIZE, nullptr, data, DATA_SIZE, DIR_IN);
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::uint8_t sense[SENSE_BUFFER_SIZE];
    std::memset(sense, 0x55, sizeof sense);
    std::fputs("seek CD-ROM & read Q-subcode by Zorv\n", err);
    if (argc < 3) {
        std::fputs(USAGE, err);
        char listing[] = "?.?";
        scsiExec(listing, nullptr, 0, nullptr, nullptr, 0, 0);
        return 0;
    }
    DeviceSpec device = argv[1];
    if (findDrive(device) == 0) return EXIT_NO_DRIVE;
    // 64-bit arithmetic: the percentage and the step past the last address
    // never overflow, whatever the range.
    const Walk walk{lbaArgument(argv[2]), argc > 3 ? lbaArgument(argv[3]) : lbaArgument(argv[2])};
    std::uint8_t data[DATA_SIZE] = {};
    long long lba = walk.first;
    for (; lba <= walk.last; ++lba) {
        const long long range = walk.last - walk.first;
        if (range > QUIET_RANGE) {
            const auto percent = static_cast<int>((lba - walk.first) * 100 / range);
            std::fprintf(err, "\rdo %d%%\r", percent);
        }
        if (!probe(device, static_cast<int>(lba), sense, data, out, err)) return -1;
    }
    return static_cast<int>(lba);
}

}  // namespace trackprobe
