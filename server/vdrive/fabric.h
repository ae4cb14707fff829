// The kernel's target configuration (configfs) steps of a served drive: a
// user-backed device (its command ring appears as /dev/uioN) behind a
// loopback LUN (the SCSI disk layer then attaches it as /dev/srN, /dev/sgN).
//
// Drive N is named vdriveN: the device core/user_N/vdriveN and the loopback
// port naa.5001405d0000NNNN, so that any later vdrive finds it again.
#pragma once

#include <string>
#include <vector>

namespace vdrive_server {

extern const char* const TARGET_ROOT;  // /sys/kernel/config/target

struct DriveNodes {
    int index = -1;
    std::string uio;      // "uio0"
    std::string image;    // the path the drive was attached with, as recorded
    std::string address;  // "2:0:1:0", empty before the LUN exists
    std::string sr;       // "/dev/sr1", empty when not (yet) attached
    std::string sg;       // "/dev/sg1"
    int serverPid = -1;   // the process that holds the ring, -1 for none
};

std::string driveName(int index);
// Whether name (vdriveN, /dev/srN or /dev/sgN) names the drive.
bool isNamed(const DriveNodes& d, const std::string& name);

// The first index free for a new drive.
int freeIndex();
// Steps 1-3: the device, its configuration and enable; uio names its ring.
bool createDevice(int index, const std::string& image, std::string& uio, std::string& error);
// Step 5 (the ring must be served meanwhile: the kernel's scan waits for
// INQUIRY): the loopback port, its nexus and the LUN.
bool linkLun(int index, std::string& error);
// Waits up to timeoutMs for the drive's SCSI address and device nodes.
bool waitForNodes(int index, DriveNodes& nodes, int timeoutMs);
// Sets the read-ahead of the drive's block device (/dev/srN) to 1 MiB (why:
// in fabric.cpp); false with a message in error when the kernel refuses it.
bool setReadAhead(const DriveNodes& nodes, std::string& error);
// Removes the LUN and the port (the SCSI device and its nodes vanish), then
// the device. Each step that is already undone is skipped. False with the
// first step that failed in error.
bool unlinkLun(int index, std::string& error);
bool removeDevice(int index, std::string& error);
// For a ring that nothing answers (its server gone, or not answering):
// the commands in it fail at once (CHECK CONDITION) and new ones are
// refused (BUSY) as they come, so that the SCSI layer's time-outs and
// recovery (30 s a command, then abort after abort) hold nothing up. False
// with a message in error.
bool failRing(int index, std::string& error);
// Whether process pid is ending: killed (SIGKILL pending: a thread of it
// may still sit in a system call that waits on the kernel, holding its
// files) or its main thread gone (a zombie).
bool processEnding(int pid);
// Every vdrive drive of the machine, with what the kernel shows of it. A
// process that holds a ring while it is being killed (SIGKILL, or its main
// thread gone) is no server.
std::vector<DriveNodes> listDrives();

}  // namespace vdrive_server
