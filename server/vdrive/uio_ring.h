// The command ring a kernel-served SCSI device shares with its server: the
// mailbox, the ring of command entries and the data area of one /dev/uioN,
// mapped into this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mmc/sense.h"

namespace vdrive_server {

// One command as the ring hands it over. The data area may be split in
// several pieces of the shared memory; reply fields are filled by the handler.
// The ring reuses one RingCommand for every command, so that the pieces'
// storage is allocated once and not per command.
struct RingCommand {
    const std::uint8_t* cdb = nullptr;
    std::size_t cdbLength = 0;
    std::vector<std::pair<std::uint8_t*, std::size_t>> pieces;  // the data area, in order
    std::size_t dataLength = 0;                                  // the pieces' sum

    std::uint8_t status = 0;
    std::uint8_t sense[mmc::SENSE_MAX] = {};
    std::size_t senseLength = 0;
    std::size_t transferred = 0;  // bytes of data written for a data-in command

    // The data area as one run of memory (one piece, or pieces that lie end
    // to end); null when it is split or empty.
    std::uint8_t* contiguous() const;
    // Empties every field for the next command; the pieces keep their storage.
    void reset();
};

using CommandHandler = std::function<void(RingCommand&)>;

class UioRing {
public:
    UioRing() = default;
    UioRing(const UioRing&) = delete;
    UioRing& operator=(const UioRing&) = delete;
    ~UioRing();

    // Opens /dev/<uio> (e.g. "uio0") and maps its first memory region.
    // False with a message in error.
    bool open(const std::string& uio, std::string& error);
    // Takes over an open device and its mapping (size bytes, the mailbox
    // first); close() unmaps and closes them. False with a message in error
    // when the mailbox is not of version 2.
    bool adopt(int fd, std::uint8_t* map, std::size_t size, std::string& error);
    int fd() const { return fd_; }
    // True when the kernel takes the answer's data length (short answers
    // report their residual).
    bool reportsReadLength() const;
    // Answers every command waiting in the ring, including those that come
    // while it runs, then tells the kernel of them all with one write.
    // Returns the number of commands answered.
    unsigned serve(const CommandHandler& handler);
    // Takes the kernel's wake-up count after poll() said the fd is readable.
    void acknowledge();
    void close();

private:
    bool parse(std::uint32_t offset, RingCommand& command) const;

    int fd_ = -1;
    std::uint8_t* map_ = nullptr;
    std::size_t size_ = 0;
    RingCommand command_;
};

// The command descriptor block's length from its operation code's group.
std::size_t cdbLengthOf(std::uint8_t opcode, const std::uint8_t* cdb, std::size_t available);

}  // namespace vdrive_server
