// The one sector-reading primitive of the browser: READ CD of one sector's
// user data, retried with a pause after every failed try.
#include "discbrowser/discbrowser.h"
#include "platform/win32.h"

namespace {

// READ CD byte 9: user data only (no sync, header, EDC/ECC or error fields).
constexpr int USER_DATA_ONLY = 0x10;

}  // namespace

int readSector(DeviceSpec device, std::uint8_t* buffer, int lba) {
    for (int attempt = 0; attempt < SECTOR_READ_TRIES; ++attempt) {
        if (readCD(device, buffer, SECTOR_SIZE, lba, 1, USER_DATA_ONLY) == 1) {
            return 1;
        }
        Sleep(SECTOR_RETRY_PAUSE_MS);
    }
    return -1;
}
