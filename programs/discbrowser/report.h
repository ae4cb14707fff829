// Everything discbrowser writes to the console: its texts and formats live
// here alone. Names read off a disc are written as bytes, never as formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace report {

// Command line
void banner();
void usage();
void deviceListHeading();
void numberOutOfRange(const char* what, long long lowest, long long highest);
void notANumber(const char* what, const char* text);

// Volume check and track list
void identifier(const std::uint8_t* bytes, std::size_t count);
void identifierAccepted();
void identifierRefused(const char* expected);
void trackHeading();
void trackRow(unsigned trackNumber, std::int32_t startLBA);

// Directory listing
void listingHeading();
void rowNumbers(std::int32_t extent, std::int32_t dataLength);
void nameBytes(const std::uint8_t* bytes, std::size_t count);
void pathColumn(std::size_t identifierLength, const char* path);
void rowEnd();
void descentTooDeep(std::uint32_t extent, int depth);
void listedAlready(std::uint32_t extent);
void sectorListedAlready(std::uint32_t extent, std::uint32_t sector);
void runsPastVolumeEnd(std::uint32_t extent, std::uint64_t volumeSectors);
void liesPastVolumeEnd(std::uint32_t extent, std::uint64_t volumeSectors);
void unreadableDirectory(std::uint32_t extent);
void unreadableSector(std::uint32_t extent, std::uint32_t sector);

// Extraction
void bytesLeft(std::int32_t remaining);
void extracted();
void negativeSize();
void cannotCreate(const char* fileName, const char* reason);
void writeFailed(const char* fileName);

}  // namespace report
