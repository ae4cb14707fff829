#include "scripted_drive.h"

#include <algorithm>
#include <cstring>

#include "platform/test_seams.h"

namespace scripted {

virtual_drive::Reply Drive::execute(const virtual_drive::Request& request) {
    sent.push_back({std::vector<std::uint8_t>(request.cdb, request.cdb + request.cdbLength), request.dataLength,
                    request.direction});
    virtual_drive::Reply result = reply;
    if (request.direction == virtual_drive::Direction::in && reply.status == virtual_drive::STATUS_GOOD) {
        result.transferred = static_cast<std::uint32_t>(std::min<std::size_t>(request.dataLength, answer.size()));
        if (result.transferred > 0) std::memcpy(request.data, answer.data(), result.transferred);
    }
    return result;
}

std::shared_ptr<Drive> installDrive(const std::string& path) {
    auto drive = std::make_shared<Drive>();
    platform::registerDevice(path, drive);
    return drive;
}

virtual_drive::Reply checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    virtual_drive::Reply reply;
    reply.status = virtual_drive::STATUS_CHECK_CONDITION;
    reply.sense = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
    reply.senseLength = 18;
    return reply;
}

}  // namespace scripted
