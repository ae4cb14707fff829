// The one door for every command: the device text picks the road, by the
// forms of cdkit(7), "Device texts" (see DeviceSpec in scsi_transport.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/aspi.h"
#include "platform/scsi_pass_through.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr int STATUS_LISTED = 255;
constexpr int STATUS_NOT_SENT = 0;
constexpr int STATUS_BAD_DIRECTION = -1;
constexpr DWORD READY_PAUSE_MS = 600;
constexpr int READY_TRIES = 4;

int aspiDirection(int direction) {
    if (direction == DIR_IN) return SRB_DIR_IN;
    if (direction == DIR_OUT) return SRB_DIR_OUT;
    return -1;
}

int passThroughDirection(int direction) {
    if (direction == DIR_IN) return SCSI_IOCTL_DATA_IN;
    if (direction == DIR_OUT) return SCSI_IOCTL_DATA_OUT;
    return -1;
}

}  // namespace

namespace transport {

Form formOf(const char* device) {
    if (device[0] == '\\') return Form::passThrough;
#ifndef _WIN32
    if (device[0] == '/') return Form::passThrough;
#endif
    if (device[0] != '\0' && device[1] == '.') return Form::aspi;
    return Form::none;
}

int leadingNumber(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

Address addressOf(const char* device) { return {leadingNumber(device), leadingNumber(device + 2)}; }

}  // namespace transport

namespace {

// The dispatch of scsiExec: result receives what the command did (its time
// when timed), and sent whether a road carried it.
int dispatch(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction, bool timed, CommandResult& result, bool& sent) {
    if (device[0] == '?') {
        scanBus(nullptr, nullptr);
        return STATUS_LISTED;
    }
    using transport::Form;
    Form form = transport::formOf(device);
    transport::Address address;
    bool foundUnwritten = false;
    if (form == Form::none && std::strlen(device) > 2) {
        // The text is its own storage: the address is written only where it
        // fits. A three-letter text found on adapter 10 to 15 keeps its
        // letters, and this command goes to the device found.
        const std::size_t storage = std::strlen(device) + 1;
        foundUnwritten = transport::searchBus(device, device, storage, address) ==
                         transport::SearchResult::foundNotWritten;
        form = Form::aspi;
    }
    if (form == Form::passThrough) {
        const int mapped = passThroughDirection(direction);
        if (mapped < 0) return STATUS_BAD_DIRECTION;
        sent = true;
        return transport::sptiRun(device, cdb, cdbLength, sense, data, dataLength, static_cast<std::uint8_t>(mapped),
                                  &result, timed);
    }
    if (form == Form::aspi) {
        const int flag = aspiDirection(direction);
        if (flag < 0) return STATUS_BAD_DIRECTION;
        if (!foundUnwritten) address = transport::addressOf(device);
        sent = true;
        return transport::aspiRun(address.adapter, address.target, cdb, cdbLength, sense, data, dataLength, flag,
                                  &result, timed);
    }
    return STATUS_NOT_SENT;
}

// dispatch, keeping a command that a road carried and that failed for
// reportFailedCommand.
int send(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
         std::uint32_t dataLength, int direction, bool timed, CommandResult& result) {
    result = CommandResult{};
    bool sent = false;
    result.status = dispatch(device, cdb, cdbLength, sense, data, dataLength, direction, timed, result, sent);
    if (sent) transport::noteCommand(cdb, cdbLength, result);
    return result.status;
}

}  // namespace

int scsiExec(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction) {
    CommandResult result;  // kept for reportFailedCommand; no one sees its time
    return send(device, cdb, cdbLength, sense, data, dataLength, direction, false, result);
}

int scsiExecResult(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, void* data, std::uint32_t dataLength,
                   int direction, CommandResult* result) {
    CommandResult own;
    return send(device, cdb, cdbLength, nullptr, data, dataLength, direction, result != nullptr,
                result != nullptr ? *result : own);
}

int scsiSend(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction) {
    return scsiExec(device, cdb, cdbLength, sense, data, dataLength, direction);
}

int testUnitReady(DeviceSpec device) {
    Cdb cdb = {};  // TEST UNIT READY: operation code 00h
    return scsiExec(device, cdb, CDB_SIZE, nullptr, nullptr, 0, DIR_IN);
}

int waitUnitReady(DeviceSpec device) {
    for (int attempt = 0; attempt < READY_TRIES; ++attempt) {
        const int status = testUnitReady(device);
        if (status == 1 || status == STATUS_LISTED) return status;
        Sleep(READY_PAUSE_MS);
        if (attempt > 0) {
            std::fputs("\a", stdout);
            std::fflush(stdout);
        }
    }
    return -2;
}
