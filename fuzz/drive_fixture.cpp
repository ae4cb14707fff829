#include "drive_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fuzz {
namespace {

constexpr std::size_t GUARD = 64;
constexpr std::uint8_t FILL = 0xA5;
constexpr int SECTORS = 30;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void writeFilled(const std::string& path, std::size_t size, std::uint8_t seed) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

std::string makeFolder() {
    std::string path = (std::filesystem::temp_directory_path() / ("cdkit-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
    writeFilled(path + "/disc.iso", SECTORS * 2048, 1);
    writeFilled(path + "/data.bin", SECTORS * 2352, 2);
    writeFilled(path + "/x.img", SECTORS * 2352, 3);
    writeFilled(path + "/x.sub", SECTORS * 96, 4);
    writeText(path + "/disc.cue",
              "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
              "FILE \"data.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:00:10\n    INDEX 01 00:00:00\n");
    return path;
}

bool untouched(const std::vector<std::uint8_t>& area, std::size_t from) {
    for (std::size_t i = from; i < area.size(); ++i) {
        if (area[i] != FILL) return false;
    }
    return true;
}

}  // namespace

const std::string& folder() {
    static const std::string path = makeFolder();
    return path;
}

std::string writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

virtual_drive::Reply runChecked(virtual_drive::Drive& drive, const std::uint8_t* cdb, std::size_t cdbLength,
                         std::uint32_t dataLength, virtual_drive::Direction direction) {
    std::vector<std::uint8_t> area(std::size_t{dataLength} + GUARD, FILL);
    virtual_drive::Request request;
    request.cdb = cdb;
    request.cdbLength = cdbLength;
    request.data = area.data();
    request.dataLength = dataLength;
    request.direction = direction;
    const virtual_drive::Reply reply = drive.execute(request);
    const bool dataIn = direction == virtual_drive::Direction::in;
    if (!untouched(area, dataIn ? dataLength : 0)) std::abort();  // written past the area, or without data in
    if (reply.transferred > dataLength) std::abort();
    return reply;
}

void openAndRead(const std::string& path) {
    std::string error;
    std::shared_ptr<virtual_drive::Drive> drive = virtual_drive::openDrive(path, error);
    if (!drive) return;
    using virtual_drive::Direction;
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xFF, 0};
    runChecked(*drive, inquiry, 6, 0xFF, Direction::in);
    for (std::uint8_t format = 0; format <= 5; ++format) {
        const std::uint8_t toc[10] = {0x43, 0x02, format, 0, 0, 0, 1, 0xFF, 0xFF, 0};
        runChecked(*drive, toc, 10, 0xFFFF, Direction::in);
    }
    for (std::uint8_t lba = 0; lba < 4; ++lba) {
        const std::uint8_t readCd[12] = {0xBE, 0, 0, 0, 0, lba, 0, 0, 1, 0xF8, 0x01, 0};
        runChecked(*drive, readCd, 12, 2352 + 96, Direction::in);
    }
    for (std::uint8_t format = 1; format <= 3; ++format) {
        const std::uint8_t subchannel[10] = {0x42, 0x02, 0x40, format, 0, 0, 1, 0, 48, 0};
        runChecked(*drive, subchannel, 10, 48, Direction::in);
    }
    const std::uint8_t discInfo[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
    runChecked(*drive, discInfo, 10, 34, Direction::in);
}

std::string audioSheet(const std::string& sheet, const std::string& file, const std::string& type) {
    const std::string path = folder() + "/" + sheet;
    writeText(path, "FILE \"" + file + "\" " + type + "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    return path;
}

void openAndReadAudio(const std::string& path) {
    openAndRead(path);
    std::string error;
    std::shared_ptr<virtual_drive::Drive> drive = virtual_drive::openDrive(path, error);
    if (!drive) return;
    for (std::uint8_t lba = 0; lba < 32; ++lba) {
        const std::uint8_t readCd[12] = {0xBE, 0, 0, 0, 0, lba, 0, 0, 1, 0x10, 0, 0};
        runChecked(*drive, readCd, 12, 2352, virtual_drive::Direction::in);
    }
}

}  // namespace fuzz
