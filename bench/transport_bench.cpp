// The cost of one command on each road, and of a bus scan over an empty bus.
//
// Scripted ends stand behind both roads here (an in-process manager that
// completes at once, a drive that answers GOOD at once), so the figures are
// the transport's own: request block, event, dispatch, record, open/close.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/aspi.h"
#include "platform/test_seams.h"
#include "scsi_transport/scsi_transport.h"
#include "virtual_drive/virtual_drive.h"

namespace {

bool busHasDrive = true;

DWORD send(void* request) {
    auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
    if (srb->SRB_Cmd != SC_EXEC_SCSI_CMD) return srb->SRB_Status = SS_INVALID_CMD;
    if (!busHasDrive || srb->SRB_HaId != 1 || srb->SRB_Target != 0) return srb->SRB_Status = SS_NO_DEVICE;
    srb->SRB_Status = SS_COMP;
    SetEvent(srb->SRB_PostProc);
    return SS_COMP;
}

DWORD supportInfo() { return static_cast<DWORD>(SS_COMP) << 8 | 1u; }

void installManager() {
    static bool installed = false;
    if (installed) return;
    const platform::ModuleExport exports[] = {
        {"SendASPI32Command", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(send))},
        {"GetASPI32SupportInfo", reinterpret_cast<FARPROC>(supportInfo)},
    };
    platform::registerModule("WNASPI32.DLL", exports, 2);
    installed = true;
}

class ReadyDrive final : public virtual_drive::Drive {
public:
    virtual_drive::Reply execute(const virtual_drive::Request&) override { return {}; }
};

void BM_AspiCommand(benchmark::State& state) {
    installManager();
    busHasDrive = true;
    char device[] = "1.0";
    Cdb cdb = {};
    for (auto _ : state) benchmark::DoNotOptimize(scsiExec(device, cdb, CDB_SIZE, nullptr, nullptr, 0, DIR_IN));
}
BENCHMARK(BM_AspiCommand);

void BM_PassThroughCommand(benchmark::State& state) {
    platform::registerDevice("/bench/cd0", std::make_shared<ReadyDrive>());
    char device[] = "/bench/cd0";
    Cdb cdb = {};
    for (auto _ : state) benchmark::DoNotOptimize(scsiExec(device, cdb, CDB_SIZE, nullptr, nullptr, 0, DIR_IN));
}
BENCHMARK(BM_PassThroughCommand);

void BM_BusScanEmptyBus(benchmark::State& state) {
    installManager();
    busHasDrive = false;
    char line[SCAN_LINE_SIZE];
    for (auto _ : state) benchmark::DoNotOptimize(scanBus(line, nullptr));
}
BENCHMARK(BM_BusScanEmptyBus);

}  // namespace

BENCHMARK_MAIN();
