// The directory walker: lists a volume's tree, one row per directory record,
// descending depth first into every subdirectory whose extent lies beyond
// the sector being walked.
#include <string>
#include <unordered_set>

#include "directory_record.h"
#include "discbrowser/discbrowser.h"
#include "lba.h"
#include "report.h"

namespace {

namespace record_fields = directory_record;

constexpr std::size_t SECTOR_BYTES = SECTOR_SIZE;
constexpr char ROOT_PATH[] = "/root";

// Where the walk of one directory stands: the sector in the buffer, the
// next record in it, and how much of the directory's extent lies behind.
struct WalkState {
    std::uint32_t lba;
    std::size_t offset;
    std::uint64_t passed;
    std::uint64_t dataLength;
    std::uint8_t sector[SECTOR_BYTES];
};

void printName(const std::uint8_t* record, int joliet) {
    const std::size_t length = record_fields::identifierLength(record);
    const std::uint8_t* identifier = record_fields::identifier(record);
    if (const char* special = record_fields::specialName(record)) {
        report::nameBytes(reinterpret_cast<const std::uint8_t*>(special), std::char_traits<char>::length(special));
    } else if (joliet != 0) {
        const std::string name = record_fields::jolietName(identifier, length);
        report::nameBytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    } else {
        report::nameBytes(identifier, length);
    }
}

// Prints one row; in the ISO 9660 mode returns the record's path text.
std::string printRow(const std::uint8_t* record, const char* directoryPath, int joliet) {
    report::rowNumbers(static_cast<std::int32_t>(record_fields::extent(record)),
                       static_cast<std::int32_t>(record_fields::dataLength(record)));
    printName(record, joliet);
    std::string path;
    if (joliet == 0) {
        const std::size_t length = record_fields::identifierLength(record);
        path = record_fields::pathText(directoryPath != nullptr ? directoryPath : "",
                                       record_fields::identifier(record), length);
        report::pathColumn(length, path.c_str());
    }
    report::rowEnd();
    return path;
}

// What one listing keeps across its levels: the directories already listed,
// so that a damaged disc whose records lead to the same extent again and
// again costs one walk of it, not one per path that leads there.
struct Listing {
    DeviceSpec device;
    int joliet;
    std::unordered_set<std::uint32_t> listed;
};

int walkLevel(Listing& listing, const std::uint8_t* record, const char* path, int depth);

void descend(Listing& listing, const std::uint8_t* record, const std::string& path, int depth) {
    const std::uint32_t extent = record_fields::extent(record);
    if (depth >= MAX_DESCENT_DEPTH) {
        report::descentTooDeep(extent, MAX_DESCENT_DEPTH);
        return;
    }
    if (listing.listed.count(extent) != 0) {
        report::listedAlready(extent);
        return;
    }
    walkLevel(listing, record, listing.joliet == 0 ? path.c_str() : nullptr, depth + 1);
}

// The current sector holds no more records: account for its rest and load
// the next sector if the extent covers another whole one. 1 to go on, 0 at
// the end of the directory, -1 when the next sector cannot be read.
int nextSector(DeviceSpec device, WalkState& walk) {
    walk.passed += SECTOR_BYTES - walk.offset;
    if (walk.passed >= walk.dataLength || walk.dataLength - walk.passed < SECTOR_BYTES) {
        return 0;
    }
    ++walk.lba;
    walk.offset = 0;
    return readSector(device, walk.sector, static_cast<int>(walk.lba)) == 1 ? 1 : -1;
}

int walkLevel(Listing& listing, const std::uint8_t* record, const char* path, int depth) {
    WalkState walk{record_fields::extent(record), 0, 0, record_fields::dataLength(record), {}};
    listing.listed.insert(walk.lba);
    if (readSector(listing.device, walk.sector, static_cast<int>(walk.lba)) != 1) {
        return -1;
    }
    while (walk.passed < walk.dataLength) {
        if (!record_fields::fitsAt(walk.sector, SECTOR_BYTES, walk.offset)) {
            const int next = nextSector(listing.device, walk);
            if (next != 1) {
                return next == 0 ? 1 : -1;
            }
            continue;
        }
        const std::uint8_t* entry = walk.sector + walk.offset;
        const std::string entryPath = printRow(entry, path, listing.joliet);
        if (record_fields::isDirectory(entry) && record_fields::extent(entry) > walk.lba) {
            descend(listing, entry, entryPath, depth);
        }
        walk.offset += entry[record_fields::LENGTH];
        walk.passed += entry[record_fields::LENGTH];
    }
    return 1;
}

}  // namespace

int walkDirectory(DeviceSpec device, const std::uint8_t* record, const char* path, int joliet) {
    Listing listing{device, joliet, {}};
    return walkLevel(listing, record, path, 0);
}

int listDirectory(DeviceSpec device, int startLBA, int joliet) {
    std::uint8_t descriptor[2 * SECTOR_BYTES];
    if (readSector(device, descriptor, lbaAfter(startLBA, PRIMARY_DESCRIPTOR + (joliet != 0 ? 1u : 0u))) != 1) {
        return -1;
    }
    report::listingHeading();
    walkDirectory(device, descriptor + record_fields::ROOT_RECORD_OFFSET, ROOT_PATH, joliet);
    return 1;
}
