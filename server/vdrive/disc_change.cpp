// vdrive load and vdrive eject: a served drive's disc changed from the
// user's side, by a request to the server that serves it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "control.h"
#include "fabric.h"
#include "service.h"

namespace vdrive_server {

namespace {

// The drive that name names, with a server to ask; else a message and false.
bool servedDrive(const std::string& name, DriveNodes& drive) {
    for (const DriveNodes& d : listDrives()) {
        if (!isNamed(d, name)) {
            continue;
        }
        if (d.serverPid < 0) {
            std::fprintf(stderr, "vdrive: %s: its server has ended; nothing serves the drive\n",
                         driveName(d.index).c_str());
            return false;
        }
        drive = d;
        return true;
    }
    std::fprintf(stderr, "vdrive: %s: no such drive\n", name.c_str());
    return false;
}

// The request's answer: true for "ok", else the server's reason on
// standard error.
bool ask(const DriveNodes& d, const std::string& request) {
    std::string answer, error;
    if (!askServer(d.serverPid, request, answer, error)) {
        std::fprintf(stderr, "vdrive: %s: %s\n", driveName(d.index).c_str(), error.c_str());
        return false;
    }
    if (answer != "ok") {
        const std::string why = answer.rfind("refused ", 0) == 0 ? answer.substr(8) : answer;
        std::fprintf(stderr, "vdrive: %s: %s\n", driveName(d.index).c_str(), why.c_str());
        return false;
    }
    return true;
}

// An open of the block device makes the kernel ask the drive for its
// events at once (it polls none while idle): it sees the new disc, tells
// udev by a change event and forgets what it read of the old one.
void tellKernel(const DriveNodes& d) {
    if (d.sr.empty()) {
        return;
    }
    const int fd = open(d.sr.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    }
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

int load(const std::string& name, const std::string& path) {
    DriveNodes d;
    if (!servedDrive(name, d)) {
        return EXIT_FAILED;
    }
    const std::string full = absolutePath(path);
    if (full.find('\n') != std::string::npos) {
        std::fprintf(stderr, "vdrive: %s: a path with a line end in it cannot be loaded\n", path.c_str());
        return EXIT_FAILED;
    }
    if (!ask(d, "load " + std::to_string(d.index) + " " + full)) {
        return EXIT_FAILED;
    }
    tellKernel(d);
    std::printf("loaded %s %s %s %s\n", driveName(d.index).c_str(), orDash(d.sr).c_str(), orDash(d.sg).c_str(),
                full.c_str());
    return EXIT_OK;
}

int eject(const std::string& name) {
    DriveNodes d;
    if (!servedDrive(name, d)) {
        return EXIT_FAILED;
    }
    if (!ask(d, "eject " + std::to_string(d.index))) {
        return EXIT_FAILED;
    }
    tellKernel(d);
    std::printf("ejected %s %s %s\n", driveName(d.index).c_str(), orDash(d.sr).c_str(), orDash(d.sg).c_str());
    return EXIT_OK;
}

}  // namespace vdrive_server
