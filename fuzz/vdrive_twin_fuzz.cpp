// libFuzzer target: a drive's twin, from what the drive answered to what the
// twin serves. The input is a list of answers (the full TOC, the plain TOC,
// CD-TEXT, the media catalog number, ISRCs), each a kind byte, a 16-bit
// little-endian length and the bytes. drivetwin's layout turns them into the
// disc's sessions; a disc it takes (no contradiction, at most MAX_SECTORS)
// gets an image whose every sector carries its own LBA (bytes 16 to 19, big
// endian; data tracks' sectors with their sync and header), the CloneCD control
// file and the drive file drivetwin writes; the virtual drive opens them, and
// every sector it serves must carry the LBA it was asked for: a sector served
// at another LBA stops the process.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "drivetwin/layout.h"
#include "drivetwin/writers.h"
#include "mmc/byte_order.h"
#include "mmc/msf.h"

// The twin never talks to a drive here.
int scsiExec(DeviceSpec, const std::uint8_t*, int, std::uint8_t*, void*, std::uint32_t, int) { return -1; }
int scsiExecResult(DeviceSpec, const std::uint8_t*, int, void*, std::uint32_t, int, CommandResult*) { return -1; }
std::uint32_t maxTransfer(DeviceSpec) { return 0; }

namespace {

using drivetwin::Exchange;

constexpr std::int64_t MAX_SECTORS = 600;
constexpr std::size_t SECTOR = 2352;
constexpr std::size_t SUB = 96;

Exchange answerOf(std::vector<std::uint8_t> cdb, std::vector<std::uint8_t> data) {
    Exchange e;
    e.cdb = std::move(cdb);
    e.status = 1;
    e.data = std::move(data);
    return e;
}

// The answers the input gives, as drivetwin's queries would have recorded them.
std::vector<Exchange> answersOf(const std::uint8_t* data, std::size_t size) {
    std::vector<Exchange> answers;
    std::size_t at = 0;
    while (at + 3 <= size && answers.size() < 16) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        std::vector<std::uint8_t> bytes(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        // The full TOC, the plain TOC, CD-TEXT and the MCN as the queries ask them.
        static const std::vector<std::uint8_t> CDBS[] = {{0x43, 0x02, 0x02, 0, 0, 0, 0x01, 0xFF, 0xFE, 0},
                                                         {0x43, 0x02, 0x00, 0, 0, 0, 0x01, 0xFF, 0xFE, 0},
                                                         {0x43, 0x00, 0x05, 0, 0, 0, 0, 0xFF, 0xFE, 0},
                                                         {0x42, 0x00, 0x40, 0x02, 0, 0, 0, 0xFF, 0xFE, 0}};
        if (kind % 5 < 4) {
            answers.push_back(answerOf(CDBS[kind % 5], bytes));
        } else if (!bytes.empty()) {
            // ISRC of the track the first byte names.
            const std::uint8_t track = bytes[0];
            bytes.erase(bytes.begin());
            answers.push_back(answerOf({0x42, 0x00, 0x40, 0x03, 0, 0, track, 0xFF, 0xFE, 0}, bytes));
        }
    }
    return answers;
}

// Whether lba lies in a data track: the last track entry at or before it.
bool dataAt(const drivetwin::DiscLayout& layout, std::int32_t lba) {
    using namespace drivetwin;
    std::int32_t start = INT32_MIN;
    bool data = false;
    for (const TocEntry& t : layout.entries) {
        if (t[POINT] < 1 || t[POINT] > 99) continue;
        const std::int32_t first = mmc::lbaOfMsf(t[PMIN], t[PSEC], t[PFRAME]);
        if (first <= lba && first >= start) {
            start = first;
            data = (t[ADR_CONTROL] & 0x04) != 0;
        }
    }
    return data;
}

// The image: each record marked with its LBA; a data track's sectors Mode 1.
void writeImage(const drivetwin::DiscLayout& layout, std::map<int, int>& modes) {
    const std::int64_t count = layout.sectorCount();
    std::vector<std::uint8_t> image(SECTOR * static_cast<std::size_t>(count), 0);
    for (std::int64_t n = 0; n < count; ++n) {
        const std::int32_t lba = layout.lbaOfRecord(n);
        std::uint8_t* sector = image.data() + SECTOR * static_cast<std::size_t>(n);
        if (dataAt(layout, lba)) {
            for (int i = 1; i <= 10; ++i)
                sector[i] = 0xFF;
            const mmc::Msf at = mmc::msfOfLba(lba);
            sector[12] = mmc::toBcd(at.minute);
            sector[13] = mmc::toBcd(at.second);
            sector[14] = mmc::toBcd(at.frame);
            sector[15] = 0x01;
        }
        mmc::putBe32(sector + 16, static_cast<std::uint32_t>(lba));
    }
    for (const drivetwin::TocEntry& t : layout.entries) {
        if (t[drivetwin::POINT] >= 1 && t[drivetwin::POINT] <= 99 && (t[drivetwin::ADR_CONTROL] & 0x04) != 0)
            modes[t[drivetwin::POINT]] = 1;
    }
    fuzz::writeFile("twin.img", image.data(), image.size());
    const std::vector<std::uint8_t> sub(SUB * static_cast<std::size_t>(count), 0);
    fuzz::writeFile("twin.sub", sub.data(), sub.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Exchange> answers = answersOf(data, size);
    const drivetwin::DiscLayout layout = drivetwin::layoutOf(answers);
    if (layout.sessions.empty() || !drivetwin::contradiction(layout).empty() || layout.sectorCount() > MAX_SECTORS)
        return 0;
    std::map<int, int> modes;
    writeImage(layout, modes);
    const std::string ccd = drivetwin::cloneCdText(layout, modes, {});
    fuzz::writeFile("twin.ccd", reinterpret_cast<const std::uint8_t*>(ccd.data()), ccd.size());
    drivetwin::CaptureState state;
    state.next = layout.sectorCount();
    const drivetwin::TwinSummary summary{"fuzz", "twin.ccd", state.next, state.next, {}};
    const std::string text = drivetwin::driveFileText(summary, answers, state);
    const std::string path =
        fuzz::writeFile("twin.drive", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::string error;
    const std::shared_ptr<virtual_drive::Drive> twin = virtual_drive::openDrive(path, error);
    if (twin == nullptr) return 0;
    for (std::int64_t n = 0; n < layout.sectorCount(); ++n) {
        const std::int32_t lba = layout.lbaOfRecord(n);
        std::uint8_t cdb[12] = {0xBE, 0x00, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x00, 0x00};
        mmc::putBe32(cdb + 2, static_cast<std::uint32_t>(lba));
        std::array<std::uint8_t, SECTOR> sector{};
        virtual_drive::Request request;
        request.cdb = cdb;
        request.cdbLength = sizeof cdb;
        request.data = sector.data();
        request.dataLength = SECTOR;
        request.direction = virtual_drive::Direction::in;
        const virtual_drive::Reply reply = twin->execute(request);
        if (reply.status == virtual_drive::STATUS_GOOD && reply.transferred == SECTOR &&
            mmc::be32(sector.data() + 16) != static_cast<std::uint32_t>(lba)) {
            std::abort();  // a sector served at the wrong LBA
        }
    }
    return 0;
}
