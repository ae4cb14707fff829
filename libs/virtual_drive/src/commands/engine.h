// The command engine: one virtual drive with its settings, its disc, the
// head position, the sense kept for REQUEST SENSE and the fault counters.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "commands.h"
#include "virtual_drive/virtual_drive.h"

namespace virtual_drive {

class VirtualDrive final : public Drive {
public:
    VirtualDrive(DriveSettings settings, std::shared_ptr<const Disc> disc);
    Reply execute(const Request& request) override;

private:
    Sense run(const Cdb& cdb, DataArea& out);
    Sense requestSense(const Cdb& cdb, DataArea& out);
    Sense readiness() const;
    bool selects(const CommandSelector& which, std::uint8_t opcode) const;
    void applyFaults(std::uint8_t opcode, DataArea& out, Reply& reply) const;

    std::mutex mutex_;
    DriveSettings settings_;
    std::shared_ptr<const Disc> disc_;
    std::int32_t head_ = 0;
    Sense pending_;
    unsigned notReadyLeft_ = 0;
    unsigned commandCount_ = 0;
    std::map<std::uint8_t, unsigned> opcodeCounts_;
};

// Appends one line for the command to the file named by VDRIVE_TRACE, if set.
void traceCommand(const Request& request, const Reply& reply);

}  // namespace virtual_drive
