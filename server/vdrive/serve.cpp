// vdrive serve: attaches one drive per path, serves them until SIGINT or
// SIGTERM, then takes them down.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "command_loop.h"
#include "control.h"
#include "fabric.h"
#include "service.h"

namespace vdrive_server {

namespace {

constexpr int NODES_TIMEOUT_MS = 20000;

struct Served {
    std::string path;
    std::shared_ptr<virtual_drive::Drive> drive;
    int index = -1;
    bool linked = false;
    // Ends the drive's delays: opened when the server ends or the drive is
    // detached, as a command held in a delay holds the LUN, and the LUN's
    // removal, for as long.
    DelayGate delays;
    CommandLoop loop;
};

// Drives left by servers that are gone: taken down before new ones come.
void recover() {
    for (const DriveNodes& d : listDrives()) {
        if (d.serverPid >= 0) {
            continue;
        }
        std::string error;
        if (takeDown(d.index, d.uio, error)) {
            std::fprintf(stderr, "vdrive: %s, left by a server that ended, detached\n", driveName(d.index).c_str());
        } else {
            std::fprintf(stderr, "vdrive: %s, left by a server that ended: %s\n", driveName(d.index).c_str(),
                         error.c_str());
        }
    }
}

bool attach(Served& s, std::string& error) {
    s.index = freeIndex();
    std::string uio;
    if (!createDevice(s.index, s.path, uio, error)) {
        return false;
    }
    virtual_drive::Drive* drive = s.drive.get();
    const std::string origin = s.path;
    const DelayGate* gate = &s.delays;
    auto answer = [drive, origin, gate, scratch = std::vector<std::uint8_t>()](RingCommand& c) mutable {
        answerWithDrive(*drive, origin, c, scratch, gate);
    };
    if (!s.loop.start(uio, answer, error)) {
        return false;
    }
    s.linked = true;
    if (!linkLun(s.index, error)) {
        return false;
    }
    DriveNodes nodes;
    if (!waitForNodes(s.index, nodes, NODES_TIMEOUT_MS)) {
        error = driveName(s.index) + ": no /dev/sr and /dev/sg node appeared";
        return false;
    }
    // Only the speed of buffered reads depends on it: said, not fatal.
    std::string slower;
    if (!setReadAhead(nodes, slower)) {
        std::fprintf(stderr, "vdrive: %s: read-ahead left as the kernel set it: %s\n", driveName(s.index).c_str(),
                     slower.c_str());
    }
    std::printf("%s %s %s %s server=%d %s\n", driveName(s.index).c_str(), nodes.sr.c_str(), nodes.sg.c_str(),
                nodes.address.c_str(), static_cast<int>(getpid()), s.path.c_str());
    std::fflush(stdout);
    return true;
}

// Ends the drive's delays (their commands answer), then removes its LUN
// and its device. False with a message in error.
bool takeDownServed(Served& s, std::string& error) {
    s.delays.open();
    if (s.index < 0) {
        return true;
    }
    bool ok = !s.linked || unlinkLun(s.index, error);
    s.loop.stop();
    ok = ok && removeDevice(s.index, error);
    if (!ok) {
        error = driveName(s.index) + ": " + error;
    }
    return ok;
}

// A request of `vdrive load`, `vdrive eject` or `vdrive detach` for one of
// our drives; a drive detached is served no more.
bool handRequest(std::vector<std::unique_ptr<Served>>& drives, const std::string& verb, int index,
                 const std::string& path, std::string& why) {
    for (auto it = drives.begin(); it != drives.end(); ++it) {
        Served& s = **it;
        if (s.index != index) {
            continue;
        }
        if (verb == "detach") {
            const bool down = takeDownServed(s, why);
            drives.erase(it);
            return down;
        }
        return verb == "load" ? virtual_drive::loadDisc(*s.drive, path, why) : virtual_drive::pressEject(*s.drive, why);
    }
    why = driveName(index) + " is not served by this server";
    return false;
}

// Serves requests of `vdrive load`, `vdrive eject` and `vdrive detach`
// until SIGINT or SIGTERM (blocked in every thread, read here from a signal
// descriptor), or until no drive is left to serve.
void serveUntilSignal(std::vector<std::unique_ptr<Served>>& drives, const sigset_t& signals) {
    ControlSocket control;
    std::string error;
    if (!control.open(error)) {
        std::fprintf(stderr, "vdrive: %s: vdrive load, eject and detach cannot reach this server\n", error.c_str());
    }
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) {
        int signal = 0;
        sigwait(&signals, &signal);
        return;
    }
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {control.fd(), POLLIN, 0}};
    while (!drives.empty()) {
        if (poll(fds, control.fd() >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        if (control.fd() >= 0 && (fds[1].revents & POLLIN) != 0) {
            control.serveOne([&drives](const std::string& verb, int index, const std::string& path, std::string& why) {
                return handRequest(drives, verb, index, path, why);
            });
        }
    }
    close(signalFd);
}

}  // namespace

std::string absolutePath(const std::string& path) {
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr) {
        return path;
    }
    std::string text(full);
    free(full);
    return text;
}

int serve(const std::vector<std::string>& paths) {
    std::vector<std::unique_ptr<Served>> drives;
    for (const std::string& path : paths) {
        auto s = std::make_unique<Served>();
        s->path = absolutePath(path);
        std::string error;
        s->drive = virtual_drive::openDrive(s->path, error);
        if (!s->drive) {
            std::fprintf(stderr, "vdrive: %s\n", error.c_str());
            return EXIT_FAILED;
        }
        drives.push_back(std::move(s));
    }
    // SIGINT and SIGTERM wait for sigwait, in every thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    recover();
    int status = EXIT_OK;
    for (auto& s : drives) {
        std::string error;
        if (!attach(*s, error)) {
            std::fprintf(stderr, "vdrive: %s: %s\n", s->path.c_str(), error.c_str());
            status = EXIT_FAILED;
            break;
        }
    }
    if (status == EXIT_OK) {
        serveUntilSignal(drives, set);
    }
    for (auto& s : drives) {
        s->delays.open();  // at once for every drive, not one after another
    }
    for (auto it = drives.rbegin(); it != drives.rend(); ++it) {
        std::string error;
        if (!takeDownServed(**it, error)) {
            std::fprintf(stderr, "vdrive: %s\n", error.c_str());
            status = EXIT_FAILED;
        }
    }
    return status;
}

}  // namespace vdrive_server
