// INQUIRY with EVPD set: the vital product data pages a host asks for when it
// attaches the drive (00h supported pages, 80h unit serial number, 83h device
// identification).
#include <algorithm>

#include "commands.h"

namespace virtual_drive {

namespace {

constexpr std::uint8_t CD_DVD_DEVICE = 0x05;
constexpr std::uint8_t SUPPORTED_PAGES = 0x00;
constexpr std::uint8_t UNIT_SERIAL_NUMBER = 0x80;
constexpr std::uint8_t DEVICE_IDENTIFICATION = 0x83;

std::string padded(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// A page: peripheral type, page code, page length (16 bits), then body.
std::vector<std::uint8_t> page(std::uint8_t code, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out(4 + body.size());
    out[0] = CD_DVD_DEVICE;
    out[1] = code;
    out[2] = static_cast<std::uint8_t>(body.size() >> 8);
    out[3] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

// One designator of type T10 vendor identification (1), code set ASCII (2),
// associated with the logical unit: vendor (8 characters), then product and
// serial number.
std::vector<std::uint8_t> t10VendorDesignator(const DriveSettings& s) {
    const std::string id = padded(s.vendor, 8) + padded(s.product, 16) + s.serial;
    std::vector<std::uint8_t> out(4 + id.size());
    out[0] = 0x02;
    out[1] = 0x01;
    out[3] = static_cast<std::uint8_t>(id.size());
    std::copy(id.begin(), id.end(), out.begin() + 4);
    return out;
}

}  // namespace

Sense vitalProductData(const DriveSettings& settings, std::uint8_t code, std::vector<std::uint8_t>& data) {
    switch (code) {
    case SUPPORTED_PAGES:
        data = page(code, {SUPPORTED_PAGES, UNIT_SERIAL_NUMBER, DEVICE_IDENTIFICATION});
        return SENSE_GOOD;
    case UNIT_SERIAL_NUMBER:
        data = page(code, std::vector<std::uint8_t>(settings.serial.begin(), settings.serial.end()));
        return SENSE_GOOD;
    case DEVICE_IDENTIFICATION:
        data = page(code, t10VendorDesignator(settings));
        return SENSE_GOOD;
    default:
        return INVALID_FIELD;
    }
}

}  // namespace virtual_drive
