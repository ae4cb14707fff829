#include "control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vdrive_server {

namespace {

constexpr std::size_t LONGEST_REQUEST = 8192;  // a path of PATH_MAX and the words
constexpr int REQUEST_TIMEOUT_MS = 2000;

// "\0cdkit-vdrive-PID": abstract, so that nothing is left on disk.
socklen_t addressOf(int pid, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string name = "cdkit-vdrive-" + std::to_string(pid);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Reads up to a line end from fd, waiting at most timeoutMs for each piece;
// false on a silent or over-long peer.
bool readLine(int fd, int timeoutMs, std::string& line) {
    line.clear();
    char buffer[512];
    while (line.size() < LONGEST_REQUEST) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(n));
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end);
            return true;
        }
    }
    return false;
}

void writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}

bool fromRoot(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == 0;
}

// "load N PATH", "eject N" or "detach N".
bool parseRequest(const std::string& line, std::string& verb, int& index, std::string& path) {
    const auto first = line.find(' ');
    if (first == std::string::npos) {
        return false;
    }
    verb = line.substr(0, first);
    const auto second = line.find(' ', first + 1);
    const std::string number =
        line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    index = std::stoi(number);
    path = second == std::string::npos ? std::string() : line.substr(second + 1);
    return (verb == "load" && !path.empty()) || ((verb == "eject" || verb == "detach") && second == std::string::npos);
}

}  // namespace

ControlSocket::~ControlSocket() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool ControlSocket::open(std::string& error) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        error = systemError("socket");
        return false;
    }
    sockaddr_un address;
    const socklen_t length = addressOf(static_cast<int>(getpid()), address);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd_, 4) != 0) {
        error = systemError("the control socket");
        return false;
    }
    return true;
}

void ControlSocket::serveOne(const ControlHandler& handler) {
    const int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        return;
    }
    std::string line, verb, path, why;
    int index = -1;
    if (!fromRoot(peer)) {
        writeAll(peer, "refused only root may change or detach a drive\n");
    } else if (!readLine(peer, REQUEST_TIMEOUT_MS, line) || !parseRequest(line, verb, index, path)) {
        writeAll(peer, "refused not a request\n");
    } else if (handler(verb, index, path, why)) {
        writeAll(peer, "ok\n");
    } else {
        writeAll(peer, "refused " + why + "\n");
    }
    close(peer);
}

bool askServer(int pid, const std::string& request, std::string& answer, std::string& error, int answerMs) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("socket");
        return false;
    }
    sockaddr_un address;
    const socklen_t length = addressOf(pid, address);
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    if (!ok) {
        error = "its server (process " + std::to_string(pid) + ") takes no request: " + std::strerror(errno);
    } else {
        writeAll(fd, request + "\n");
        ok = readLine(fd, answerMs, answer);
        if (!ok) {
            error = "its server (process " + std::to_string(pid) + ") gave no answer";
        }
    }
    close(fd);
    return ok;
}

}  // namespace vdrive_server
