// Ending a request: status, sense and the caller's event, at once or late.
#pragma once

#include <vector>

#include "bus.h"
#include "platform/aspi.h"
#include "platform/services.h"

namespace wnaspi32 {

// The process's events and clock, lent by the loader that loaded us.
void bindServices(const PlatformServices* services);

// The milliseconds of the loader's clock (real or virtual), else our own.
std::uint64_t clockNow();

// Ends the request now: sense, statuses, the bytes moved in SRB_BufLen, then
// SRB_Status, then the event.
void complete(SRB_ExecSCSICmd& srb, const Ending& ending);

// Ends the request ending.delayMs from now. The answer is in data (for a
// receive) and is copied to the caller's buffer only at completion.
void completeLater(SRB_ExecSCSICmd& srb, const Ending& ending, std::vector<std::uint8_t> data);

// SC_ABORT_SRB: a late request that has not ended yet ends as SS_ABORTED and
// is never touched again. Returns the abort request's own status.
BYTE abortRequest(void* target);

}  // namespace wnaspi32
