#include "uio_ring.h"

#include "tcmu_abi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace vdrive_server {

namespace {

std::size_t mapSize(const std::string& uio) {
    std::ifstream in("/sys/class/uio/" + uio + "/maps/map0/size");
    std::string text;
    in >> text;
    return text.empty() ? 0 : static_cast<std::size_t>(std::stoull(text, nullptr, 0));
}

// CHECK CONDITION, ILLEGAL REQUEST, INVALID FIELD IN CDB: an entry that
// points outside the shared memory.
void invalidField(RingCommand& command) {
    command.status = mmc::STATUS_CHECK_CONDITION;
    mmc::putFixedSense(command.sense, mmc::ILLEGAL_REQUEST, 0x24, 0x00);
    command.senseLength = mmc::FIXED_SENSE_LENGTH;
}

}  // namespace

std::size_t cdbLengthOf(std::uint8_t opcode, const std::uint8_t* cdb, std::size_t available) {
    static constexpr std::size_t BY_GROUP[8] = {6, 10, 10, 12, 16, 12, 10, 10};
    std::size_t n = BY_GROUP[opcode >> 5];
    if (opcode == 0x7F && available >= 8) {
        n = static_cast<std::size_t>(cdb[7]) + 8;  // variable length
    }
    return n < available ? n : available;
}

std::uint8_t* RingCommand::contiguous() const {
    if (pieces.empty()) {
        return nullptr;
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i - 1].first + pieces[i - 1].second != pieces[i].first) {
            return nullptr;
        }
    }
    return pieces.front().first;
}

void RingCommand::reset() {
    cdb = nullptr;
    cdbLength = 0;
    pieces.clear();
    dataLength = 0;
    status = 0;
    std::memset(sense, 0, sizeof sense);
    senseLength = 0;
    transferred = 0;
}

UioRing::~UioRing() { close(); }

bool UioRing::open(const std::string& uio, std::string& error) {
    const std::size_t size = mapSize(uio);
    if (size == 0) {
        error = "/sys/class/uio/" + uio + ": no memory map";
        return false;
    }
    const std::string path = "/dev/" + uio;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = path + ": mmap: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!adopt(fd, static_cast<std::uint8_t*>(p), size, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool UioRing::adopt(int fd, std::uint8_t* map, std::size_t size, std::string& error) {
    close();
    fd_ = fd;
    map_ = map;
    size_ = size;
    if (tcmu_abi_mailbox_version(map_) != 2) {
        error = "mailbox version " + std::to_string(tcmu_abi_mailbox_version(map_)) + ", not 2";
        close();
        return false;
    }
    return true;
}

void UioRing::close() {
    if (map_ != nullptr) {
        munmap(map_, size_);
        map_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool UioRing::reportsReadLength() const {
    return map_ != nullptr && tcmu_abi_reports_read_length(map_) != 0;
}

void UioRing::acknowledge() {
    std::uint32_t count = 0;
    if (::read(fd_, &count, sizeof count) < 0) {
        count = 0;  // nothing to take: poll woke for another reason
    }
}

// The entry at offset: its CDB and the pieces of its data area, every one
// checked to lie inside the mapped region.
bool UioRing::parse(std::uint32_t offset, RingCommand& command) const {
    const std::uint8_t* entry = map_ + offset;
    const std::uint64_t cdbOffset = tcmu_abi_entry_cdb_offset(entry);
    if (cdbOffset >= size_) {
        return false;
    }
    command.cdb = map_ + cdbOffset;
    command.cdbLength = cdbLengthOf(command.cdb[0], command.cdb, std::min<std::size_t>(size_ - cdbOffset, 260));
    const std::uint32_t count = tcmu_abi_entry_piece_count(entry);
    const std::size_t headerEnd = offset + tcmu_abi_entry_pieces_offset();
    if (headerEnd > size_ || count > (size_ - headerEnd) / tcmu_abi_piece_size()) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t at = 0;
        std::uint64_t length = 0;
        tcmu_abi_entry_piece(entry, i, &at, &length);
        if (at > size_ || length > size_ - at) {
            return false;
        }
        command.pieces.emplace_back(map_ + at, static_cast<std::size_t>(length));
        command.dataLength += static_cast<std::size_t>(length);
    }
    return true;
}

unsigned UioRing::serve(const CommandHandler& handler) {
    const std::uint32_t ringSize = tcmu_abi_ring_size(map_);
    const std::uint32_t ringOffset = tcmu_abi_ring_offset(map_);
    const bool withLength = reportsReadLength();
    std::uint32_t tail = tcmu_abi_tail(map_);
    unsigned answered = 0;
    unsigned passed = 0;
    while (ringSize != 0 && tail != tcmu_abi_head(map_)) {
        std::uint8_t* entry = map_ + ringOffset + tail;
        const std::uint32_t length = tcmu_abi_entry_length(entry);
        if (length == 0) {
            break;  // a damaged ring: left to the kernel's time-out
        }
        if (tcmu_abi_entry_op(entry) == TCMU_ABI_CMD) {
            RingCommand& command = command_;
            command.reset();
            if (parse(ringOffset + tail, command)) {
                handler(command);
            } else {
                invalidField(command);
            }
            // The answer overlays the request: written only now.
            tcmu_abi_entry_answer(entry, command.status, command.sense, command.senseLength, withLength,
                                  static_cast<std::uint32_t>(command.transferred));
            ++answered;
        }
        // PAD entries are skipped; task management notices need no answer.
        tail = (tail + length) % ringSize;
        tcmu_abi_set_tail(map_, tail);
        ++passed;
    }
    // One write tells the kernel of every entry passed.
    const std::uint32_t kick = 0;
    if (passed != 0 && ::write(fd_, &kick, sizeof kick) < 0) {
        return answered;  // the device is going away
    }
    return answered;
}

}  // namespace vdrive_server
