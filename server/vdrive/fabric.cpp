#include "fabric.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "mmc/sector.h"

namespace vdrive_server {

const char* const TARGET_ROOT = "/sys/kernel/config/target";

namespace {

// A whole CD: the device size the kernel records (the drive itself answers
// READ CAPACITY).
constexpr unsigned long long DEVICE_BYTES = 360000ull * mmc::USER_DATA;
// The largest command, in 2048-byte sectors: what the loopback host lets the
// SCSI layer build (its queue's max_hw_sectors_kb, 32766 KiB), in whole
// pages as the target keeps it. The target does not cut pass-through
// commands to it; it is the size the device says it takes.
constexpr int MAX_SECTORS = 16382;
// Buffered reads of /dev/srN (dd with small blocks, a mounted disc's files)
// reach the drive as the kernel's read-ahead windows: 128 KiB by default,
// for the loop device as for a served drive, since the CD-ROM driver takes
// no optimal transfer length from the drive. A command of a served drive
// costs far more than one of the loop device (the kernel hands it to this
// process and back, a few switches of address space), and a sequential
// reader waits for each window in turn: at 128 KiB those trips, not the
// reader, set its pace (dd bs=2048 of 64 MiB: 512 commands, twice the loop
// device's time in the guest). At 1 MiB a window is one READ(10) of the size
// dd bs=1M sends (within max_sectors_kb, 1280), 64 for 64 MiB, and the
// reader's own calls set the pace again. Only sequential reads grow their
// windows to it; SG_IO commands are not touched.
constexpr int READ_AHEAD_KB = 1024;
// The data area of the ring, in MiB: two of the largest commands at once,
// or 64 reads of 1 MiB. The kernel gives it pages only as commands use them;
// a command finding it full waits for room, one larger than it is refused.
constexpr int DATA_AREA_MB = 64;

std::string hbaPath(int index) { return std::string(TARGET_ROOT) + "/core/user_" + std::to_string(index); }
std::string devicePath(int index) { return hbaPath(index) + "/" + driveName(index); }

std::string wwn(int index) {
    char text[32];
    std::snprintf(text, sizeof text, "naa.5001405d%08x", static_cast<unsigned>(index));
    return text;
}
std::string portPath(int index) { return std::string(TARGET_ROOT) + "/loopback/" + wwn(index); }
std::string tpgPath(int index) { return portPath(index) + "/tpgt_1"; }
std::string lunPath(int index) { return tpgPath(index) + "/lun/lun_0"; }

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

bool fail(std::string& error, const std::string& what, const std::string& path) {
    error = what + " " + path + ": " + std::strerror(errno);
    return false;
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(error, "open", path);
    }
    const ssize_t n = write(fd, text.data(), text.size());
    const int saved = errno;
    close(fd);
    errno = saved;
    return n == static_cast<ssize_t>(text.size()) || fail(error, "write \"" + text + "\" to", path);
}

bool makeFolder(const std::string& path, std::string& error) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST || fail(error, "mkdir", path);
}

bool removeFolder(const std::string& path, std::string& error) {
    return !exists(path) || rmdir(path.c_str()) == 0 || errno == ENOENT || fail(error, "rmdir", path);
}

// The device's configuration text records the image path; the parser of
// the kernel splits at commas and line ends, which the record leaves out.
std::string recorded(const std::string& image) {
    std::string text = image.substr(0, 200);
    for (char& c : text) {
        if (c == ',' || c == '\n') {
            c = '?';
        }
    }
    return text;
}

// The uio device whose name is "tcm-user/<hba>/vdriveN/<config>".
std::string uioOf(int index, std::string* config) {
    const std::string marker = "/" + driveName(index) + "/";
    for (const std::string& uio : entries("/sys/class/uio")) {
        const std::string name = readLine("/sys/class/uio/" + uio + "/name");
        const std::size_t slash = name.find('/', 9);
        if (name.rfind("tcm-user/", 0) == 0 && slash != std::string::npos && name.compare(slash, marker.size(), marker) == 0) {
            if (config != nullptr) {
                *config = name.substr(slash + marker.size());
            }
            return uio;
        }
    }
    return {};
}

}  // namespace

bool processEnding(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    constexpr unsigned long long SIGKILL_BIT = 1ull << (9 - 1);
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0) {
            const std::size_t at = line.find_first_not_of(" \t", 6);
            if (at != std::string::npos && (line[at] == 'Z' || line[at] == 'X')) {
                return true;
            }
        }
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            (std::strtoull(line.c_str() + 7, nullptr, 16) & SIGKILL_BIT) != 0) {
            return true;
        }
    }
    return false;
}

namespace {

int holderOf(const std::string& uio) {
    const std::string node = "/dev/" + uio;
    for (const std::string& pid : entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string fds = "/proc/" + pid + "/fd";
        for (const std::string& fd : entries(fds)) {
            char target[256];
            const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
            if (n > 0 && node == std::string(target, static_cast<std::size_t>(n))) {
                return std::stoi(pid);
            }
        }
    }
    return -1;
}

// "H:0:T" of the loopback port: the SCSI host; the drive is H:0:1:0.
std::string scsiAddress(int index) {
    const std::string text = readLine(tpgPath(index) + "/address");
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string::npos) {
        return {};
    }
    return text.substr(0, colon) + ":0:1:0";
}

