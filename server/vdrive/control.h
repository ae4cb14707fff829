// The door of a running server for `vdrive load`, `vdrive eject` and
// `vdrive detach`: a Unix socket in the abstract namespace named after the
// server's process, which takes one request a connection from root alone:
//   "load N PATH\n"   puts the disc of PATH in drive N
//   "eject N\n"       presses drive N's eject button
//   "detach N\n"      takes drive N down (its delays end first)
// and answers "ok\n" or "refused WHY\n".
#pragma once

#include <functional>
#include <string>

namespace vdrive_server {

// What the server does with a request: true, or false with why.
using ControlHandler =
    std::function<bool(const std::string& verb, int index, const std::string& path, std::string& why)>;

class ControlSocket {
public:
    ControlSocket() = default;
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;
    ~ControlSocket();
    // Listens at this process's address. False with a message in error.
    bool open(std::string& error);
    int fd() const { return fd_; }
    // Takes one waiting connection, runs its request and answers it.
    void serveOne(const ControlHandler& handler);

private:
    int fd_ = -1;
};

// Sends request to the server of process pid; its answer without the line
// end in answer. False when the server cannot be reached or gives no answer
// within answerMs (error says why).
bool askServer(int pid, const std::string& request, std::string& answer, std::string& error, int answerMs = 120000);

}  // namespace vdrive_server
