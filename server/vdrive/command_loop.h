// The command loop of one served drive: waits on its uio device and answers
// every command of the ring with the virtual drive, until told to stop.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uio_ring.h"
#include "virtual_drive/virtual_drive.h"

namespace vdrive_server {

// What ends a drive's delays at once: the server ending (SIGINT, SIGTERM)
// opens the gate, and every delay waiting or still to come is cut short, so
// that the commands answer and the drives can be taken down.
class DelayGate {
public:
    DelayGate();
    ~DelayGate();
    DelayGate(const DelayGate&) = delete;
    DelayGate& operator=(const DelayGate&) = delete;
    // Opens the gate for good (from any thread).
    void open();
    // Waits ms milliseconds of real time, or less when the gate opens: false
    // then.
    bool wait(std::uint32_t ms) const;

private:
    int fd_ = -1;  // an eventfd, readable once opened
};

// Runs one command of the ring on drive: the data area handed in for a
// data-out command, received for any other; the answer's length, status and
// sense as the drive gives them, zeros past the answer; a drive's delay
// waited in real time, cut short when gate opens. The drive reads and
// writes the shared memory itself when the data area is one run; a split
// one goes through scratch, which grows to the largest such command and is
// kept for the next.
void answerWithDrive(virtual_drive::Drive& drive, const std::string& origin, RingCommand& command,
                     std::vector<std::uint8_t>& scratch, const DelayGate* gate = nullptr);

// Answers every command NOT READY, MEDIUM NOT PRESENT: a drive whose server
// died, while it is taken down.
void answerNoMedium(RingCommand& command);

// True for the operation codes that carry data to the drive (writes, mode
// select, send commands): their data is handed over, never received.
bool isDataOut(std::uint8_t opcode);

class CommandLoop {
public:
    CommandLoop() = default;
    CommandLoop(const CommandLoop&) = delete;
    CommandLoop& operator=(const CommandLoop&) = delete;
    ~CommandLoop();
    // Maps /dev/<uio>, answers what is already waiting, then serves in a
    // thread of its own. False with a message in error.
    bool start(const std::string& uio, CommandHandler handler, std::string& error);
    // Ends the thread and unmaps the ring; the device stays.
    void stop();

private:
    void run();

    UioRing ring_;
    CommandHandler handler_;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace vdrive_server
