// ISO 9660 directory records as the walker reads them: the fields it uses,
// the test that a record lies whole inside its sector, and the texts built
// from a record's File Identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace directory_record {

// Byte offsets within a record.
constexpr std::size_t LENGTH = 0;
constexpr std::size_t LOCATION_OF_EXTENT = 2;  // little-endian half of the both-endian field
constexpr std::size_t DATA_LENGTH = 10;        // little-endian half of the both-endian field
constexpr std::size_t FILE_FLAGS = 25;
constexpr std::size_t IDENTIFIER_LENGTH = 32;
constexpr std::size_t IDENTIFIER = 33;

// The smallest record: 33 bytes of fields and a one-byte identifier.
constexpr std::size_t MINIMUM_LENGTH = 34;
constexpr std::uint8_t FLAG_DIRECTORY = 0x02;

// Where the Primary and Supplementary Volume Descriptors keep the root's record.
constexpr std::size_t ROOT_RECORD_OFFSET = 156;

std::uint32_t extent(const std::uint8_t* record);
std::uint32_t dataLength(const std::uint8_t* record);
bool isDirectory(const std::uint8_t* record);
std::size_t identifierLength(const std::uint8_t* record);
const std::uint8_t* identifier(const std::uint8_t* record);

// True when a well-formed record starts at offset: its length byte is at
// least 34, it ends inside the sector, and it holds its whole identifier.
// Every byte this looks at lies inside the sector.
bool fitsAt(const std::uint8_t* sector, std::size_t sectorSize, std::size_t offset);

// The "." and ".." records: a one-byte identifier 00h or 01h.
const char* specialName(const std::uint8_t* record);

// A Joliet identifier (UCS-2, most significant byte first) as output bytes:
// U+0000 to U+00FF as the one byte of that value, higher characters as UTF-8;
// a surrogate pair becomes its one character, a lone surrogate U+FFFD. A
// trailing odd byte is dropped.
std::string jolietName(const std::uint8_t* identifier, std::size_t length);

// The path text of a record: the directory's path, "/", the identifier
// bytes, as zero-terminated text (it ends at the first zero byte).
std::string pathText(const char* directoryPath, const std::uint8_t* identifier, std::size_t length);

}  // namespace directory_record
