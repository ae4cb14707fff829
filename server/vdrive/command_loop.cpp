#include "command_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "mmc/sense.h"

namespace vdrive_server {

bool isDataOut(std::uint8_t opcode) {
    static constexpr std::uint8_t OUT[] = {
        0x04,  // FORMAT UNIT
        0x0A,  // WRITE(6)
        0x15,  // MODE SELECT(6)
        0x2A,  // WRITE(10)
        0x2E,  // WRITE AND VERIFY(10)
        0x3B,  // WRITE BUFFER
        0x4C,  // LOG SELECT
        0x55,  // MODE SELECT(10)
        0x5D,  // SEND CUE SHEET
        0x5F,  // PERSISTENT RESERVE OUT
        0x8A,  // WRITE(16)
        0xA2,  // SEND EVENT
        0xA3,  // SEND KEY
        0xAA,  // WRITE(12)
        0xAE,  // WRITE AND VERIFY(12)
        0xB6,  // SET STREAMING
        0xBF,  // SEND DISC STRUCTURE
    };
    return std::find(std::begin(OUT), std::end(OUT), opcode) != std::end(OUT);
}

namespace {

// Copies count bytes between a flat buffer and the data area's pieces, from
// the area's start: into the pieces (toPieces) or out of them.
void copyPieces(const RingCommand& command, std::uint8_t* flat, std::size_t count, bool toPieces) {
    std::size_t at = 0;
    for (const auto& [piece, length] : command.pieces) {
        const std::size_t n = std::min(length, count - at);
        if (n == 0) {
            break;
        }
        if (toPieces) {
            std::memcpy(piece, flat + at, n);
        } else {
            std::memcpy(flat + at, piece, n);
        }
        at += n;
    }
}

// Zeros the data area from byte from to its end.
void zeroFrom(const RingCommand& command, std::size_t from) {
    std::size_t start = 0;
    for (const auto& [piece, length] : command.pieces) {
        if (start + length > from) {
            const std::size_t skip = from > start ? from - start : 0;
            std::memset(piece + skip, 0, length - skip);
        }
        start += length;
    }
}

}  // namespace

DelayGate::DelayGate() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DelayGate::~DelayGate() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void DelayGate::open() {
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
        // a counter already at its top is open too
    }
}

bool DelayGate::wait(std::uint32_t ms) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            return true;
        }
        pollfd p = {fd_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0) {
            return false;  // opened: the counter is never read, so it stays open
        }
        if (n < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(left));  // no gate to wait on
            return true;
        }
    }
}

void answerWithDrive(virtual_drive::Drive& drive, const std::string& origin, RingCommand& command,
                     std::vector<std::uint8_t>& scratch, const DelayGate* gate) {
    const bool out = command.cdbLength > 0 && isDataOut(command.cdb[0]);
    // The drive writes straight into the shared memory when it is one run,
    // else into the reused buffer, copied to the pieces afterwards.
    std::uint8_t* area = command.contiguous();
    const bool direct = area != nullptr;
    if (!direct && command.dataLength != 0) {
        if (scratch.size() < command.dataLength) {
            scratch.resize(command.dataLength);
        }
        area = scratch.data();
        if (out) {
            copyPieces(command, area, command.dataLength, false);
        }
    }
    virtual_drive::Request request;
    request.cdb = command.cdb;
    request.cdbLength = command.cdbLength;
    request.data = area;
    request.dataLength = static_cast<std::uint32_t>(command.dataLength);
    request.direction = command.dataLength == 0 ? virtual_drive::Direction::none
                        : out                   ? virtual_drive::Direction::out
                                                : virtual_drive::Direction::in;
    request.origin = origin.c_str();
    request.clockMs = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const virtual_drive::Reply reply = drive.execute(request);
    if (reply.delayMs > 0) {
        if (gate != nullptr) {
            gate->wait(reply.delayMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        }
    }
    if (reply.hostError) {
        // The kernel's interface ends a command with a SCSI status alone: a
        // host adapter error is served as a command the drive does not have.
        command.status = mmc::STATUS_CHECK_CONDITION;
        mmc::putFixedSense(command.sense, mmc::ILLEGAL_REQUEST, 0x20, 0x00);
        command.senseLength = mmc::FIXED_SENSE_LENGTH;
        return;
    }
    command.status = reply.status;
    command.senseLength = std::min<std::size_t>(reply.senseLength, sizeof command.sense);
    std::memcpy(command.sense, reply.sense.data(), command.senseLength);
    if (request.direction != virtual_drive::Direction::in) {
        return;
    }
    // Zeros past the answer, so that a kernel that takes no answer length
    // never shows stale bytes of the shared memory.
    command.transferred = reply.transferred;
    const std::size_t answered = std::min<std::size_t>(reply.transferred, command.dataLength);
    if (!direct) {
        copyPieces(command, area, answered, true);
    }
    zeroFrom(command, answered);
}

void answerNoMedium(RingCommand& command) {
    command.status = mmc::STATUS_CHECK_CONDITION;
    mmc::putFixedSense(command.sense, mmc::NOT_READY, 0x3A, 0x00);  // MEDIUM NOT PRESENT
    command.senseLength = mmc::FIXED_SENSE_LENGTH;
}

CommandLoop::~CommandLoop() { stop(); }

bool CommandLoop::start(const std::string& uio, CommandHandler handler, std::string& error) {
    if (!ring_.open(uio, error)) {
        return false;
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        error = "eventfd: " + std::string(std::strerror(errno));
        ring_.close();
        return false;
    }
    handler_ = std::move(handler);
    // Commands queued before the device was opened wake nobody: answer them now.
    ring_.serve(handler_);
    thread_ = std::thread([this] { run(); });
    return true;
}

void CommandLoop::run() {
    pollfd fds[2] = {{ring_.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return;  // the device was removed
        }
        if ((fds[0].revents & POLLIN) != 0) {
            ring_.acknowledge();
            ring_.serve(handler_);
        }
    }
}

void CommandLoop::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (write(stopFd_, &one, sizeof one) < 0) {
            // the thread ends when the ring goes away in any case
        }
        thread_.join();
    }
    if (stopFd_ >= 0) {
        close(stopFd_);
        stopFd_ = -1;
    }
    ring_.close();
}

}  // namespace vdrive_server
