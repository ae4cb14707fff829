// Device files for the pass-through road.
//
// "\\.\NAME" is the device NAME under /dev; a path beginning with "/" is taken
// as it is. A device node is driven with SG_IO (a block device node is kept
// open for the rest of the process, device_nodes.h); a regular file is served
// in-process by the drive the drive opener gives for it (platform/devices.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "clock_internal.h"
#include "device_nodes.h"
#include "handles.h"
#include "mmc/drive.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/scsi_pass_through.h"
#include "seams.h"
#include "sg_io.h"

namespace platform::detail {
namespace {

struct DeviceFile final : HandleObject {
    DeviceFile() : HandleObject(HandleKind::device) {}
    ~DeviceFile() override {
        if (fd >= 0 && !keptOpen) close(fd);
    }
    int fd = -1;
    bool keptOpen = false;  // a node the process keeps open (device_nodes.h)
    std::shared_ptr<mmc::Drive> drive;
    std::string path;
};

// How many messages reportOnce remembers.
constexpr std::size_t REPORTED_LIMIT = 256;

// How many image paths stay served after their last handle is closed.
constexpr std::size_t SERVED_PATHS = 16;

struct Registered {
    std::mutex mutex;
    // Images served lately, the latest first: the programs open the device
    // for every command, so a drive must outlive its handle for its state
    // (head position, fault counters) to last from one command of a run to
    // the next, and a path once found to be an image needs no second look.
    // The device of an image never changes once made, so every handle on
    // the path shares it: opening it again is a search and a handle, with
    // nothing allocated. Only the latest few are kept, so that a process
    // opening many paths (a fuzzer, a long-lived host) does not keep every
    // drive it ever served.
    std::list<std::shared_ptr<DeviceFile>> served;
};

constinit std::atomic<DriveOpener> driveOpener{nullptr};

// The drive of a regular file, by the drive opener; without one the file is
// no device.
std::shared_ptr<mmc::Drive> openServedDrive(const std::string& path, std::string& error) {
    const DriveOpener opener = driveOpener.load();
    return opener != nullptr ? opener(path, error) : nullptr;
}

Registered& registered() {
    static Registered* instance = new Registered;
    return *instance;
}

HANDLE publishDevice(std::shared_ptr<DeviceFile> device) {
    HANDLE handle = publish(std::move(device));
    return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

constexpr char DEVICE_PREFIX[] = "\\\\.\\";  // "\\.\NAME" is /dev/NAME
constexpr std::size_t DEVICE_PREFIX_LENGTH = sizeof DEVICE_PREFIX - 1;
constexpr char DEVICE_FOLDER[] = "/dev/";
constexpr std::size_t DEVICE_FOLDER_LENGTH = sizeof DEVICE_FOLDER - 1;

std::string posixPath(const char* name) {
    if (std::strncmp(name, DEVICE_PREFIX, DEVICE_PREFIX_LENGTH) == 0) {
        return std::string(DEVICE_FOLDER) + (name + DEVICE_PREFIX_LENGTH);
    }
    return name;
}

// Whether the file name names path, compared without making the name's
// POSIX path (posixPath).
bool namesPath(const char* name, const std::string& path) {
    if (std::strncmp(name, DEVICE_PREFIX, DEVICE_PREFIX_LENGTH) == 0) {
        return path.compare(0, DEVICE_FOLDER_LENGTH, DEVICE_FOLDER) == 0 &&
               path.compare(DEVICE_FOLDER_LENGTH, std::string::npos, name + DEVICE_PREFIX_LENGTH) == 0;
    }
    return path == name;
}

// The drive the test seams put at the name, or null (always without seams).
std::shared_ptr<mmc::Drive> seamDevice(const char* name) {
    const Seams* s = seams();
    return s != nullptr ? s->device(posixPath(name)) : nullptr;
}

// The device of an image served lately under this name, or null.
std::shared_ptr<DeviceFile> servedDevice(const char* name) {
    Registered& r = registered();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.served.begin(), r.served.end(),
                           [&](const std::shared_ptr<DeviceFile>& device) { return namesPath(name, device->path); });
    if (it == r.served.end()) return nullptr;
    r.served.splice(r.served.begin(), r.served, it);
    return *it;
}

void remember(std::shared_ptr<DeviceFile> device) {
    std::shared_ptr<DeviceFile> dropped;  // released after the lock
    Registered& r = registered();
    std::lock_guard lock(r.mutex);
    r.served.push_front(std::move(device));
    if (r.served.size() > SERVED_PATHS) {
        dropped = std::move(r.served.back());
        r.served.pop_back();
    }
}

// A broken image is reported once, not at every command that opens it again.
void reportOnce(const std::string& error) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.size() >= REPORTED_LIMIT) reported.clear();  // a process that opens many paths
    if (!error.empty() && reported.insert(error).second) std::fprintf(stderr, "-ERR: %s\n", error.c_str());
}

