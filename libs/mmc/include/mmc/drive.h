// A drive as whoever sends it commands sees it: one CDB in, data, SCSI
// status and fixed-format sense out. The virtual drive is one; the
// pass-through road and the ASPI manager run commands on it through this
// interface alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mmc/sense.h"

namespace mmc {

enum class Direction { none, in, out };

// One command as a transport hands it to the drive.
struct Request {
    const std::uint8_t* cdb = nullptr;
    std::size_t cdbLength = 0;
    std::uint8_t* data = nullptr;  // receive (in) or send (out) area
    std::uint32_t dataLength = 0;
    Direction direction = Direction::none;
    const char* origin = "";  // the drive's address ("1.0") or path, for the trace
    // The sender's clock in milliseconds (real or virtual) as the command
    // is sent: the drive's audio play and power timers run on it.
    std::uint64_t clockMs = 0;
};

// What the drive answers. Sense is fixed format (response code 70h to F1h):
// 18 bytes, or as long as a drive file gives it.
struct Reply {
    std::uint8_t status = 0;        // SCSI status: 00h GOOD, 02h CHECK CONDITION
    std::uint32_t transferred = 0;  // bytes written into (or taken from) the data area
    std::array<std::uint8_t, SENSE_MAX> sense{};  // senseLength bytes, zeros after them
    std::uint8_t senseLength = 0;                 // 0 with GOOD status
    // The host adapter ended the command: no SCSI status (status stays 00h,
    // and means nothing), no sense, no data. Each road reports it as its
    // host adapter error.
    bool hostError = false;
    std::uint32_t delayMs = 0;     // the answer is ready only after this many milliseconds
};

class Drive {
public:
    virtual ~Drive() = default;
    // Runs one command. The drive writes at most dataLength bytes into the
    // data area and never reads past cdbLength bytes of the CDB. Calls are
    // serialised by the drive itself, so a manager may call from any thread.
    virtual Reply execute(const Request& request) = 0;
    // The largest data length one command may move on the road to this
    // drive; 0 when no bound applies (a drive in the process).
    virtual std::uint32_t transferLimit() const { return 0; }
};

}  // namespace mmc
