// One command that drivetwin sends, and what the drive answered: status,
// sense and the answer cut to the length its own length field gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "scsi_transport/scsi_transport.h"

namespace drivetwin {

// The area every query answers into; its size bounds every answer.
constexpr std::size_t ANSWER_AREA = 65536;
// The allocation length of the queries with a 16-bit field.
constexpr unsigned LONG_ALLOCATION = 0xFFFE;

struct Exchange {
    std::vector<std::uint8_t> cdb;  // the command's own bytes (6, 10 or 12)
    int allocationAt = -1;          // first CDB byte of the allocation length; -1: none
    int allocationBytes = 0;        // 1 or 2
    // How the drive file replays the exchange: its answer or refusal by its
    // CDB; a position (the answer depends on the head, so only a refusal is
    // replayed); a probe of a read command (only a refusal of the command as
    // one the drive does not have is replayed, for every such command).
    enum class Replay { answer, position, probe } replay = Replay::answer;
    std::uint32_t transfer = 0;     // the data length of a command without an allocation length
    int status = 0;                 // scsiExec's status: 1 is success
    std::uint8_t scsiStatus = 0;    // the drive's SCSI status; 0 also when none came back
    std::vector<std::uint8_t> data;   // the answer, as long as its own length field says
    std::vector<std::uint8_t> sense;  // the fixed-format sense as the drive gave it (senseOf), when it gave any

    bool good() const { return status == 1; }
    // The host adapter ended the command: the road's failure (the
    // pass-through call failed, or the ASPI request ended SS_ERR) with no
    // SCSI status and no sense.
    bool hostError() const { return (status == -2 || status == 4) && scsiStatus == 0 && sense.empty(); }
    bool hasSense() const { return sense.size() >= 14; }
    std::uint8_t senseKey() const { return hasSense() ? static_cast<std::uint8_t>(sense[2] & 0x0F) : 0; }
    std::uint8_t asc() const { return hasSense() ? sense[12] : 0; }
    std::uint8_t ascq() const { return hasSense() ? sense[13] : 0; }
};

// A command whose allocation length sits at byte `at` (`bytes` wide) and is
// set to the largest the command takes.
Exchange query(std::initializer_list<std::uint8_t> cdb, int at, int bytes);

// A read command of `transfer` bytes, sent to learn whether the drive has it.
Exchange probe(std::initializer_list<std::uint8_t> cdb, std::uint32_t transfer);

// INVALID COMMAND OPERATION CODE: the drive has no such command.
bool refusesCommand(const std::vector<std::uint8_t>& sense);

// The bytes of an answer that its own length field covers, at most received.
std::size_t answerLength(const std::vector<std::uint8_t>& cdb, const std::uint8_t* data, std::size_t received);

// The fixed-format sense a command brought back, every byte the road moved
// (the pass-through road all the drive gave, the ASPI road its first 14),
// or nothing when it brought no fixed-format sense.
std::vector<std::uint8_t> senseOf(const CommandResult& result);

// Whether a twin's sense (length bytes at twin) is the drive's: the same
// bytes and the same length; where the road moved fewer bytes than the
// drive's sense says it holds (its additional sense length), the same bytes
// as far as the road moved them.
bool sameSense(const std::vector<std::uint8_t>& drive, const std::uint8_t* twin, std::size_t length);

// The value of a drive file line that gives the drive's sense: "KEY ASC
// ASCQ" where the virtual drive makes that very sense from them (with info
// as its information field where infoValid), else the whole sense in hex.
std::string senseValue(const std::vector<std::uint8_t>& sense, bool infoValid, std::uint32_t info);

// The data length the command asks for: its allocation length, or its transfer.
std::size_t allocationOf(const Exchange& e);

// Sends the command (12 bytes, zero past its own length, as every builder of
// the kit does) and records the answer.
void send(DeviceSpec device, Exchange& e);

// The bytes in upper-case hex, separated by blanks when spaced.
std::string hexText(const std::uint8_t* bytes, std::size_t count, bool spaced);

// "KEY/ASC/ASCQ" in hex, or "status N" when the drive gave no sense.
std::string failureText(const Exchange& e);

}  // namespace drivetwin
