// The host's SCSI generic devices on the bus, numbered as an ASPI manager
// numbers them: host adapters in ascending host order from 0, skipping the
// numbers that virtual drives took; target = SCSI id; LUN 0 only.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "bus.h"
#include "sg_io.h"

namespace wnaspi32 {
namespace {

// The pass-through record's 90,000 s (platform/common/pass_through.cpp), in
// SG_IO's milliseconds: no limit in practice (the manager's callers wait
// 900 ms for a request and abort it after that).
constexpr std::uint32_t TIMEOUT_MS = 90000u * 1000u;
constexpr int DID_NO_CONNECT = 0x01;
constexpr int DID_TIME_OUT = 0x03;

class HostDevice final : public Device {
public:
    HostDevice(std::string path, int type) : path_(std::move(path)), type_(type) {}

    int deviceType() override { return type_; }

    Ending execute(const Command& command) override {
        namespace sg = platform::sg;
        const sg::Direction direction = command.dataLength == 0 || command.data == nullptr ? sg::Direction::none
                                        : command.dataIn                                    ? sg::Direction::in
                                                                                            : sg::Direction::out;
        Ending ending;
        // A descriptor of its own for every command: sg hands a short answer
        // back with its descriptor's reserve buffer behind it, for the whole
        // transfer length when the host reports no residue (libata's ATAPI
        // never does), so the bytes of an earlier command would show past
        // the answer. A new descriptor's buffer comes zeroed from the kernel.
        const int fd = sg::openDevice(path_.c_str());
        if (fd < 0) {
            ending.status = SS_ERR;
            ending.hostStatus = HASTAT_SEL_TO;
            return ending;
        }
        sg::Outcome outcome = sg::execute(fd, command.cdb, command.cdbLength, command.data, command.dataLength,
                                          direction, ending.sense, sizeof ending.sense, TIMEOUT_MS);
        close(fd);
        ending.targetStatus = outcome.scsiStatus;
        ending.hostStatus = hostStatus(outcome);
        ending.status = outcome.delivered && outcome.scsiStatus == 0 ? SS_COMP : SS_ERR;
        ending.transferred = outcome.transferred;
        return ending;
    }

private:
    static BYTE hostStatus(const platform::sg::Outcome& outcome) {
        if (outcome.error != 0) return HASTAT_SEL_TO;
        if (outcome.hostStatus == DID_TIME_OUT) return HASTAT_TIMEOUT;
        if (outcome.hostStatus == DID_NO_CONNECT) return HASTAT_SEL_TO;
        return outcome.hostStatus == 0 ? HASTAT_OK : outcome.hostStatus;
    }

    std::string path_;
    int type_;
};

struct Found {
    std::string path;
    platform::sg::ScsiId id;
};

std::vector<Found> scanNodes() {
    std::vector<Found> found;
    DIR* dev = opendir("/dev");
    if (dev == nullptr) return found;
    while (dirent* entry = readdir(dev)) {
        if (std::strncmp(entry->d_name, "sg", 2) != 0 || entry->d_name[2] < '0' || entry->d_name[2] > '9') continue;
        std::string path = std::string("/dev/") + entry->d_name;
        int fd = platform::sg::openDevice(path.c_str());
        if (fd < 0) {
            // A device the user may not open is not on the bus; say why.
            if (errno == EACCES || errno == EPERM) {
                std::fprintf(stderr, "-ERR: %s: %s\n", path.c_str(), std::strerror(errno));
            }
            continue;
        }
        platform::sg::ScsiId id;
        const bool known = platform::sg::scsiId(fd, id);
        close(fd);
        if (!known || id.lun != 0) continue;
        found.push_back({path, id});
    }
    closedir(dev);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.id.host, a.id.channel, a.id.target) < std::tie(b.id.host, b.id.channel, b.id.target);
    });
    return found;
}

}  // namespace

bool completesEveryRequestLater() { return false; }

void addHostDevices(Bus& bus) {
    std::set<int> taken;
    for (const auto& entry : bus.devices) taken.insert(entry.first.first);
    int adapter = -1;
    int lastHost = -1;
    for (Found& node : scanNodes()) {
        if (node.id.host != lastHost) {
            do ++adapter;
            while (taken.count(adapter) != 0);
            lastHost = node.id.host;
        }
        auto& slot = bus.devices[{adapter, node.id.target}];
        if (slot) continue;  // a second channel with the same id: the first one keeps the address
        slot = std::make_unique<HostDevice>(node.path, node.id.type);
    }
}

}  // namespace wnaspi32
