/*
 * Writes the outcome of a SCSI request into the caller's SRB and wakes the caller, at once or when
 * a timer runs out. Late requests wait in a map keyed by the SRB's address and guarded by one
 * mutex; the timer callback or an abort takes a request out, ends it and frees it. Events, timers
 * and clock come from the lent service table when one is bound, else from the platform layer.
 */
#include "completion.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/clock.h"

namespace wnaspi32 {
namespace {

const PlatformServices* lent = nullptr;

BOOL signal(HANDLE event) { return lent != nullptr ? lent->setEvent(event) : SetEvent(event); }

std::uint64_t startTimer(DWORD ms, void (*fn)(void*), void* context) {
    return lent != nullptr ? lent->startTimer(ms, fn, context) : platform::startTimer(ms, fn, context);
}

bool cancelTimer(std::uint64_t id) { return lent != nullptr ? lent->cancelTimer(id) : platform::cancelTimer(id); }

struct Pending {
    SRB_ExecSCSICmd* srb;
    Ending ending;
    std::vector<std::uint8_t> data;
    std::uint64_t timer = 0;
};

std::mutex pendingMutex;
std::map<void*, Pending*> pending;

void finish(SRB_ExecSCSICmd& srb, const Ending& ending, BYTE status) {
    std::memcpy(srb.SenseArea, ending.sense, std::min<std::size_t>(srb.SRB_SenseLen, sizeof srb.SenseArea));
    srb.SRB_HaStat = ending.hostStatus;
    srb.SRB_TargStat = ending.targetStatus;
    // The count of data bytes moved goes back in the length field, as the
    // pass-through record's DataTransferLength does: never more than asked.
    srb.SRB_BufLen = std::min<DWORD>(srb.SRB_BufLen, ending.transferred);
    // Read before the status store, since the block may be gone afterwards; the signal uses only
    // this local copy.
    HANDLE event = (srb.SRB_Flags & SRB_EVENT_NOTIFY) != 0 ? srb.SRB_PostProc : nullptr;
    // The status is written last: the caller may free the block once it reads
    // anything but SS_PENDING.
    std::atomic_ref<BYTE>(srb.SRB_Status).store(status, std::memory_order_release);
    if (event != nullptr) signal(event);
}

void fire(void* context) {
    auto* request = static_cast<Pending*>(context);
    {
        std::lock_guard lock(pendingMutex);
        pending.erase(request->srb);
    }
    SRB_ExecSCSICmd& srb = *request->srb;
    // The copy precedes finish, which overwrites SRB_BufLen with the moved count and gives the
    // buffer back to the caller.
    if (!request->data.empty() && srb.SRB_BufPointer != nullptr) {
        std::memcpy(srb.SRB_BufPointer, request->data.data(),
                    std::min<std::size_t>({srb.SRB_BufLen, request->data.size(), request->ending.transferred}));
    }
    finish(srb, request->ending, request->ending.status);
    delete request;
}

}  // namespace

void bindServices(const PlatformServices* services) {
    // Only the pointer is kept, so the table must outlive its use. Null or a table smaller than
    // this struct selects the platform layer.
    lent = services != nullptr && services->size >= sizeof(PlatformServices) ? services : nullptr;
}

std::uint64_t clockNow() { return lent != nullptr ? lent->nowMs() : platform::nowMs(); }

void complete(SRB_ExecSCSICmd& srb, const Ending& ending) { finish(srb, ending, ending.status); }

void completeLater(SRB_ExecSCSICmd& srb, const Ending& ending, std::vector<std::uint8_t> data) {
    auto* request = new Pending{&srb, ending, std::move(data)};
    // Held until the timer id is stored: with a delay of 0, fire may start on another thread at
    // once and would otherwise free request before that write.
    std::lock_guard lock(pendingMutex);
    pending[&srb] = request;
    request->timer = startTimer(ending.delayMs, fire, request);
}

BYTE abortRequest(void* target) {
    std::uint64_t timer = 0;
    {
        std::lock_guard lock(pendingMutex);
        auto it = pending.find(target);
        if (it == pending.end()) return SS_ABORT_FAIL;
        timer = it->second->timer;
    }
    // Called without the lock, because fire takes it too. After a successful cancel fire does not
    // run, so the entry is still in the map below.
    if (!cancelTimer(timer)) return SS_ABORT_FAIL;  // it completed meanwhile
    Pending* request = nullptr;
    {
        std::lock_guard lock(pendingMutex);
        auto it = pending.find(target);
        request = it->second;
        pending.erase(it);
    }
    // A fresh Ending has no bytes moved, so SRB_BufLen ends as 0.
    Ending aborted;
    finish(*request->srb, aborted, SS_ABORTED);
    delete request;
    return SS_COMP;
}

}  // namespace wnaspi32
