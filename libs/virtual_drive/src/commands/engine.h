// The command engine: one virtual drive with its settings, its disc, the
// head position, the sense kept for REQUEST SENSE and the fault counters.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "commands.h"
#include "virtual_drive/virtual_drive.h"

namespace virtual_drive {

class VirtualDrive final : public Drive {
public:
    VirtualDrive(DriveSettings settings, std::shared_ptr<const Disc> disc);
    Reply execute(const Request& request) override;
    // A person's hand at the drive (loadDisc, pressEject): false when the
    // tray is locked, which posts an eject request for the host instead.
    bool pressEject();
    bool insert(DriveSettings settings, std::shared_ptr<const Disc> disc);

private:
    Sense run(const Cdb& cdb, const Request& request, DataArea& out, std::uint32_t& taken);
    Sense requestSense(const Cdb& cdb, DataArea& out);
    Sense readiness() const;
    DriveContext context(std::uint64_t nowMs);
    bool openByHand();
    // The fault of a kind given first of those that select this command:
    // its operation code counts the commands with that code, "*" every
    // command; a pattern must match its CDB.
    template <class Fault>
    const Fault* firstSelecting(const CommandFaults<Fault>& faults, const Cdb& cdb) const {
        return faults.first(cdb.bytes, cdb.length, opcodeCounts_[cdb[0]], commandCount_);
    }
    // visit(summary) for each group of faults of a kind that selects it.
    template <class Fault, class Summary, class Visit>
    void visitSelecting(const CommandFaults<Fault, Summary>& faults, const Cdb& cdb, Visit visit) const {
        faults.summaries(cdb.bytes, cdb.length, opcodeCounts_[cdb[0]], commandCount_, visit);
    }
    const AnswerFault* recordedAnswer(const Cdb& cdb) const;
    void applyFaults(const Cdb& cdb, DataArea& out, Reply& reply) const;
    std::uint32_t busyMs();

    std::mutex mutex_;
    DriveSettings settings_;
    std::shared_ptr<const Disc> disc_;
    DriveState state_;
    std::uint64_t carryMicros_ = 0;  // time owed below a millisecond
    Sense pending_;                  // the sense of the command before, what REQUEST SENSE answers
    unsigned notReadyLeft_ = 0;
    unsigned commandCount_ = 0;
    std::array<unsigned, 256> opcodeCounts_{};
};

// Appends one line for the command to the file named by VDRIVE_TRACE, if set.
void traceCommand(const Request& request, const Reply& reply);

}  // namespace virtual_drive
