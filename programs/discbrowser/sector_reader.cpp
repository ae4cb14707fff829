// The one sector-reading primitive of the browser: READ CD of one sector's
// user data, retried with a pause after every failed try.
#include <cstring>
#include <initializer_list>

#include "discbrowser/discbrowser.h"
#include "platform/win32.h"

namespace {

// READ CD byte 9: user data only (no sync, header, EDC/ECC or error fields).
constexpr int USER_DATA_ONLY = 0x10;

// What the buffer holds before a read. A drive that answers GOOD with fewer
// bytes than the sector (a short transfer, or a drive that lies) leaves the
// fill behind what it sent, since a transfer fills the buffer from its start:
// a last byte that is not the fill came from the drive. A sector that really
// ends in the first fill is read once more over the second, so it is told
// from a transfer that stopped short.
constexpr std::uint8_t FIRST_FILL = 0xC3;
constexpr std::uint8_t SECOND_FILL = 0x3C;

// One try: 1 when READ CD succeeded and brought all 2048 bytes, -1 otherwise.
int readWholeSector(DeviceSpec device, std::uint8_t* buffer, int lba) {
    for (const std::uint8_t fill : {FIRST_FILL, SECOND_FILL}) {
        std::memset(buffer, fill, SECTOR_SIZE);
        if (readCD(device, buffer, SECTOR_SIZE, lba, 1, USER_DATA_ONLY) != 1) {
            return -1;
        }
        if (buffer[SECTOR_SIZE - 1] != fill) {
            return 1;
        }
    }
    return -1;  // the last byte held each fill in turn: it never came
}

}  // namespace

int readSector(DeviceSpec device, std::uint8_t* buffer, int lba) {
    for (int attempt = 0; attempt < SECTOR_READ_TRIES; ++attempt) {
        if (readWholeSector(device, buffer, lba) == 1) {
            return 1;
        }
        Sleep(SECTOR_RETRY_PAUSE_MS);
    }
    return -1;
}
