// vdrive list and vdrive detach: the drives of the machine, and taking them
// down: by their server, or here for those a server left behind.
#include <cstdio>

#include "command_loop.h"
#include "control.h"
#include "fabric.h"
#include "service.h"

namespace vdrive_server {

namespace {

// A server takes its drive down in a second or two; one that says nothing
// for this long is taken for stuck.
constexpr int DETACH_ANSWER_MS = 30000;

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

// A served drive is taken down by its server, which ends the drive's delays
// first (a command held in one would hold the LUN's removal as long); where
// no server answers, here. False with a message in error.
bool detachDrive(const DriveNodes& d, std::string& error) {
    if (d.serverPid >= 0) {
        std::string answer, unreached;
        if (askServer(d.serverPid, "detach " + std::to_string(d.index), answer, unreached, DETACH_ANSWER_MS)) {
            if (answer == "ok") {
                return true;
            }
            error = answer.rfind("refused ", 0) == 0 ? answer.substr(8) : answer;
            return false;
        }
    }
    return takeDown(d.index, d.serverPid < 0 ? d.uio : std::string(), error);
}

}  // namespace

bool takeDown(int index, const std::string& uio, std::string& error) {
    // The ring's commands answered meanwhile, or, where it cannot be served
    // (a process still holds it: a server that does not answer, or one
    // killed while a system call holds it), failed at once: an unanswered
    // command holds the LUN's removal for the SCSI layer's time-outs and
    // recovery rounds, minutes.
    CommandLoop loop;
    std::string ignored;
    if (uio.empty() || !loop.start(uio, answerNoMedium, ignored)) {
        failRing(index, ignored);  // the steps run all the same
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
        if (detachDrive(d, error)) {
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
