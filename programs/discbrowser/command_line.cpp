// The entry point: banner, then one of four modes chosen by the number of
// arguments.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "discbrowser/discbrowser.h"
#include "lba.h"
#include "report.h"

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;

constexpr long long INT32_LOWEST = std::numeric_limits<std::int32_t>::min();
constexpr long long INT32_HIGHEST = std::numeric_limits<std::int32_t>::max();

// The standard text-to-long reading: leading white space, an optional sign,
// decimal digits. Read wide enough to tell a number outside the 32-bit range,
// which saturates there. A text that is not wholly such a number is none.
bool numberOf(const char* text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0';
}

// The number a text holds, or false after the refusal (a message naming the
// text, then the usage).
bool readNumber(const char* what, const char* text, long long& value) {
    if (numberOf(text, value)) return true;
    report::notANumber(what, text);
    return false;
}

bool fitsInt32(long long value) { return value >= INT32_LOWEST && value <= INT32_HIGHEST; }

int usageAndDevices() {
    report::usage();
    report::deviceListHeading();
    char listing[] = "?.?";
    scsiExec(listing, nullptr, 0, nullptr, nullptr, 0, 0);
    return EXIT_DONE;
}

int listing(DeviceSpec device, const char* startText, const char* option) {
    const int joliet = option != nullptr && std::strstr(option, "Joliet") != nullptr ? 1 : 0;
    long long start = 0;
    if (!readNumber("start_LBA", startText, start)) return EXIT_FAILED;
    if (!fitsInt32(start)) {
        report::numberOutOfRange("start_LBA", INT32_LOWEST, INT32_HIGHEST);
        return EXIT_FAILED;
    }
    const int startLBA = static_cast<int>(start);
    std::uint8_t descriptor[2 * SECTOR_SIZE];
    if (readSector(device, descriptor, lbaAfter(startLBA, PRIMARY_DESCRIPTOR)) != 1) {
        return EXIT_FAILED;
    }
    if (checkVolume(device, startLBA, descriptor) == -1) {
        return EXIT_FAILED;
    }
    return listDirectory(device, startLBA, joliet) == -1 ? EXIT_FAILED : EXIT_DONE;
}

int extraction(DeviceSpec device, const char* fileName, const char* startText, const char* sizeText) {
    long long start = 0;
    long long size = 0;
    if (!readNumber("start_LBA", startText, start) || !readNumber("size", sizeText, size)) return EXIT_FAILED;
    if (!fitsInt32(start)) {
        report::numberOutOfRange("start_LBA", INT32_LOWEST, INT32_HIGHEST);
        return EXIT_FAILED;
    }
    if (size > INT32_HIGHEST) {
        report::numberOutOfRange("size", 0, INT32_HIGHEST);
        return EXIT_FAILED;
    }
    // Any negative size is refused by the extractor, however far below zero.
    const int sizeValue = size < 0 ? -1 : static_cast<int>(size);
    const int result = extractFile(device, fileName, static_cast<int>(start), sizeValue);
    return result == -1 ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace

int discbrowserMain(int argc, char** argv) {
    report::banner();
    if (argc - 1 == 0) return usageAndDevices();
    if (argc - 1 <= 4 && findDrive(argv[1]) == 0) return EXIT_NO_DRIVE;
    switch (argc - 1) {
    case 1: return listTracks(argv[1]) == 1 ? EXIT_DONE : EXIT_FAILED;
    case 2: return listing(argv[1], argv[2], nullptr);
    case 3: return listing(argv[1], argv[2], argv[3]);
    case 4: return extraction(argv[1], argv[2], argv[3], argv[4]);
    default: return EXIT_DONE;
    }
}
