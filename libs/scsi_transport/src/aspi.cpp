// The ASPI road: one SRB_ExecSCSICmd and one completion event per command.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mmc/sense.h"
#include "platform/aspi.h"
#include "platform/clock.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr int STATUS_EVENT_FAILED = SS_ERR;
constexpr int STATUS_CDB_TOO_LONG = -1;
constexpr int LOADED_BEFORE = 1;
constexpr int LOADED_NOW = 3;
constexpr std::uint8_t SENSE_FILL = 0x55;

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SRB_ExecSCSICmd) == 80, "the published 32-bit layout of the request block");
#endif

// The manager writes the status from its own thread when it completes late.
BYTE statusOf(SRB_ExecSCSICmd& srb) { return std::atomic_ref<BYTE>(srb.SRB_Status).load(); }

void fillRequest(SRB_ExecSCSICmd& srb, int adapter, int target, const std::uint8_t* cdb, int cdbLength,
                 void* data, std::uint32_t dataLength, int directionFlag, HANDLE event) {
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Status = SS_PENDING;
    srb.SRB_HaId = static_cast<BYTE>(adapter);
    srb.SRB_Flags = static_cast<BYTE>(directionFlag | SRB_EVENT_NOTIFY);
    srb.SRB_Target = static_cast<BYTE>(target);
    srb.SRB_Lun = 0;
    srb.SRB_BufLen = dataLength;
    srb.SRB_BufPointer = static_cast<BYTE*>(data);
    srb.SRB_SenseLen = SENSE_LEN;
    srb.SRB_CDBLen = static_cast<BYTE>(cdbLength);
    srb.SRB_PostProc = event;
    std::memcpy(srb.CDBByte, cdb, static_cast<std::size_t>(cdbLength));
}

// How long the manager may take to give a request back once the road has
// stopped waiting for it: to signal a request whose final status is already
// in its block, or to end one that was aborted.
constexpr DWORD SIGNAL_WAIT_MS = 900;

// One request as the manager holds it: the block, and the data area that the
// manager reads and writes. The area is the road's own, never the caller's
// buffer: a manager that keeps a request past its abort (one that cannot
// abort a command a device is carrying out) may still write into it long
// after the caller's buffer is gone.
struct Request {
    SRB_ExecSCSICmd srb{};
    std::vector<std::uint8_t> area;
    Request* leftBefore = nullptr;  // in the list of requests left to the manager
};

// The requests the manager never gave back, kept for as long as the process
// lives: it may still write into them.
std::atomic<Request*> leftToManager{nullptr};

void leaveToManager(std::unique_ptr<Request> request) {
    Request* left = request.release();
    left->leftBefore = leftToManager.load();
    while (!leftToManager.compare_exchange_weak(left->leftBefore, left)) {}
}

// The request of this thread's last command, given back by the manager and
// kept for the next one, so that a command allocates nothing once the area
// has grown to the longest transfer.
thread_local std::unique_ptr<Request> spare;

// A zeroed block and an area holding the caller's bytes (sent out, or left
// as they are where a drive moves fewer than asked); null when memory runs out.
std::unique_ptr<Request> takeRequest(const void* data, std::uint32_t dataLength) {
    std::unique_ptr<Request> request = std::move(spare);
    if (!request) request.reset(new (std::nothrow) Request);
    if (!request) return nullptr;
    request->srb = SRB_ExecSCSICmd{};
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (bytes != nullptr) request->area.assign(bytes, bytes + dataLength);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return request;
}

// A request that the manager took (pending after the call) is its to end: it
// stores the final status, then signals the event, and the event is the last
// thing of the request it touches. So once the 900 ms wait has run out, a
// request still pending is aborted, and the manager has a bounded time to
// give it back (its signal). Returns whether the signal came; without it the
// request is left to the manager, its block, event and area never released.
bool retire(SRB_ExecSCSICmd& srb, HANDLE event) {
    if (statusOf(srb) == SS_PENDING) {
        SRB_Abort abort{};
        abort.SRB_Cmd = SC_ABORT_SRB;
        abort.SRB_HaId = srb.SRB_HaId;
        abort.SRB_ToAbort = &srb;
        transport::manager().send(&abort);
    }
    return WaitForSingleObject(event, SIGNAL_WAIT_MS) == WAIT_OBJECT_0;
}

// What the request did, once its status is final (or it timed out, status
// SS_PENDING): a request that a device ended (SS_COMP or SS_ERR) carries the
// target's status, its sense on CHECK CONDITION, and in SRB_BufLen the bytes
// moved as the manager counted them.
void fillResult(CommandResult& result, const SRB_ExecSCSICmd& srb, int status, std::uint32_t asked, bool timed,
                std::uint64_t startUs) {
    if (timed) {
        result.microseconds =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(platform::nowUs() - startUs, UINT32_MAX));
    }
    if (status != SS_COMP && status != SS_ERR) return;
    result.scsiStatus = srb.SRB_TargStat;
    const DWORD left = srb.SRB_BufLen;
    result.bytesMoved = std::min<std::uint32_t>(left, asked);
    if (result.scsiStatus == mmc::STATUS_CHECK_CONDITION) {
        result.senseLength = SENSE_LEN;
        std::memcpy(result.sense, srb.SenseArea, SENSE_LEN);
    }
}

}  // namespace

