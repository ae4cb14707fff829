#include "directory_record.h"

#include <cstring>

#include "mmc/byte_order.h"

namespace directory_record {

namespace {

bool isHighSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr std::uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// c lies above U+007F.
void appendUTF8(std::string& out, std::uint32_t c) {
    auto byte = [&out](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x800) {
        byte(0xC0 | c >> 6);
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
    }
    byte(0x80 | (c & 0x3F));
}

}  // namespace

std::uint32_t extent(const std::uint8_t* record) { return mmc::le32(record + LOCATION_OF_EXTENT); }

std::uint32_t dataLength(const std::uint8_t* record) { return mmc::le32(record + DATA_LENGTH); }

bool isDirectory(const std::uint8_t* record) { return (record[FILE_FLAGS] & FLAG_DIRECTORY) != 0; }

std::size_t identifierLength(const std::uint8_t* record) { return record[IDENTIFIER_LENGTH]; }

const std::uint8_t* identifier(const std::uint8_t* record) { return record + IDENTIFIER; }

bool fitsAt(const std::uint8_t* sector, std::size_t sectorSize, std::size_t offset) {
    if (offset >= sectorSize) {
        return false;
    }
    const std::size_t length = sector[offset + LENGTH];
    if (length < MINIMUM_LENGTH || length > sectorSize - offset) {
        return false;
    }
    return length >= IDENTIFIER + identifierLength(sector + offset);
}

const char* specialName(const std::uint8_t* record) {
    if (identifierLength(record) != 1) {
        return nullptr;
    }
    switch (identifier(record)[0]) {
    case 0x00: return ".";
    case 0x01: return "..";
    default: return nullptr;
    }
}

std::string jolietName(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    const std::size_t characters = length / 2;
    for (std::size_t i = 0; i < characters; ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
        if (c <= 0xFF) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (isHighSurrogate(c) && i + 1 < characters) {
            const std::uint32_t low = static_cast<std::uint32_t>(bytes[2 * i + 2]) << 8 | bytes[2 * i + 3];
            if (isLowSurrogate(low)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUTF8(out, isHighSurrogate(c) || isLowSurrogate(c) ? REPLACEMENT_CHARACTER : c);
    }
    return out;
}

std::string pathText(const char* directoryPath, const std::uint8_t* bytes, std::size_t length) {
    std::string path(directoryPath);
    path.push_back('/');
    path.append(reinterpret_cast<const char*>(bytes), length);
    path.resize(std::strlen(path.c_str()));
    return path;
}

}  // namespace directory_record
