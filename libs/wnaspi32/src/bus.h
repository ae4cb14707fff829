// The manager's bus: devices by adapter and target, LUN 0.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/aspi.h"

namespace wnaspi32 {

// One command as the manager hands it to a device.
struct Command {
    const std::uint8_t* cdb;
    std::size_t cdbLength;
    std::uint8_t* data;
    std::uint32_t dataLength;
    bool dataIn;
};

// The host status of a command the host adapter failed (Linux's DID_ERROR,
// which the host devices hand on as SRB_HaStat).
constexpr BYTE HOST_STATUS_ERROR = 0x07;

// How a device ended a command.
struct Ending {
    BYTE status = SS_COMP;  // SS_COMP, or SS_ERR when the target or the host failed it
    BYTE hostStatus = HASTAT_OK;
    BYTE targetStatus = 0;
    std::uint8_t sense[SENSE_LEN + 2] = {};
    std::uint32_t delayMs = 0;  // the answer is ready only after this long
    std::uint32_t transferred = 0;  // data bytes the device moved
};

class Device {
public:
    virtual ~Device() = default;
    virtual int deviceType() = 0;
    virtual Ending execute(const Command& command) = 0;
};

struct Bus {
    std::map<std::pair<int, int>, std::unique_ptr<Device>> devices;
    // Adapters that another manager serves (the system's own, on Windows):
    // our adapter number -> its adapter number, and its entry point.
    std::map<int, BYTE> hostAdapters;
    SendASPI32CommandFn hostSend = nullptr;
    int adapterCount = 1;
    Device* find(int adapter, int target) const;
};

// The bus of this process, built on first use.
Bus& bus();

// Builders of the two kinds of devices (virtual_devices.cpp, and
// host_devices.cpp or host_windows.cpp).
void addVirtualDrives(Bus& bus, const char* entries);
void addHostDevices(Bus& bus);
#ifdef _WIN32
// The machine's CD-ROM drive letters, served by SCSI pass-through.
void addDriveLetters(Bus& bus);
#endif

// Whether every request ends later, on a thread other than the caller's, as
// a Windows manager ends them (the caller then really waits on its event),
// rather than inside SendASPI32Command when the answer is ready at once.
bool completesEveryRequestLater();

}  // namespace wnaspi32
