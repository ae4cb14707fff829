#include "report.h"

#include <cstdio>

#include "discbrowser/discbrowser.h"

namespace report {

namespace {

// "* * специально для журнала Зелмар * *\n\n" as code page 866 bytes.
constexpr char DEDICATION[] =
    "* * \xE1\xAF\xA5\xE6\xA8\xA0\xAB\xEC\xAD\xAE \xA4\xAB\xEF \xA6\xE3\xE0\xAD\xA0\xAB\xA0 "
    "\x87\xA5\xAB\xAC\xA0\xE0 * *\n\n";

// Columns of an ISO 9660 row: the name is padded with blanks to this width.
constexpr std::size_t NAME_COLUMN = 14;

}  // namespace

void banner() {
    std::fputs("DISCBROWSER'ed for SCSI/IDE CD-ROM by Varnhold\n", stdout);
    std::fputs(DEDICATION, stdout);
}

void usage() { std::fputs(DISCBROWSER_USAGE, stderr); }

void deviceListHeading() {
    std::fputs("       SCSI_INQUITY via ASPI32\n", stdout);
    std::fputs("-------------------------------------\n", stdout);
}

void numberOutOfRange(const char* what, long long lowest, long long highest) {
    std::fprintf(stderr, "-ERR: %s out of range (%lld to %lld), nothing done\a\n", what, lowest, highest);
}

void notANumber(const char* what, const char* text) {
    std::fprintf(stderr, "-ERR: %s \"%s\" is not a number, nothing done\a\n", what, text);
    usage();
}

void identifier(const std::uint8_t* bytes, std::size_t count) {
    std::fputs("Standard Identifier...........", stdout);
    std::fwrite(bytes, 1, count, stdout);
}

void identifierAccepted() { std::fputs("\n", stdout); }

void identifierRefused(const char* expected) { std::printf(" (NOT \"%s\"!)\a\n", expected); }

void trackHeading() { std::fputs("track  StartLBA\n---------------\n", stdout); }

void trackRow(unsigned trackNumber, std::int32_t startLBA) { std::printf("%3X  %10d\n", trackNumber, startLBA); }

void listingHeading() { std::fputs("start      size       name\n--------------------------\n", stdout); }

void rowNumbers(std::int32_t extent, std::int32_t dataLength) { std::printf("%-10d|%-10d|", extent, dataLength); }

void nameBytes(const std::uint8_t* bytes, std::size_t count) { std::fwrite(bytes, 1, count, stdout); }

void pathColumn(std::size_t identifierLength, const char* path) {
    for (std::size_t column = identifierLength; column < NAME_COLUMN; ++column) {
        std::fputc(' ', stdout);
    }
    std::printf("\t(%s)", path);
}

void rowEnd() { std::fputc('\n', stdout); }

void descentTooDeep(std::uint32_t extent, int depth) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu lies deeper than %d levels, not listed\a\n",
                 static_cast<unsigned long>(extent), depth);
}

void listedAlready(std::uint32_t extent) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu was walked already, not listed again\a\n",
                 static_cast<unsigned long>(extent));
}

void sectorListedAlready(std::uint32_t extent, std::uint32_t sector) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu reaches sector %lu, listed already; the rest not listed\a\n",
                 static_cast<unsigned long>(extent), static_cast<unsigned long>(sector));
}

void runsPastVolumeEnd(std::uint32_t extent, std::uint64_t volumeSectors) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu runs past the volume's end (%llu sectors); the rest not listed\a\n",
                 static_cast<unsigned long>(extent), static_cast<unsigned long long>(volumeSectors));
}

void liesPastVolumeEnd(std::uint32_t extent, std::uint64_t volumeSectors) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu lies past the volume's end (%llu sectors), not listed\a\n",
                 static_cast<unsigned long>(extent), static_cast<unsigned long long>(volumeSectors));
}

void unreadableDirectory(std::uint32_t extent) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu cannot be read, not listed\a\n",
                 static_cast<unsigned long>(extent));
}

void unreadableSector(std::uint32_t extent, std::uint32_t sector) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: directory at LBA %lu: sector %lu cannot be read; the rest not listed\a\n",
                 static_cast<unsigned long>(extent), static_cast<unsigned long>(sector));
}

// "bytes left %15d\r", formatted here: it is printed before every sector of
// an extraction, where printf's cost showed.
void bytesLeft(std::int32_t remaining) {
    if (remaining < 0) {
        std::printf("bytes left %15d\r", remaining);
        return;
    }
    char line[] = "bytes left                \r";  // the number right-aligned in 15 columns
    char* digit = line + sizeof line - 2;
    auto value = static_cast<std::uint32_t>(remaining);
    do {
        *--digit = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::fwrite(line, 1, sizeof line - 1, stdout);
}

void extracted() { std::fputs("+OK\t\t\t\t\n", stdout); }

void negativeSize() { std::fputs("-ERR: size is negative, nothing extracted\a\n", stderr); }

void cannotCreate(const char* fileName, const char* reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: cannot create %s: %s, nothing extracted\a\n", fileName, reason);
}

void writeFailed(const char* fileName) {
    std::fflush(stdout);
    std::fprintf(stderr, "-ERR: write to %s failed, extraction stopped\a\n", fileName);
}

}  // namespace report
