#include "rawgrab/rawgrab.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "mmc/trace_line.h"

namespace rawgrab {
namespace {

constexpr int ATTEMPTS = 3;

std::uint8_t low(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// The dump files and the records of the walk, kept in memory (150 at most,
// 367,200 bytes) and written in one block to each file after the walk: a
// sector costs no system call of its own. The files are unbuffered, so
// that what a failing write took is known to the byte.
struct DumpFiles {
    std::FILE* sectors = nullptr;
    std::FILE* subchannel = nullptr;
    std::vector<std::uint8_t> sectorRecords;
    std::vector<std::uint8_t> subchannelRecords;

    DumpFiles() {
        sectorRecords.reserve(SECTOR_COUNT * MAIN_CHANNEL_SIZE);
        subchannelRecords.reserve(SECTOR_COUNT * SUBCHANNEL_SIZE);
    }
    void append(const std::uint8_t* buffer) {
        sectorRecords.insert(sectorRecords.end(), buffer, buffer + MAIN_CHANNEL_SIZE);
        subchannelRecords.insert(subchannelRecords.end(), buffer + MAIN_CHANNEL_SIZE, buffer + READ_BUFFER_SIZE);
    }
};

// The bytes a file took in a write that failed: a regular file's size (some
// systems report nothing of a block they took in part), else what the write
// reported.
std::size_t bytesTaken(const char* name, std::size_t reported) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(name, ec)) {
        const std::uintmax_t size = std::filesystem::file_size(name, ec);
        if (!ec) return static_cast<std::size_t>(size);
    }
    return reported;
}

// Writes the records kept, sectors first; records becomes the count written
// whole into both files. A failing write leaves a torn record behind, or
// records in one file that the other lacks: keepInStep mends that. Returns
// the name of the file whose write failed, or null.
const char* writeRecords(const DumpFiles& files, int& records) {
    const char* failed = nullptr;
    const std::size_t sectorBytes = files.sectorRecords.size();
    std::size_t written = std::fwrite(files.sectorRecords.data(), 1, sectorBytes, files.sectors);
    if (written != sectorBytes) {
        failed = SECTOR_FILE;
        records = static_cast<int>(std::min(sectorBytes, bytesTaken(SECTOR_FILE, written)) / MAIN_CHANNEL_SIZE);
    }
    const std::size_t subchannelBytes = static_cast<std::size_t>(records) * SUBCHANNEL_SIZE;
    written = std::fwrite(files.subchannelRecords.data(), 1, subchannelBytes, files.subchannel);
    if (written != subchannelBytes) {
        failed = SUBCHANNEL_FILE;
        records = static_cast<int>(std::min(subchannelBytes, bytesTaken(SUBCHANNEL_FILE, written)) / SUBCHANNEL_SIZE);
    }
    return failed;
}

// After a failed write: cuts both dump files back to the records written
// whole into both, and says what they hold. A file that is no regular file
// (a device, say) keeps what it took; a cut that fails is reported too.
void keepInStep(int records, std::FILE* out) {
    bool cut = false;
    std::error_code failure;
    for (const auto& [name, recordSize] : {std::pair{SECTOR_FILE, MAIN_CHANNEL_SIZE},
                                          std::pair{SUBCHANNEL_FILE, SUBCHANNEL_SIZE}}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(name, ec)) continue;
        const std::uintmax_t whole = static_cast<std::uintmax_t>(records) * recordSize;
        const std::uintmax_t size = std::filesystem::file_size(name, ec);
        if (ec || size == whole) continue;
        std::filesystem::resize_file(name, whole, ec);
        if (ec && !failure) failure = ec;
        cut = true;
    }
    if (failure) {
        std::fprintf(out, "-ERR: %s and %s could not be cut back to %d records: %s\a\n", SECTOR_FILE,
                     SUBCHANNEL_FILE, records, failure.message().c_str());
    } else if (cut) {
        std::fprintf(out, "-ERR: %s and %s cut back to %d records each\a\n", SECTOR_FILE, SUBCHANNEL_FILE,
                     records);
    } else {
        std::fprintf(out, "-ERR: %s and %s hold %d records each\a\n", SECTOR_FILE, SUBCHANNEL_FILE, records);
    }
}

const char* closeFiles(DumpFiles& files) {
    const bool sectorsClosed = std::fclose(files.sectors) == 0;
    const bool subchannelClosed = std::fclose(files.subchannel) == 0;
    if (!sectorsClosed) return SECTOR_FILE;
    if (!subchannelClosed) return SUBCHANNEL_FILE;
    return nullptr;
}

// The addresses of one step: the sector and the one after it, never past 150.
struct Step {
    int startMinute = 0, startSecond = 0, startFrame = 0;
    int endMinute = 0, endSecond = 0, endFrame = 0;

