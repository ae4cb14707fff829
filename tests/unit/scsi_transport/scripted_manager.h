// A scripted ASPI manager served from inside the test process under the name
// "WNASPI32.DLL": devices answer INQUIRY and commands as a test sets them up,
// at once, late (on the clock) or never; every request block is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/aspi.h"

namespace scripted {

enum class Timing { now, late, never };

struct Device {
    std::vector<std::uint8_t> inquiry;  // the INQUIRY answer
    BYTE status = SS_COMP;  // final status of every command
    std::vector<std::uint8_t> sense;  // written to SenseArea
    std::vector<std::uint8_t> answer;  // data for commands other than INQUIRY
    Timing timing = Timing::now;
    DWORD delayMs = 0;
    BYTE targetStatus = 0;     // SRB_TargStat at completion
    bool countsMoved = false;  // writes the bytes it moved into SRB_BufLen, as the kit's manager does
    bool abortable = true;     // false: an abort fails and the request ends only when its time comes
};

struct Manager {
    int adapters = 1;
    std::uint32_t maxTransfer = 0;  // the largest transfer the host adapter inquiry tells
    std::map<std::pair<int, int>, Device> devices;
    std::vector<SRB_ExecSCSICmd> requests;            // copies, as sent
    std::vector<std::vector<std::uint8_t>> dataSent;  // the data area of each request, as sent
    int aborts = 0;
    int loads = 0;
};

// Installs the manager (fresh) behind the loader and forgets the kit's bound
// entry points, so the next ASPI use loads it.
Manager& install();
// Makes "WNASPI32.DLL" unloadable, or loadable without one entry point.
void installMissing();
void installWithout(const char* entryPoint);

// An inquiry answer: type, additional length, and text from byte 8 on.
std::vector<std::uint8_t> inquiryData(int type, int additionalLength, const char* text);

}  // namespace scripted
