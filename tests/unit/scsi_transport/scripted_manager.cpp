#include "scripted_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/test_seams.h"
#include "transport_internal.h"

namespace scripted {
namespace {

Manager* current = nullptr;

struct Late {
    SRB_ExecSCSICmd* srb;
    const Device* device;
    std::uint64_t timer;
};
std::vector<Late*> lateRequests;

void finish(SRB_ExecSCSICmd& srb, const Device& device, BYTE status) {
    const std::vector<std::uint8_t>& data = srb.CDBByte[0] == 0x12 ? device.inquiry : device.answer;
    std::size_t moved = 0;
    if (srb.SRB_BufPointer != nullptr && status == SS_COMP && !data.empty()) {
        moved = std::min<std::size_t>(srb.SRB_BufLen, data.size());
        std::memcpy(srb.SRB_BufPointer, data.data(), moved);
    }
    if (device.countsMoved) srb.SRB_BufLen = static_cast<DWORD>(moved);
    srb.SRB_TargStat = device.targetStatus;
    if (!device.sense.empty()) {
        std::memcpy(srb.SenseArea, device.sense.data(), std::min(device.sense.size(), sizeof srb.SenseArea));
    }
    srb.SRB_Status = status;
    SetEvent(srb.SRB_PostProc);
}

void fireLate(void* context) {
    auto* late = static_cast<Late*>(context);
    std::erase(lateRequests, late);
    finish(*late->srb, *late->device, late->device->status);
    delete late;
}

DWORD abortRequest(SRB_Abort& abort) {
    ++current->aborts;
    for (Late* late : lateRequests) {
        if (late->srb != abort.SRB_ToAbort) continue;
        if (!late->device->abortable) return abort.SRB_Status = SS_ABORT_FAIL;
        if (!platform::cancelTimer(late->timer)) return abort.SRB_Status = SS_ABORT_FAIL;
        std::erase(lateRequests, late);
        late->srb->SRB_Status = SS_ABORTED;
        SetEvent(late->srb->SRB_PostProc);
        delete late;
        return abort.SRB_Status = SS_COMP;
    }
    return abort.SRB_Status = SS_ABORT_FAIL;
}

DWORD execute(SRB_ExecSCSICmd& srb) {
    current->requests.push_back(srb);
    const std::uint8_t* area = srb.SRB_BufPointer;
    current->dataSent.emplace_back(area, area == nullptr ? area : area + srb.SRB_BufLen);
    auto it = current->devices.find({srb.SRB_HaId, srb.SRB_Target});
    if (srb.SRB_HaId >= current->adapters) return srb.SRB_Status = SS_INVALID_HA;
    if (it == current->devices.end()) return srb.SRB_Status = SS_NO_DEVICE;
    const Device& device = it->second;
    if (device.timing == Timing::now) {
        finish(srb, device, device.status);
        return srb.SRB_Status;
    }
    constexpr DWORD A_DAY_MS = 24u * 3600u * 1000u;  // "never", as far as any test waits
    auto* late = new Late{&srb, &device, 0};
    lateRequests.push_back(late);
    late->timer = platform::startTimer(device.timing == Timing::late ? device.delayMs : A_DAY_MS, fireLate, late);
    return SS_PENDING;
}

DWORD send(void* request) {
    auto* header = static_cast<SRB_Header*>(request);
    if (header->SRB_Cmd == SC_EXEC_SCSI_CMD) return execute(*static_cast<SRB_ExecSCSICmd*>(request));
    if (header->SRB_Cmd == SC_ABORT_SRB) return abortRequest(*static_cast<SRB_Abort*>(request));
    if (header->SRB_Cmd == SC_HA_INQUIRY && header->SRB_HaId < current->adapters) {
        auto& inquiry = *static_cast<SRB_HAInquiry*>(request);
        for (int i = 0; i < 4; ++i)
            inquiry.HA_Unique[4 + i] = static_cast<BYTE>(current->maxTransfer >> (8 * i));
        return inquiry.SRB_Status = SS_COMP;
    }
    return header->SRB_Status = SS_INVALID_CMD;
}

DWORD supportInfo() { return static_cast<DWORD>(SS_COMP) << 8 | static_cast<DWORD>(current->adapters); }

FARPROC asProc(DWORD (*fn)(void*)) { return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(fn)); }
FARPROC asProc(DWORD (*fn)()) { return reinterpret_cast<FARPROC>(fn); }

void registerExports(bool withSend, bool withInfo) {
    std::vector<platform::ModuleExport> exports;
    if (withSend) exports.push_back({"SendASPI32Command", asProc(send)});
    if (withInfo) exports.push_back({"GetASPI32SupportInfo", asProc(supportInfo)});
    exports.push_back({"Unused", asProc(supportInfo)});
    platform::registerModule("WNASPI32.DLL", exports.data(), exports.size());
}

// The transport forgets the manager it bound, so that its next ASPI use
// loads the one registered now.
void forgetBoundManager() { transport::manager() = transport::Manager{}; }

}  // namespace

Manager& install() {
    static std::unique_ptr<Manager> manager;
    manager = std::make_unique<Manager>();
    current = manager.get();
    lateRequests.clear();
    registerExports(true, true);
    forgetBoundManager();
    return *manager;
}

void installMissing() {
    platform::registerModule("WNASPI32.DLL", nullptr, 0);
    forgetBoundManager();
}

void installWithout(const char* entryPoint) {
    install();
    registerExports(std::strcmp(entryPoint, "SendASPI32Command") != 0,
                    std::strcmp(entryPoint, "GetASPI32SupportInfo") != 0);
}

std::vector<std::uint8_t> inquiryData(int type, int additionalLength, const char* text) {
    std::vector<std::uint8_t> data(8 + std::strlen(text));
    data[0] = static_cast<std::uint8_t>(type);
    data[4] = static_cast<std::uint8_t>(additionalLength);
    std::memcpy(data.data() + 8, text, std::strlen(text));
    return data;
}

}  // namespace scripted