struct Command {
    const std::uint8_t* cdb;
    std::size_t cdbLength;
    void* data;
    std::uint32_t dataLength;
    UCHAR dataIn;
};

// What came back from the device, whichever serves it.
struct Answer {
    bool delivered = false;
    UCHAR scsiStatus = 0;
    std::uint32_t transferred = 0;
    std::size_t senseLength = 0;
};

Answer runOnDrive(DeviceFile& device, const Command& command, std::uint8_t* sense, std::size_t senseCapacity) {
    mmc::Request request;
    request.cdb = command.cdb;
    request.cdbLength = command.cdbLength;
    request.data = static_cast<std::uint8_t*>(command.data);
    request.dataLength = command.data != nullptr ? command.dataLength : 0;
    request.direction = command.dataIn == SCSI_IOCTL_DATA_IN    ? mmc::Direction::in
                        : command.dataIn == SCSI_IOCTL_DATA_OUT ? mmc::Direction::out
                                                                : mmc::Direction::none;
    if (request.dataLength == 0) request.direction = mmc::Direction::none;
    request.origin = device.path.c_str();
    request.clockMs = platform::nowMs();
    // The drive writes the bytes it moves and nothing else: the rest of the
    // caller's buffer stays as it was, as after SG_IO's short transfer.
    mmc::Reply reply = device.drive->execute(request);
    if (reply.delayMs > 0) driveBusy(reply.delayMs);
    if (reply.hostError) {
        // As SG_IO on a node whose host adapter failed the command: the call fails.
        errno = EIO;
        return Answer{};
    }
    Answer answer{true, reply.status, reply.transferred, 0};
    answer.senseLength = std::min<std::size_t>(reply.senseLength, senseCapacity);
    if (sense != nullptr && answer.senseLength > 0) std::memcpy(sense, reply.sense.data(), answer.senseLength);
    return answer;
}

Answer runOnNode(DeviceFile& device, const Command& command, std::uint8_t* sense, std::size_t senseCapacity,
                 std::uint32_t timeoutMs) {
    sg::Direction direction = command.dataIn == SCSI_IOCTL_DATA_IN    ? sg::Direction::in
                              : command.dataIn == SCSI_IOCTL_DATA_OUT ? sg::Direction::out
                                                                      : sg::Direction::none;
    sg::Outcome outcome = sg::execute(device.fd, command.cdb, command.cdbLength, command.data, command.dataLength,
                                      direction, sense, senseCapacity, timeoutMs);
    if (outcome.error == EPERM || outcome.error == EACCES) {
        std::fprintf(stderr, "-ERR: %s\n", sg::describe(device.path.c_str(), outcome).c_str());
    }
    // A request the node refused keeps the system's reason in errno for the
    // caller's message (ENOTTY: the node is no SCSI device).
    if (!outcome.delivered) errno = outcome.error != 0 ? outcome.error : EIO;
    if (outcome.error == 0) {
        noteDeviceTime(static_cast<std::uint32_t>(std::min<std::uint64_t>(outcome.durationMs * 1000ull, UINT32_MAX)));
    }
    return Answer{outcome.delivered, outcome.scsiStatus, outcome.transferred, outcome.senseLength};
}

