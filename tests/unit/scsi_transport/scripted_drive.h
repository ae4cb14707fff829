// A scripted drive behind a pass-through path: answers every command with
// the reply a test sets up and records what it was sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "virtual_drive/virtual_drive.h"

namespace scripted {

struct Sent {
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataLength;
    virtual_drive::Direction direction;
};

class Drive final : public virtual_drive::Drive {
public:
    virtual_drive::Reply execute(const virtual_drive::Request& request) override;
    std::uint32_t transferLimit() const override { return limit; }

    virtual_drive::Reply reply;  // answer of every command
    std::vector<std::uint8_t> answer;  // data written into a receive area
    std::vector<Sent> sent;
    std::uint32_t limit = 0;  // the road's largest transfer; 0: none
};

// Registers a fresh scripted drive under path for the pass-through road.
std::shared_ptr<Drive> installDrive(const std::string& path);

// A reply with CHECK CONDITION and fixed-format sense key/ASC/ASCQ.
virtual_drive::Reply checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

}  // namespace scripted