namespace transport {

Manager& manager() {
    static Manager slots;
    return slots;
}

}  // namespace transport

void aspiNotFound() {
    std::fputs("-ERR:ASPI32 library not found\a\n", stderr);
    // What the program printed so far is written out; the run has failed.
    std::fflush(nullptr);
    std::_Exit(EXIT_NO_DRIVE);
}

int aspiLoad() {
    transport::Manager& slots = transport::manager();
    if (slots.send != nullptr) return LOADED_BEFORE;
    HMODULE library = LoadLibraryA("WNASPI32.DLL");
    if (library == nullptr) aspiNotFound();
    FARPROC send = GetProcAddress(library, "SendASPI32Command");
    FARPROC info = GetProcAddress(library, "GetASPI32SupportInfo");
    // A manager without both entry points cannot serve the kit.
    if (send == nullptr || info == nullptr) aspiNotFound();
    slots.send = reinterpret_cast<SendASPI32CommandFn>(reinterpret_cast<void (*)()>(send));
    slots.supportInfo = reinterpret_cast<GetASPI32SupportInfoFn>(reinterpret_cast<void (*)()>(info));
    return LOADED_NOW;
}

namespace {
// One request: its block, the wait, and what it did into result.
int send(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
         std::uint32_t dataLength, int directionFlag, bool timed, CommandResult& result);
}  // namespace

int aspiExec(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int directionFlag) {
    return transport::aspiRun(adapter, target, cdb, cdbLength, sense, data, dataLength, directionFlag, nullptr, false);
}

int transport::aspiRun(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
                       std::uint32_t dataLength, int directionFlag, CommandResult* result, bool timed) {
    CommandResult own{};
    CommandResult& outcome = result != nullptr ? *result : own;
    const int status = send(adapter, target, cdb, cdbLength, sense, data, dataLength, directionFlag, timed, outcome);
    outcome.status = status;
    char drive[24];
    std::snprintf(drive, sizeof drive, "%d.%d", adapter, target);
    // A request that a target ended, well or with a status of its own; not
    // one that no device took or that is still pending.
    const bool answered = status == SS_COMP || (status == SS_ERR && outcome.scsiStatus != 0);
    transport::traceCommand(drive, cdb, cdbLength, dataLength, directionFlag == SRB_DIR_OUT ? "out" : "in", answered,
                            outcome);
    return status;
}

namespace {

// What a request that the manager gave back brought: the bytes it moved into
// the caller's buffer (the rest of the buffer as it was), its sense.
void takeAnswer(const Request& request, int status, std::uint8_t* sense, void* data, std::uint32_t dataLength,
                int directionFlag) {
    const SRB_ExecSCSICmd& srb = request.srb;
    if ((status == SS_COMP || status == SS_ERR) && data != nullptr && directionFlag != SRB_DIR_OUT) {
        const std::size_t moved = std::min<std::size_t>({srb.SRB_BufLen, dataLength, request.area.size()});
        std::memcpy(data, request.area.data(), moved);
    }
    if (sense != nullptr) std::memcpy(sense, srb.SenseArea, SENSE_LEN);
}

int send(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
         std::uint32_t dataLength, int directionFlag, bool timed, CommandResult& result) {
    aspiLoad();
    if (cdbLength > CDB_MAX || cdbLength < 0) {
        std::fputs("-ERR: invalid SRB_sz\n", stderr);
        return STATUS_CDB_TOO_LONG;
    }
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return STATUS_EVENT_FAILED;
    std::unique_ptr<Request> request = takeRequest(data, dataLength);
    if (!request) {
        CloseHandle(event);
        return STATUS_EVENT_FAILED;
    }
    SRB_ExecSCSICmd& srb = request->srb;
    if (sense != nullptr) std::memset(sense, SENSE_FILL, SENSE_BUFFER_SIZE);
    fillRequest(srb, adapter, target, cdb, cdbLength, data != nullptr ? request->area.data() : nullptr, dataLength,
                directionFlag, event);

    const std::uint64_t startUs = timed ? platform::nowUs() : 0;
    transport::manager().send(&srb);
    bool timedOut = false;
    bool released = true;
    if (statusOf(srb) == SS_PENDING) {
        if (WaitForSingleObject(event, transport::ASPI_WAIT_MS) == WAIT_OBJECT_0) {
            ResetEvent(event);
        } else {
            timedOut = statusOf(srb) == SS_PENDING;
            released = retire(srb, event);
        }
    }
    // A request that did not end within the wait gives 0 and brings nothing
    // back, whether the abort ended it or the manager still holds it.
    const int status = timedOut ? SS_PENDING : statusOf(srb);
    if (status == SS_PENDING) {
        if (sense != nullptr) std::memset(sense, 0, SENSE_LEN);
    } else {
        takeAnswer(*request, status, sense, data, dataLength, directionFlag);
    }
    fillResult(result, srb, status, dataLength, timed, startUs);
    if (!released) {
        // The manager never gave the request back: it may still write into
        // the block and the area and signal the event, so they stay allocated.
        leaveToManager(std::move(request));
        return status;
    }
    CloseHandle(event);
    spare = std::move(request);
    return status;
}

}  // namespace
