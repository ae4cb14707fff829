// A fake CD-ROM behind a Wine drive letter, for the wine64 runs of the
// pass-through road on a machine without a drive.
//
// Preloaded into the Wine process (LD_PRELOAD), it takes the SG_IO requests
// that Wine makes on FAKE_CDROM_DEVICE (any file: the target of the prefix's
// dosdevices/d:: link) and answers them from the virtual drive of the image
// or drive file FAKE_CDROM_IMAGE, as the kernel's sg driver would: data,
// SCSI status, sense bytes and residue in the request header. Every other
// ioctl goes to the C library.
//
// Wine builds the SG_IO request from the pass-through record it reads, so a
// record that is not where Wine looks for it never reaches this drive as a
// command at all.
#include <dlfcn.h>
#include <scsi/sg.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "virtual_drive/virtual_drive.h"

namespace {

using IoctlFn = int (*)(int, unsigned long, void*);

IoctlFn realIoctl() {
    static IoctlFn fn = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    return fn;
}

bool isFakeDevice(int fd) {
    const char* device = std::getenv("FAKE_CDROM_DEVICE");
    struct stat fake{};
    struct stat opened{};
    if (device == nullptr || stat(device, &fake) != 0 || fstat(fd, &opened) != 0) return false;
    return fake.st_dev == opened.st_dev && fake.st_ino == opened.st_ino;
}

std::shared_ptr<virtual_drive::Drive> drive() {
    static std::mutex mutex;
    static std::shared_ptr<virtual_drive::Drive> opened;
    std::lock_guard lock(mutex);
    if (!opened) {
        const char* image = std::getenv("FAKE_CDROM_IMAGE");
        std::string error;
        if (image != nullptr) opened = virtual_drive::openDrive(image, error);
        if (!opened) std::fprintf(stderr, "fake CD-ROM: %s\n", image == nullptr ? "FAKE_CDROM_IMAGE is not set" : error.c_str());
    }
    return opened;
}

int answer(sg_io_hdr_t& request) {
    std::shared_ptr<virtual_drive::Drive> served = drive();
    if (!served || request.interface_id != 'S') return -1;
    virtual_drive::Request command;
    command.cdb = request.cmdp;
    command.cdbLength = request.cmd_len;
    command.data = static_cast<std::uint8_t*>(request.dxferp);
    command.dataLength = request.dxferp != nullptr ? request.dxfer_len : 0;
    command.direction = command.dataLength == 0                        ? virtual_drive::Direction::none
                        : request.dxfer_direction == SG_DXFER_FROM_DEV ? virtual_drive::Direction::in
                        : request.dxfer_direction == SG_DXFER_TO_DEV   ? virtual_drive::Direction::out
                                                                       : virtual_drive::Direction::none;
    command.origin = "fake CD-ROM";
    const virtual_drive::Reply reply = served->execute(command);
    request.status = reply.status;
    request.masked_status = static_cast<unsigned char>(reply.status >> 1);
    request.host_status = reply.hostError ? 0x07 : 0;          // DID_ERROR
    request.driver_status = reply.senseLength > 0 ? 0x08 : 0;  // DRIVER_SENSE
    request.sb_len_wr = 0;
    if (request.sbp != nullptr && request.mx_sb_len > 0) {
        request.sb_len_wr = static_cast<unsigned char>(std::min<unsigned>(reply.senseLength, request.mx_sb_len));
        std::memcpy(request.sbp, reply.sense.data(), request.sb_len_wr);
    }
    request.resid = static_cast<int>(command.dataLength - std::min(reply.transferred, command.dataLength));
    request.info = reply.status != virtual_drive::STATUS_GOOD ? SG_INFO_CHECK : SG_INFO_OK;
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == SG_IO && argument != nullptr && isFakeDevice(fd)) return answer(*static_cast<sg_io_hdr_t*>(argument));
    return realIoctl()(fd, request, argument);
}
