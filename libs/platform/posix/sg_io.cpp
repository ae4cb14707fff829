/*
 * Sends SCSI commands to an open device node through SG_IO and asks the kernel for the node's
 * address and transfer limits. A descriptor from openDevice goes to execute, whose Outcome is read
 * in layers: error for a failed ioctl, delivered for the transport, then scsiStatus for the
 * device's own answer. No state is kept between calls, and no descriptor is closed here.
 */
#include "sg_io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::sg {
namespace {

constexpr std::uint8_t DRIVER_STATUS_MASK = 0x07;  // DRIVER_SENSE (08h) alone is no error

int sgDirection(Direction direction, std::uint32_t length) {
    if (length == 0 || direction == Direction::none) return SG_DXFER_NONE;
    return direction == Direction::in ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
}

}  // namespace

int openDevice(const char* path) {
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Only a refusal of write access is worth a second try; any other failure, such as a missing
    // node, returns at once with its errno intact.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return fd;
}

Outcome execute(int fd, const std::uint8_t* cdb, std::size_t cdbLength, void* data, std::uint32_t dataLength,
                Direction direction, std::uint8_t* sense, std::size_t senseCapacity, std::uint32_t timeoutMs) {
    Outcome outcome;
    if (direction == Direction::in && data != nullptr) std::memset(data, 0, dataLength);
    std::uint8_t cdbCopy[16] = {};
    std::memcpy(cdbCopy, cdb, cdbLength > sizeof cdbCopy ? sizeof cdbCopy : cdbLength);
    std::uint8_t senseArea[255] = {};

    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = sgDirection(direction, dataLength);
    header.cmd_len = static_cast<unsigned char>(cdbLength);
    header.mx_sb_len = sizeof senseArea;
    // A command without data gets length 0 and a null pointer, so transferred also comes out as 0
    // below.
    header.dxfer_len = header.dxfer_direction == SG_DXFER_NONE ? 0 : dataLength;
    header.dxferp = header.dxfer_len ? data : nullptr;
    header.cmdp = cdbCopy;
    header.sbp = senseArea;
    header.timeout = timeoutMs;

    // On this path only error is set; delivered stays false and the status fields keep their
    // zeros.
    if (ioctl(fd, SG_IO, &header) < 0) {
        outcome.error = errno;
        return outcome;
    }
    outcome.scsiStatus = header.status;
    outcome.durationMs = header.duration;
    outcome.hostStatus = static_cast<std::uint8_t>(header.host_status);
    outcome.driverStatus = static_cast<std::uint8_t>(header.driver_status);
    // A driver status of 08h masks to 0 and counts as delivered, while 06h does not. The SCSI
    // status is not tested, so a command the device itself rejected can still be delivered.
    outcome.delivered = header.host_status == 0 && (header.driver_status & DRIVER_STATUS_MASK) == 0;
    // The residue is held between 0 and the length, so the unsigned subtraction cannot wrap: of
    // 2048 bytes asked for, a residue of 2012 gives 36, and one of 4096 gives 0.
    int resid = header.resid < 0 ? 0 : header.resid;
    outcome.transferred = header.dxfer_len - (static_cast<std::uint32_t>(resid) > header.dxfer_len
                                                  ? header.dxfer_len
                                                  : static_cast<std::uint32_t>(resid));
    std::size_t written = header.sb_len_wr;
    // Sense is cut to the caller's room: 18 bytes into a buffer of 14 copy 14, and senseLength
    // reports 14.
    if (written > senseCapacity) written = senseCapacity;
    if (sense != nullptr && written > 0) std::memcpy(sense, senseArea, written);
    outcome.senseLength = sense != nullptr ? written : 0;
    return outcome;
}

bool scsiId(int fd, ScsiId& id) {
    struct sg_scsi_id raw{};
    if (ioctl(fd, SG_GET_SCSI_ID, &raw) < 0) return false;
    id.host = raw.host_no;
    id.channel = raw.channel;
    id.target = raw.scsi_id;
    id.lun = raw.lun;
    id.type = raw.scsi_type;
    return true;
}

bool limits(int fd, Limits& limits) {
    int entries = 0;
    if (ioctl(fd, SG_GET_SG_TABLESIZE, &entries) < 0 || entries <= 0) return false;
    limits.maxPages = static_cast<std::uint32_t>(entries);
    // Stays as "no known limit" when BLKSECTGET fails or gives nothing positive; the function
    // still returns true.
    limits.maxBytes = UINT32_MAX;
    // BLKSECTGET gives bytes on a SCSI generic node, 512-byte sectors (16
    // bits) on a block device.
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISCHR(info.st_mode)) {
        int bytes = 0;
        if (ioctl(fd, BLKSECTGET, &bytes) == 0 && bytes > 0) limits.maxBytes = static_cast<std::uint32_t>(bytes);
    } else {
        unsigned short sectors = 0;
        // The widest 16-bit answer, 65535 sectors, makes 33553920 bytes and fits; 1024 sectors
        // make 524288.
        if (ioctl(fd, BLKSECTGET, &sectors) == 0 && sectors > 0) limits.maxBytes = std::uint32_t{sectors} * 512u;
    }
    return true;
}

std::string describe(const char* path, const Outcome& outcome) {
    std::string text = std::string("SG_IO on ") + path + ": ";
    // After a failed ioctl the statuses were never filled in, so the errno text stands in their
    // place.
    if (outcome.error != 0) return text + std::strerror(outcome.error);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "host status %02Xh, driver status %02Xh", outcome.hostStatus,
                  outcome.driverStatus);
    return text + numbers;
}

}  // namespace platform::sg
