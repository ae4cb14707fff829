// What the parts of the transport share among themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/aspi.h"
#include "platform/pass_through.h"
#include "scsi_transport/scsi_transport.h"

namespace transport {

// How long the ASPI road waits for a request to complete.
constexpr DWORD ASPI_WAIT_MS = 900;

// The manager's entry points, bound by aspiLoad.
struct Manager {
    SendASPI32CommandFn send = nullptr;
    GetASPI32SupportInfoFn supportInfo = nullptr;
};
Manager& manager();

struct Address {
    int adapter = 0;
    int target = 0;
};

// Bus search of a vendor text: finds the first device whose inquiry text
// contains text and writes "%d.%d" into out when it fits in outSize bytes.
enum class SearchResult { notFound, written, foundNotWritten };
SearchResult searchBus(const char* text, char* out, std::size_t outSize, Address& found);

// The road a device text takes, by its first two characters (the forms of
// cdkit(7), "Device texts"): a path, an ASPI address, or none (a vendor text,
// or a text too short to mean anything).
enum class Form { none, passThrough, aspi };
Form formOf(const char* device);

// The standard conversion of a decimal number at the start of a text.
int leadingNumber(const char* text);

// The adapter and target of an ASPI address text ("1.0").
Address addressOf(const char* device);

// The two roads with what the command did: aspiExec and sptiExec, which
// also fill result when one is given (its status left to the caller). The
// command is timed (result's microseconds) only when timed holds: reading the
// clock costs each command, and scsiExec's caller never sees the time.
int aspiRun(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
            std::uint32_t dataLength, int directionFlag, CommandResult* result, bool timed);
int sptiRun(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
            std::uint32_t dataLength, std::uint8_t direction, CommandResult* result, bool timed);

// What a pass-through request did, as the platform handed it back (all but
// the status, which is the caller's).
void fillPassThroughResult(CommandResult& result, const platform::PassThroughOutcome& outcome,
                           const platform::PassThroughReply& reply);

// One line for the command in the trace that CDKIT_TRACE names, if set: the
// drive's status and sense when a drive ended it (answered), else the
// transport's status. direction is "in" or "out".
void traceCommand(const char* drive, const std::uint8_t* cdb, int cdbLength, std::uint32_t dataLength,
                  const char* direction, bool answered, const CommandResult& result);

// Keeps the last command of scsiExec for reportFailedCommand when it failed,
// and forgets the one kept when it succeeded.
void noteCommand(const std::uint8_t* cdb, int cdbLength, const CommandResult& result);

}  // namespace transport
