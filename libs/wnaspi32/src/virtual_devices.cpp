// Virtual drives on the bus: WNASPI32_DRIVES="adapter.target=path;...".
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "bus.h"
#include "completion.h"
#include "virtual_drive/virtual_drive.h"

namespace wnaspi32 {
namespace {

// Addresses run from 0 to 255, the range of the one-byte adapter number in an SRB.
constexpr int ADAPTER_LIMIT = 256;
constexpr int TARGET_LIMIT = 256;
constexpr std::uint8_t INQUIRY = 0x12;

// Puts one drive on the bus. A command runs on the drive at once, and the drive's delay is handed
// back in the Ending rather than waited for here.
class VirtualDevice final : public Device {
public:
    VirtualDevice(std::shared_ptr<virtual_drive::Drive> drive, std::string label)
        : drive_(std::move(drive)), label_(std::move(label)) {}

    // Asks the drive itself with a 36-byte INQUIRY. The low five bits of byte 0 are the device
    // type, so 05h and 85h both give 5; a status other than GOOD gives 1Fh, the unknown type.
    int deviceType() override {
        std::uint8_t cdb[6] = {INQUIRY, 0, 0, 0, 36, 0};
        std::uint8_t answer[36] = {};
        virtual_drive::Request request{cdb, sizeof cdb, answer, sizeof answer, virtual_drive::Direction::in, label_.c_str()};
        virtual_drive::Reply reply = drive_->execute(request);
        return reply.status == virtual_drive::STATUS_GOOD ? answer[0] & 0x1F : 0x1F;
    }


    Ending execute(const Command& command) override {
        virtual_drive::Request request;
        request.cdb = command.cdb;
        request.cdbLength = command.cdbLength;
        request.data = command.data;
        // A null buffer counts as length 0 whatever dataLength says, which also makes the
        // direction none.
        request.dataLength = command.data != nullptr ? command.dataLength : 0;
        request.direction = request.dataLength == 0 ? virtual_drive::Direction::none
                            : command.dataIn        ? virtual_drive::Direction::in
                                                    : virtual_drive::Direction::out;
        request.origin = label_.c_str();
        request.clockMs = clockNow();
        virtual_drive::Reply reply = drive_->execute(request);
        Ending ending;
        // Set before the host error branch, so that a command failed there keeps its delay too.
        ending.delayMs = reply.delayMs;
        if (reply.hostError) {
            // As the host devices end a command their host adapter failed:
            // no target status, no sense, Linux's DID_ERROR as the host status.
            ending.status = SS_ERR;
            ending.hostStatus = HOST_STATUS_ERROR;
            return ending;
        }
        ending.targetStatus = reply.status;
        ending.status = reply.status == virtual_drive::STATUS_GOOD ? SS_COMP : SS_ERR;
        // Sense longer than the Ending's array is cut; shorter sense leaves zeros behind it.
        std::memcpy(ending.sense, reply.sense.data(), std::min(sizeof ending.sense, std::size_t{reply.senseLength}));
        ending.transferred = reply.transferred;
        return ending;
    }

private:
    std::shared_ptr<virtual_drive::Drive> drive_;
    std::string label_;
};

// "1.0=/path": adapter, target and path, or false.
bool parseEntry(const std::string& entry, int& adapter, int& target, std::string& path) {
    // In "1.0=/path" the first strtol stops at the dot and the second at the equals sign;
    // "1=/path" fails the dot test. A number too big for a long comes back as that type's limit
    // and fails the range test.
    char* end = nullptr;
    long a = std::strtol(entry.c_str(), &end, 10);
    if (end == entry.c_str() || *end != '.') return false;
    const char* targetText = end + 1;
    long t = std::strtol(targetText, &end, 10);
    if (end == targetText || *end != '=' || a < 0 || a >= ADAPTER_LIMIT || t < 0 || t >= TARGET_LIMIT) return false;
    path = end + 1;
    adapter = static_cast<int>(a);
    target = static_cast<int>(t);
    return !path.empty();
}

}  // namespace

// Must run before addHostDevices, which numbers its adapters around those already on the bus. A
// bad entry is reported and skipped, and the rest still load.
void addVirtualDrives(Bus& bus, const char* list) {
    std::istringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        if (entry.empty()) continue;
        int adapter = 0;
        int target = 0;
        std::string path;
        if (!parseEntry(entry, adapter, target, path)) {
            std::fprintf(stderr, "-ERR: WNASPI32_DRIVES: entry \"%s\" is not adapter.target=path\n", entry.c_str());
            continue;
        }
        std::string error;
        std::shared_ptr<virtual_drive::Drive> drive = virtual_drive::openDrive(path, error);
        if (!drive) {
            std::fprintf(stderr, "-ERR: %s\n", error.c_str());
            continue;
        }
        const std::string label = std::to_string(adapter) + "." + std::to_string(target);
        // A repeated address replaces the earlier drive: the last entry wins.
        bus.devices[{adapter, target}] = std::make_unique<VirtualDevice>(std::move(drive), label);
    }
}

}  // namespace wnaspi32
