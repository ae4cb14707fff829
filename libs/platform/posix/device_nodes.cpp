#include "device_nodes.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "sg_io.h"

namespace platform::detail {
namespace {

// A process names a drive or two; past this many block devices each command
// opens its node again, as any other node's does.
constexpr std::size_t MAX_KEPT_NODES = 16;

struct KeptNodes {
    std::mutex mutex;
    std::map<dev_t, int> byDevice;  // one descriptor per device, whatever name reached it
};

KeptNodes& keptNodes() {
    static KeptNodes* instance = new KeptNodes;  // lives until the process ends, as its descriptors do
    return *instance;
}

}  // namespace

NodeDescriptor openNode(const std::string& path, const struct stat& info) {
    if (!S_ISBLK(info.st_mode)) return {platform::sg::openDevice(path.c_str()), false};
    KeptNodes& kept = keptNodes();
    std::lock_guard lock(kept.mutex);
    if (auto it = kept.byDevice.find(info.st_rdev); it != kept.byDevice.end()) return {it->second, true};
    const int fd = platform::sg::openDevice(path.c_str());
    if (fd < 0 || kept.byDevice.size() >= MAX_KEPT_NODES) return {fd, false};
    kept.byDevice.emplace(info.st_rdev, fd);
    return {fd, true};
}

}  // namespace platform::detail
