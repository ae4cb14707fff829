// vdrive list and vdrive detach: the drives of the machine, and taking down
// those a server left behind.
#include <cstdio>

#include "command_loop.h"
#include "fabric.h"
#include "service.h"

namespace vdrive_server {

namespace {

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

bool takeDown(int index, const std::string& uio, std::string& error) {
    CommandLoop loop;
    std::string ignored;  // without a ring to serve, the steps run all the same
    if (!uio.empty()) {
        loop.start(uio, answerNoMedium, ignored);
    }
    const bool unlinked = unlinkLun(index, error);
    loop.stop();
    return unlinked && removeDevice(index, error);
}

int list() {
    for (const DriveNodes& d : listDrives()) {
        const std::string server = d.serverPid < 0 ? "none" : std::to_string(d.serverPid);
        std::printf("%s %s %s %s server=%s %s\n", driveName(d.index).c_str(), orDash(d.sr).c_str(),
                    orDash(d.sg).c_str(), orDash(d.address).c_str(), server.c_str(), d.image.c_str());
    }
    return EXIT_OK;
}

int detach(const std::vector<std::string>& names) {
    int status = EXIT_OK;
    std::vector<bool> found(names.size(), false);
    for (const DriveNodes& d : listDrives()) {
        bool chosen = names.empty() && d.serverPid < 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (isNamed(d, names[i])) {
                chosen = true;
                found[i] = true;
            }
        }
        if (!chosen) {
            continue;
        }
        std::string error;
        if (takeDown(d.index, d.serverPid < 0 ? d.uio : std::string(), error)) {
            std::printf("detached %s %s %s\n", driveName(d.index).c_str(), orDash(d.sr).c_str(), orDash(d.sg).c_str());
        } else {
            std::fprintf(stderr, "vdrive: %s: %s\n", driveName(d.index).c_str(), error.c_str());
            status = EXIT_FAILED;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!found[i]) {
            std::fprintf(stderr, "vdrive: %s: no such drive\n", names[i].c_str());
            status = EXIT_FAILED;
        }
    }
    return status;
}

}  // namespace vdrive_server
