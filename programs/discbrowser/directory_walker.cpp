// The directory walker: lists a volume's tree, one row per directory record,
// descending depth first into every subdirectory whose extent lies beyond
// the sector being walked.
#include <string>
#include <unordered_map>

#include "directory_record.h"
#include "discbrowser/discbrowser.h"
#include "lba.h"
#include "mmc/byte_order.h"
#include "report.h"

namespace {

namespace record_fields = directory_record;

constexpr std::size_t SECTOR_BYTES = SECTOR_SIZE;
constexpr char ROOT_PATH[] = "/root";

// Where the walk of one directory stands: the sector in the buffer, the
// next record in it, and how much of the directory's extent lies behind.
struct WalkState {
    std::uint32_t extent;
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

// Where the Volume Space Size (both-endian, in sectors) lies in a volume
// descriptor.
constexpr std::size_t VOLUME_SPACE_SIZE = 80;
// No sector lies at or past this: the end of the 32-bit sector addresses.
constexpr std::uint64_t NO_VOLUME_END = std::uint64_t{1} << 32;

// The volume's size in sectors from its descriptor, or NO_VOLUME_END when the
// two halves of the field disagree or it is zero (a descriptor that is none).
std::uint64_t volumeEnd(const std::uint8_t* descriptor) {
    const std::uint8_t* field = descriptor + VOLUME_SPACE_SIZE;
    const std::uint32_t little = mmc::le32(field);
    const std::uint32_t big = mmc::be32(field + 4);
    return little == big && little != 0 ? little : NO_VOLUME_END;
}

// What one listing keeps across its levels, so that its work is bounded by
// the size of the disc: every sector it has read and whether the read
// succeeded (a directory sector is listed at most once; an unreadable one
// costs its tries once and is then passed over in silence, as a failed read
// is), and the volume's end, past which no walk reads. A damaged disc whose
// records lead to the same sectors again and again thus costs one read of each.
struct Listing {
    DeviceSpec device;
    int joliet;
    std::uint64_t end;
    std::unordered_map<std::uint32_t, bool> read;
    bool failed = false;  // a sector of a directory could not be read

    bool unreadable(std::uint32_t lba) const {
        auto it = read.find(lba);
        return it != read.end() && !it->second;
    }
};

int walkLevel(Listing& listing, const std::uint8_t* record, const char* path, int depth);

void descend(Listing& listing, const std::uint8_t* record, const std::string& path, int depth) {
    const std::uint32_t extent = record_fields::extent(record);
    if (depth >= MAX_DESCENT_DEPTH) {
        report::descentTooDeep(extent, MAX_DESCENT_DEPTH);
        return;
    }
    if (listing.unreadable(extent)) {
        return;
    }
    if (listing.read.count(extent) != 0) {
        report::listedAlready(extent);
        return;
    }
    walkLevel(listing, record, listing.joliet == 0 ? path.c_str() : nullptr, depth + 1);
}

int readOnce(Listing& listing, WalkState& walk) {
    const int status = readSector(listing.device, walk.sector, static_cast<int>(walk.lba));
    listing.read[walk.lba] = status == 1;
    return status;
}

// The current sector holds no more records: account for its rest and load
// the next sector if the extent covers another whole one that lies inside
// the volume and was not read before. 1 to go on, 0 at the end of the
// directory, -1 when the next sector cannot be read.
int nextSector(Listing& listing, WalkState& walk) {
    walk.passed += SECTOR_BYTES - walk.offset;
    if (walk.passed >= walk.dataLength || walk.dataLength - walk.passed < SECTOR_BYTES) {
        return 0;
    }
    const std::uint32_t next = walk.lba + 1;
    if (next >= listing.end) {
        report::runsPastVolumeEnd(walk.extent, listing.end);
        return 0;
    }
    if (listing.unreadable(next)) {
        return -1;
    }
    if (listing.read.count(next) != 0) {
        report::sectorListedAlready(walk.extent, next);
        return 0;
    }
    walk.lba = next;
    walk.offset = 0;
    if (readOnce(listing, walk) == 1) return 1;
    report::unreadableSector(walk.extent, next);
    reportFailedCommand();
    listing.failed = true;
    return -1;
}

int walkLevel(Listing& listing, const std::uint8_t* record, const char* path, int depth) {
    const std::uint32_t extent = record_fields::extent(record);
    WalkState walk{extent, extent, 0, 0, record_fields::dataLength(record), {}};
    if (extent >= listing.end) {
        report::liesPastVolumeEnd(extent, listing.end);
        return 1;
    }
    if (readOnce(listing, walk) != 1) {
        report::unreadableDirectory(extent);
        reportFailedCommand();
        listing.failed = true;
        return -1;
    }
    while (walk.passed < walk.dataLength) {
        if (!record_fields::fitsAt(walk.sector, SECTOR_BYTES, walk.offset)) {
            const int next = nextSector(listing, walk);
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

int walkListing(DeviceSpec device, const std::uint8_t* record, const char* path, int joliet, std::uint64_t end,
                bool& failed) {
    Listing listing{device, joliet, end, {}};
    const int result = walkLevel(listing, record, path, 0);
    failed = listing.failed;
    return result;
}

}  // namespace

int walkDirectory(DeviceSpec device, const std::uint8_t* record, const char* path, int joliet) {
    bool failed = false;
    return walkListing(device, record, path, joliet, NO_VOLUME_END, failed);
}

int listDirectory(DeviceSpec device, int startLBA, int joliet) {
    std::uint8_t descriptor[2 * SECTOR_BYTES];
    if (readSector(device, descriptor, lbaAfter(startLBA, PRIMARY_DESCRIPTOR + (joliet != 0 ? 1u : 0u))) != 1) {
        return -1;
    }
    report::listingHeading();
    bool failed = false;
    walkListing(device, descriptor + record_fields::ROOT_RECORD_OFFSET, ROOT_PATH, joliet, volumeEnd(descriptor),
                failed);
    // A directory that could not be read has been named: the listing is not whole.
    return failed ? -1 : 1;
}
