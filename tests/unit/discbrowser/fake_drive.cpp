#include "fake_drive.h"

#include <algorithm>
#include <cstring>

#include "scsi_transport/scsi_transport.h"

namespace fake {

namespace {

constexpr std::size_t SECTOR = 2048;

Drive& state() {
    static Drive instance;
    return instance;
}

// The forms of a device text as the dispatcher tells them apart: 255 for the
// listing, 0 for a text of no form, 1 when a command may be sent.
int dispatch(char* device) {
    Drive& d = state();
    if (device[0] == '?') {
        d.log.push_back("listing");
        return 255;
    }
    if (device[0] == '/' || device[0] == '\\' || (device[0] != '\0' && device[1] == '.')) {
        return 1;
    }
    if (std::strlen(device) <= 2) {
        return 0;
    }
    d.log.push_back(std::string("search ") + device);
    if (std::strstr(d.vendor.c_str(), device) != nullptr) {
        std::strcpy(device, "1.0");
    }
    return 1;
}

}  // namespace

Drive& drive() { return state(); }

void reset() { state() = Drive{}; }

void Drive::putImage(const std::vector<std::uint8_t>& image, int firstLBA) {
    for (std::size_t at = 0; at < image.size(); at += SECTOR) {
        std::vector<std::uint8_t> sector(SECTOR, 0);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), std::min(SECTOR, image.size() - at),
                    sector.begin());
        sectors[firstLBA + static_cast<int>(at / SECTOR)] = std::move(sector);
    }
}

int Drive::reads() const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("read ", 0) == 0;
    }));
}

}  // namespace fake

int scsiExec(DeviceSpec device, const std::uint8_t*, int, std::uint8_t*, void*, std::uint32_t, int) {
    return fake::dispatch(device);
}

int readCD(DeviceSpec device, void* buffer, int bufferLength, int lba, int sectors, int byte9) {
    const int form = fake::dispatch(device);
    if (form != 1) {
        return form;
    }
    fake::Drive& d = fake::state();
    d.log.push_back("read " + std::string(device) + " " + std::to_string(lba));
    const auto found = d.sectors.find(lba);
    if (sectors != 1 || byte9 != 0x10 || bufferLength != 2048 || found == d.sectors.end() ||
        d.unreadable.count(lba) != 0) {
        return d.readFailureStatus;
    }
    const auto shortened = d.delivered.find(lba);
    std::memcpy(buffer, found->second.data(), shortened != d.delivered.end() ? shortened->second : fake::SECTOR);
    return 1;
}

int readTOC(DeviceSpec device, void* buffer, int bufferLength, int selector) {
    std::memset(buffer, 0, static_cast<std::size_t>(bufferLength));
    const int form = fake::dispatch(device);
    if (form != 1) {
        return form;
    }
    fake::Drive& d = fake::state();
    d.log.push_back("toc " + std::string(device) + " " + std::to_string(selector));
    if (d.toc.empty()) {
        return d.readFailureStatus;
    }
    std::memcpy(buffer, d.toc.data(), std::min(d.toc.size(), static_cast<std::size_t>(bufferLength)));
    return 1;
}

// The reach check: a vendor text that the drive's vendor holds is rewritten
// as the bus search does; one it does not hold, or a text too short to be
// any form, reaches no drive.
int findDrive(DeviceSpec device) {
    const bool vendorText = std::strlen(device) > 2 && device[0] != '?' && device[0] != '/' && device[0] != '\\' &&
                            device[1] != '.';
    const int form = fake::dispatch(device);
    if (vendorText && std::strcmp(device, "1.0") != 0) return 0;
    return form;
}