    explicit Step(int lba) {
        lbaToMSF(&startMinute, &startSecond, &startFrame, lba);
        lbaToMSF(&endMinute, &endSecond, &endFrame, std::min(lba + 1, SECTOR_COUNT));
    }
};

// Reads one sector and prints its progress line. On a terminal the line
// shows while the drive works; elsewhere the lines go out in large blocks.
int readOneSector(std::uint8_t* buffer, DeviceSpec device, int lba, std::FILE* out, bool terminal) {
    const Step step(lba);
    std::fprintf(out, "\rread %02d:%02d:%02d/%02d:%02d:%02d ", step.startMinute, step.startSecond, step.startFrame,
                 step.endMinute, step.endSecond, step.endFrame);
    if (terminal) std::fflush(out);
    const int status = readCDMSF(buffer, device, 0, step.startMinute, step.startSecond, step.startFrame,
                                 step.endMinute, step.endSecond, step.endFrame, RAW_SECTOR_SELECTION);
    std::fputs(status == 1 ? "ok [ " : "error\n\t\t\t\t\t", out);
    // The failed command behind the "error", when it differs from the one
    // shown last: a run of sectors that fail alike is told once.
    if (status != 1) reportNewFailedCommand();
    if (status == 1) {
        // The first 16 bytes, "XX " each, in one write rather than a call per byte.
        std::string bytes;
        bytes.reserve(16 * 3 + 1);
        for (std::size_t i = 0; i < 16; ++i)
            bytes.append(mmc::hexByte(buffer[i])).append(" ");
        bytes.append("]");
        std::fputs(bytes.c_str(), out);
    }
    if (terminal) std::fflush(out);
    return status;
}

}  // namespace

int readCDMSF(std::uint8_t* buffer, DeviceSpec device, int expectedSectorType, int startMinute, int startSecond,
              int startFrame, int endMinute, int endSecond, int endFrame, int byte9) {
    // The whole buffer, subchannel included: a drive that answers short must
    // not leave the previous sector's subchannel in this sector's record.
    std::memset(buffer, 0, READ_BUFFER_SIZE);
    Cdb cdb{};
    cdb[0] = 0xB9;  // READ CD MSF
    cdb[1] = low(expectedSectorType << 2);
    cdb[3] = low(startMinute);
    cdb[4] = low(startSecond);
    cdb[5] = low(startFrame);
    cdb[6] = low(endMinute);
    cdb[7] = low(endSecond);
    cdb[8] = low(endFrame);
    cdb[9] = low(byte9);
    cdb[10] = 0x01;  // raw P-W subchannel
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (waitUnitReady(device) != 1) continue;
        if (scsiSend(device, cdb, CDB_SIZE, nullptr, buffer, READ_BUFFER_SIZE, DIR_IN) == 1) return 1;
    }
    return -2;
}

int run(int argc, char** argv, std::FILE* out) {
    std::uint8_t buffer[READ_BUFFER_SIZE] = {};
    // Writable: the vendor search rewrites it with the address it finds.
    char defaultDevice[8] = {};
    std::strcpy(defaultDevice, DEFAULT_DEVICE);
    DeviceSpec device = argc > 1 ? argv[1] : defaultDevice;
    if (findDrive(device) == 0) return EXIT_NO_DRIVE;

    DumpFiles files;
    files.sectors = std::fopen(SECTOR_FILE, "wb");
    if (files.sectors == nullptr) {
        std::fprintf(out, "-ERR: open file %s\a\n", SECTOR_FILE);
        return -1;
    }
    files.subchannel = std::fopen(SUBCHANNEL_FILE, "wb");
    if (files.subchannel == nullptr) {
        std::fprintf(out, "-ERR: open file %s\a\n", SUBCHANNEL_FILE);
        std::fclose(files.sectors);
        return -1;
    }

    std::setvbuf(files.sectors, nullptr, _IONBF, 0);
    std::setvbuf(files.subchannel, nullptr, _IONBF, 0);

    const bool terminal = isTerminal(out);
    int records = 0;
    for (int lba = 0; lba < SECTOR_COUNT; ++lba) {
        if (readOneSector(buffer, device, lba, out, terminal) != 1) continue;
        files.append(buffer);
        ++records;
    }
    if (const char* failed = writeRecords(files, records)) {
        std::fprintf(out, "\n-ERR: write file %s\a\n", failed);
        closeFiles(files);
        keepInStep(records, out);
        return -1;
    }
    if (const char* failed = closeFiles(files)) {
        std::fprintf(out, "\n-ERR: write file %s\a\n", failed);
        keepInStep(records, out);
        return -1;
    }
    return records > 0 ? WALK_DONE : NOTHING_READ;
}

}  // namespace rawgrab
