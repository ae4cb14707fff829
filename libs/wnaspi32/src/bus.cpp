#include "bus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace wnaspi32 {

Device* Bus::find(int adapter, int target) const {
    auto it = devices.find({adapter, target});
    return it == devices.end() ? nullptr : it->second.get();
}

Bus& bus() {
    static Bus* instance = [] {
        auto* built = new Bus;
        if (const char* drives = std::getenv("WNASPI32_DRIVES")) addVirtualDrives(*built, drives);
        const char* host = std::getenv("WNASPI32_HOST");
        if (host == nullptr || std::strcmp(host, "0") != 0) addHostDevices(*built);
        int highest = -1;
        for (const auto& entry : built->devices) highest = std::max(highest, entry.first.first);
        for (const auto& entry : built->hostAdapters) highest = std::max(highest, entry.first);
        // A manager always has at least its own adapter, devices or not.
        built->adapterCount = std::max(1, highest + 1);
        return built;
    }();
    return *instance;
}

}  // namespace wnaspi32
