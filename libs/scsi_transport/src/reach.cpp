// The reach check: whether a device text leads to a drive at all, told once
// before a program's first command, so that a mistyped text ends the run with
// one line that says why instead of a run of failed commands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"
#include "transport_internal.h"

namespace {

constexpr std::size_t SHORTEST_VENDOR_TEXT = 3;

#ifdef _WIN32
constexpr const char* PATH_HINT = "a device path begins with \\\\.\\";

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

std::string systemReason() { return std::strerror(errno); }
#endif

// A CD-ROM node that only the group cdrom may open.
bool isDriveNode(const char* path) {
    for (const char* prefix : {"/dev/sr", "/dev/sg", "\\\\.\\sr", "\\\\.\\sg"}) {
        if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

int openPath(const char* path) {
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 1;
    }
    // An image that cannot be served has been named, with its fault, already.
    if (GetLastError() == ERROR_BAD_FORMAT) return 0;
    const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
    std::string reason = systemReason();
    if (denied && isDriveNode(path)) reason += " (the drive belongs to the group cdrom: join it, then log in again)";
    std::fprintf(stderr, "-ERR: cannot open \"%s\": %s\n", path, reason.c_str());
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
    if (form == transport::Form::aspi) return 1;
    if (std::strlen(device) >= SHORTEST_VENDOR_TEXT) return searchVendor(device);
    std::fprintf(stderr,
                 "-ERR: no drive for \"%s\": a device text is ?, adapter.target, a path, or a vendor text of three "
                 "characters or more\n",
                 device);
    return 0;
}
