// One SCSI command to a Linux device node through the SG_IO ioctl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::sg {

enum class Direction { none, in, out };

struct Outcome {
    bool delivered = false;  // the ioctl ran and neither host nor driver reported an error
    int error = 0;  // errno of a failed ioctl
    std::uint8_t scsiStatus = 0;
    std::uint8_t hostStatus = 0;
    std::uint8_t driverStatus = 0;
    std::size_t senseLength = 0;
    std::uint32_t transferred = 0;  // dxfer_len - resid (resid is 0 on some ATAPI paths)
    std::uint32_t durationMs = 0;   // the kernel's time for the command
};

// Opens a device node read-write when allowed, else read-only (which is
// enough for every read command on Linux), never blocking on an empty tray.
int openDevice(const char* path);

// Clears the receive area first, so that a short answer never shows stale
// bytes of an earlier command past its end.
Outcome execute(int fd, const std::uint8_t* cdb, std::size_t cdbLength, void* data, std::uint32_t dataLength,
                Direction direction, std::uint8_t* sense, std::size_t senseCapacity, std::uint32_t timeoutMs);

struct ScsiId {
    int host = 0;
    int channel = 0;
    int target = 0;
    int lun = 0;
    int type = 0;
};

bool scsiId(int fd, ScsiId& id);

// What one SG_IO request of the node may carry: the kernel's largest
// transfer in bytes and the scatter-gather entries (each at least a page).
struct Limits {
    std::uint32_t maxBytes = 0;
    std::uint32_t maxPages = 0;
};
bool limits(int fd, Limits& limits);

// "SG_IO on /dev/sg0: Operation not permitted"-style text for a failed ioctl.
std::string describe(const char* path, const Outcome& outcome);

}  // namespace platform::sg