// The largest request the road carries: a drive's own bound (none for a
// drive in the process), or the kernel's for a node. The pages are counted
// as a port driver counts them, one more than a buffer that starts on a page
// spans, since a caller's buffer need not.
BOOL capabilities(DeviceFile& device, LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned) {
    IO_SCSI_CAPABILITIES caps{};
    if (outBuffer == nullptr || outSize < sizeof caps) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    caps.Length = sizeof caps;
    caps.MaximumTransferLength = UINT32_MAX;
    caps.MaximumPhysicalPages = UINT32_MAX;
    if (device.drive) {
        if (const std::uint32_t limit = device.drive->transferLimit(); limit != 0) caps.MaximumTransferLength = limit;
    } else {
        sg::Limits limits;
        if (!sg::limits(device.fd, limits)) {
            setLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        caps.MaximumTransferLength = limits.maxBytes;
        caps.MaximumPhysicalPages = limits.maxPages + 1;
    }
    std::memcpy(outBuffer, &caps, sizeof caps);
    if (bytesReturned != nullptr) *bytesReturned = sizeof caps;
    return TRUE;
}

BOOL passThroughDirect(DeviceFile& device, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                       LPDWORD bytesReturned) {
    SCSI_PASS_THROUGH_DIRECT record;
    if (inBuffer == nullptr || outBuffer == nullptr || inSize < sizeof record || outSize < sizeof record) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(&record, inBuffer, sizeof record);
    if (record.CdbLength > sizeof record.Cdb) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* reply = static_cast<std::uint8_t*>(outBuffer);
    std::size_t senseCapacity = 0;
    if (record.SenseInfoLength > 0 && record.SenseInfoOffset >= sizeof record && record.SenseInfoOffset < outSize) {
        senseCapacity = std::min<std::size_t>(record.SenseInfoLength, outSize - record.SenseInfoOffset);
    }
    std::uint8_t* sense = senseCapacity > 0 ? reply + record.SenseInfoOffset : nullptr;
    Command command{record.Cdb, record.CdbLength, record.DataBuffer, record.DataTransferLength, record.DataIn};
    std::uint64_t timeoutMs = std::uint64_t{record.TimeOutValue} * 1000u;
    Answer answer = device.drive ? runOnDrive(device, command, sense, senseCapacity)
                                 : runOnNode(device, command, sense, senseCapacity,
                                             static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutMs, UINT32_MAX)));
    if (!answer.delivered) return FALSE;
    record.ScsiStatus = answer.scsiStatus;
    record.DataTransferLength = answer.transferred;
    record.SenseInfoLength = static_cast<UCHAR>(answer.senseLength);
    std::memcpy(reply, &record, sizeof record);
    if (bytesReturned != nullptr) {
        *bytesReturned = static_cast<DWORD>(answer.senseLength > 0 ? record.SenseInfoOffset + answer.senseLength
                                                                   : sizeof record);
    }
    return TRUE;
}

}  // namespace
}  // namespace platform::detail

namespace platform {

void setDriveOpener(DriveOpener opener) { detail::driveOpener.store(opener); }

}  // namespace platform

namespace platform::posix {

HANDLE CreateFileA(LPCSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    using namespace platform::detail;
    if (fileName == nullptr) return INVALID_HANDLE_VALUE;
    std::shared_ptr<mmc::Drive> seamDrive = seamDevice(fileName);
    if (!seamDrive) {
        if (auto served = servedDevice(fileName)) return publishDevice(std::move(served));
    }
    auto device = std::shared_ptr<DeviceFile>(new (std::nothrow) DeviceFile);
    if (!device) return INVALID_HANDLE_VALUE;
    device->path = posixPath(fileName);
    if ((device->drive = std::move(seamDrive))) return publishDevice(std::move(device));
    struct stat info{};
    if (stat(device->path.c_str(), &info) != 0) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISREG(info.st_mode)) {
        std::string error;
        device->drive = openServedDrive(device->path, error);
        if (!device->drive) {
            reportOnce(error);
            setLastError(ERROR_BAD_FORMAT);
            return INVALID_HANDLE_VALUE;
        }
        remember(device);
    } else {
        const NodeDescriptor node = openNode(device->path, info);
        device->fd = node.fd;
        device->keptOpen = node.kept;
        if (device->fd < 0) {
            // errno stays as the open left it, for the caller's message.
            const int error = errno;
            setLastError(error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            errno = error;
            return INVALID_HANDLE_VALUE;
        }
    }
    return publishDevice(std::move(device));
}

BOOL DeviceIoControl(HANDLE handle, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED) {
    using namespace platform::detail;
    std::shared_ptr<HandleObject> object = objectOf(handle);
    if (object == nullptr || object->kind != HandleKind::device) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& device = *static_cast<DeviceFile*>(object.get());
    if (ioControlCode == IOCTL_SCSI_GET_CAPABILITIES) return capabilities(device, outBuffer, outSize, bytesReturned);
    if (ioControlCode != IOCTL_SCSI_PASS_THROUGH_DIRECT) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return passThroughDirect(device, inBuffer, inSize, outBuffer, outSize, bytesReturned);
}

}  // namespace platform::posix
