// The reach check: whether a device text leads to a drive at all, told once
// before a program's first command, so that a mistyped text ends the run with
// one line that says why instead of a run of failed commands. A drive is
// reached when it answers INQUIRY, which every drive answers with or without
// a disc: a path must also take the pass-through request (a file that opens
// may be no SCSI device), and an ASPI address must have a drive behind it
// that answers within the road's wait.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pass_through.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr std::size_t SHORTEST_VENDOR_TEXT = 3;
constexpr std::uint8_t INQUIRY_CDB[] = {0x12, 0x00, 0x00, 0x00, 36, 0x00};
constexpr std::uint32_t INQUIRY_LENGTH = 36;
constexpr int INQUIRY_CDB_LENGTH = static_cast<int>(sizeof INQUIRY_CDB);

#ifdef _WIN32
constexpr const char* PATH_HINT = "a device path begins with \\\\.\\";
constexpr const char* PASS_THROUGH_REQUEST = "IOCTL_SCSI_PASS_THROUGH_DIRECT";

std::string systemReason() {
    const DWORD error = GetLastError();
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "system error " + std::to_string(error) : reason;
}
#else
constexpr const char* PATH_HINT = "a path begins with / or \\\\.\\";
constexpr const char* PASS_THROUGH_REQUEST = "SG_IO";

std::string systemReason() { return std::strerror(errno); }
#endif

// A CD-ROM node that only the group cdrom may open.
bool isDriveNode(const char* path) {
    for (const char* prefix : {"/dev/sr", "/dev/sg", "\\\\.\\sr", "\\\\.\\sg"}) {
        if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

// INQUIRY on the open handle of path. A device that takes no pass-through
// request (/dev/null, a file of another kind) is named with the system's
// reason; a drive that ends the command, well or not, is reached.
int inquirePath(HANDLE handle, const char* path) {
    std::uint8_t answer[INQUIRY_LENGTH] = {};
    platform::PassThroughReply reply;
    const platform::PassThroughOutcome outcome = platform::passThroughDirect(
        handle, {INQUIRY_CDB, INQUIRY_CDB_LENGTH, answer, INQUIRY_LENGTH, SCSI_IOCTL_DATA_IN}, reply);
    const std::string reason = outcome.sent ? std::string() : systemReason();
    CloseHandle(handle);
    CommandResult result{};
    transport::fillPassThroughResult(result, outcome, reply);
    result.status = outcome.sent && outcome.scsiStatus == 0 ? 1 : -2;
    transport::traceCommand(path, INQUIRY_CDB, INQUIRY_CDB_LENGTH, INQUIRY_LENGTH, "in", outcome.sent, result);
    if (outcome.sent) return 1;
    std::fprintf(stderr, "-ERR: \"%s\" is no SCSI device: %s refused (%s)\n", path, PASS_THROUGH_REQUEST,
                 reason.c_str());
    return 0;
}

int openPath(const char* path) {
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return inquirePath(handle, path);
    // An image that cannot be served has been named, with its fault, already.
    if (GetLastError() == ERROR_BAD_FORMAT) return 0;
    const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
    std::string reason = systemReason();
    if (denied && isDriveNode(path)) reason += " (the drive belongs to the group cdrom: join it, then log in again)";
    std::fprintf(stderr, "-ERR: cannot open \"%s\": %s\n", path, reason.c_str());
    return 0;
}

// Why the manager ended a request without a drive's answer.
std::string aspiReason(int status) {
    if (status == SS_INVALID_HA) return "no such host adapter";
    if (status == SS_NO_DEVICE) return "no device at that target";
    char text[32];
    std::snprintf(text, sizeof text, "ASPI status %02Xh", static_cast<unsigned>(status) & 0xFFu);
    return text;
}

// INQUIRY through the manager to the drive at the address.
int inquireAddress(DeviceSpec device) {
    const transport::Address address = transport::addressOf(device);
    std::uint8_t answer[INQUIRY_LENGTH] = {};
    CommandResult result{};
    const int status = transport::aspiRun(address.adapter, address.target, INQUIRY_CDB, INQUIRY_CDB_LENGTH, nullptr,
                                          answer, INQUIRY_LENGTH, SRB_DIR_IN, &result, false);
    if (status == SS_COMP || result.scsiStatus != 0) return 1;
    if (status == SS_PENDING) {
        std::fprintf(stderr, "-ERR: the drive at %s did not answer within %lu ms\n", device,
                     static_cast<unsigned long>(transport::ASPI_WAIT_MS));
    } else {
        std::fprintf(stderr, "-ERR: no drive at %s: it answers no INQUIRY through the ASPI manager (%s)\n", device,
                     aspiReason(status).c_str());
    }
    return 0;
}

int searchVendor(DeviceSpec device) {
    transport::Address found;
    if (transport::searchBus(device, device, std::strlen(device) + 1, found) != transport::SearchResult::notFound)
        return 1;
    std::fprintf(stderr, "-ERR: no drive found for \"%s\": no inquiry text on the ASPI bus holds it (%s)\n", device,
                 PATH_HINT);
    return 0;
}

}  // namespace

int findDrive(DeviceSpec device) {
    if (device[0] == '?') return 255;
    const transport::Form form = transport::formOf(device);
    if (form == transport::Form::passThrough) return openPath(device);
    if (form == transport::Form::aspi) return inquireAddress(device);
    if (std::strlen(device) >= SHORTEST_VENDOR_TEXT) return searchVendor(device);
    std::fprintf(stderr,
                 "-ERR: no drive for \"%s\": a device text is ?, adapter.target, a path, or a vendor text of three "
                 "characters or more\n",
                 device);
    return 0;
}