std::string firstEntry(const std::string& folder) {
    const std::vector<std::string> names = entries(folder);
    return names.empty() ? std::string() : "/dev/" + names.front();
}

// The SCSI device is looked for where the kernel shows it, never in the
// LUN's folder: while a removal of the LUN waits for a command (the
// folder's lock held), every lookup in that folder waits with it.
void fillNodes(int index, DriveNodes& nodes) {
    nodes.address = scsiAddress(index);
    const std::string device = "/sys/bus/scsi/devices/" + nodes.address;
    if (nodes.address.empty() || !exists(device)) {
        nodes.address.clear();
    }
    nodes.sr.clear();
    nodes.sg.clear();
    if (!nodes.address.empty()) {
        nodes.sr = firstEntry(device + "/block");
        nodes.sg = firstEntry(device + "/scsi_generic");
    }
}

}  // namespace

std::string driveName(int index) { return "vdrive" + std::to_string(index); }

bool isNamed(const DriveNodes& d, const std::string& name) {
    return name == driveName(d.index) || (!d.sr.empty() && name == d.sr) || (!d.sg.empty() && name == d.sg);
}

int freeIndex() {
    int index = 0;
    while (exists(hbaPath(index)) || exists(portPath(index))) {
        ++index;
    }
    return index;
}

bool createDevice(int index, const std::string& image, std::string& uio, std::string& error) {
    if (!makeFolder(hbaPath(index), error) || !makeFolder(devicePath(index), error)) {
        return false;
    }
    const std::string control = "dev_config=vdrive/" + recorded(image) + ",dev_size=" + std::to_string(DEVICE_BYTES) +
                                ",hw_block_size=2048,hw_max_sectors=" + std::to_string(MAX_SECTORS) +
                                ",max_data_area_mb=" + std::to_string(DATA_AREA_MB);
    if (!writeText(devicePath(index) + "/control", control, error) ||
        !writeText(devicePath(index) + "/enable", "1", error)) {
        return false;
    }
    uio = uioOf(index, nullptr);
    if (uio.empty()) {
        error = devicePath(index) + ": enabled, but no uio device names it";
        return false;
    }
    return true;
}

bool linkLun(int index, std::string& error) {
    const std::string link = lunPath(index) + "/" + driveName(index);
    // The loopback fabric's folder comes into being on its first mkdir.
    return makeFolder(std::string(TARGET_ROOT) + "/loopback", error) && makeFolder(portPath(index), error) &&
           makeFolder(tpgPath(index), error) &&
           writeText(tpgPath(index) + "/nexus", wwn(index), error) && makeFolder(lunPath(index), error) &&
           (symlink(devicePath(index).c_str(), link.c_str()) == 0 || fail(error, "symlink", link));
}

bool waitForNodes(int index, DriveNodes& nodes, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        fillNodes(index, nodes);
        if (!nodes.sr.empty() && !nodes.sg.empty() && exists(nodes.sr) && exists(nodes.sg)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool setReadAhead(const DriveNodes& nodes, std::string& error) {
    const std::size_t slash = nodes.sr.rfind('/');
    if (slash == std::string::npos) {
        error = "no block device";
        return false;
    }
    return writeText("/sys/block/" + nodes.sr.substr(slash + 1) + "/queue/read_ahead_kb", std::to_string(READ_AHEAD_KB),
                     error);
}

bool unlinkLun(int index, std::string& error) {
    const std::string link = lunPath(index) + "/" + driveName(index);
    if (exists(link) && unlink(link.c_str()) != 0 && errno != ENOENT) {
        return fail(error, "unlink", link);
    }
    if (!removeFolder(lunPath(index), error)) {
        return false;
    }
    if (exists(tpgPath(index) + "/nexus")) {
        std::string ignored;  // no nexus is no failure
        writeText(tpgPath(index) + "/nexus", "NULL", ignored);
    }
    return removeFolder(tpgPath(index), error) && removeFolder(portPath(index), error);
}

bool failRing(int index, std::string& error) {
    const std::string action = devicePath(index) + "/action/";
    return writeText(action + "block_dev", "1", error) && writeText(action + "reset_ring", "2", error);
}

bool removeDevice(int index, std::string& error) {
    return removeFolder(devicePath(index), error) && removeFolder(hbaPath(index), error);
}

std::vector<DriveNodes> listDrives() {
    std::vector<DriveNodes> drives;
    const std::string core = std::string(TARGET_ROOT) + "/core";
    for (const std::string& hba : entries(core)) {
        if (hba.size() > 14 || hba.rfind("user_", 0) != 0 || hba.find_first_not_of("0123456789", 5) != std::string::npos ||
            hba.size() == 5) {
            continue;
        }
        const int index = std::stoi(hba.substr(5));
        if (!exists(devicePath(index))) {
            continue;
        }
        DriveNodes nodes;
        nodes.index = index;
        std::string config;
        nodes.uio = uioOf(index, &config);
        nodes.image = config.rfind("vdrive/", 0) == 0 ? config.substr(7) : config;
        const int holder = nodes.uio.empty() ? -1 : holderOf(nodes.uio);
        nodes.serverPid = holder >= 0 && !processEnding(holder) ? holder : -1;
        fillNodes(index, nodes);
        drives.push_back(nodes);
    }
    return drives;
}

}  // namespace vdrive_server
