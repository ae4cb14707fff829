// vdrive: serves disc images and drive files as CD-ROM drives of the Linux
// kernel (/dev/srN, /dev/sgN), through a user-backed target device behind a
// loopback LUN. See README.md.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fabric.h"
#include "service.h"
#include "standard_options/standard_options.h"

namespace vdrive_server {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool configfsMounted() {
    std::ifstream mounts("/proc/mounts");
    std::string device, point, type, rest;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        if (type == "configfs") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string whatIsMissing() {
    if (geteuid() != 0) {
        return "root is required (the kernel's target configuration belongs to root)";
    }
    if (!exists("/sys/kernel/config")) {
        return "configfs is not available (no /sys/kernel/config: the configfs module is not loaded)";
    }
    if (!configfsMounted() && mount("none", "/sys/kernel/config", "configfs", 0, nullptr) != 0) {
        return std::string("configfs is not mounted on /sys/kernel/config, and mounting it failed: ") +
               std::strerror(errno);
    }
    std::string missing;
    if (!exists(TARGET_ROOT)) {
        missing += " target_core_mod";
    }
    for (const char* module : {"target_core_user", "tcm_loop"}) {
        if (!exists(std::string("/sys/module/") + module)) {
            missing += std::string(" ") + module;
        }
    }
    if (!missing.empty()) {
        return "kernel modules not loaded:" + missing + " (modprobe target_core_user tcm_loop)";
    }
    return {};
}

}  // namespace vdrive_server

namespace {

constexpr const char* USAGE =
    "usage: vdrive serve PATH...   serve images or drive files until SIGINT/SIGTERM\n"
    "       vdrive list            the drives of this machine\n"
    "       vdrive detach [NAME...] take down drives whose server ended, or those named\n"
    "                               (vdriveN, /dev/srN, /dev/sgN)\n"
    "       vdrive load NAME PATH  put the disc of an image or drive file in a served drive\n"
    "       vdrive eject NAME      open a served drive's tray\n";

void usage() { std::fputs(USAGE, stderr); }

}  // namespace

int main(int argc, char** argv) {
    using namespace vdrive_server;
    if (auto status = standard_options::answer(argc, argv, "vdrive", USAGE, stdout)) return *status;
    const std::string command = argc >= 2 ? argv[1] : "";
    const std::vector<std::string> rest(argv + (argc >= 2 ? 2 : argc), argv + argc);
    const bool known = (command == "serve" && !rest.empty()) || command == "list" || command == "detach" ||
                       (command == "load" && rest.size() == 2) || (command == "eject" && rest.size() == 1);
    if (!known) {
        usage();
        return EXIT_FAILED;
    }
    if (command == "list" && !rest.empty()) {
        usage();
        return EXIT_FAILED;
    }
    const std::string missing = whatIsMissing();
    if (!missing.empty()) {
        std::fprintf(stderr, "vdrive: %s\n", missing.c_str());
        return EXIT_UNAVAILABLE;
    }
    if (command == "serve") {
        return serve(rest);
    }
    if (command == "load") {
        return load(rest[0], rest[1]);
    }
    if (command == "eject") {
        return eject(rest[0]);
    }
    return command == "list" ? list() : detach(rest);
}
