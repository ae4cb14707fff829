// The machine's CD-ROM drive letters on the bus, on Windows, when no system
// manager answers: one host adapter per letter whose drive type is
// DRIVE_CDROM, in letter order, numbered after the adapters of the virtual
// drives; the drive is target 0. Its commands go by SCSI pass-through to
// \\.\X:, opened for each command as the kit's pass-through road opens it.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bus.h"
#include "platform/pass_through.h"

namespace wnaspi32 {
namespace {

constexpr std::uint8_t INQUIRY = 0x12;
constexpr std::uint8_t INQUIRY_LENGTH = 36;
constexpr int NO_DEVICE_TYPE = 0x1F;

class DriveLetter final : public Device {
public:
    explicit DriveLetter(char letter) : path_(std::string("\\\\.\\") + letter + ":") {}

    int deviceType() override {
        std::uint8_t cdb[6] = {INQUIRY, 0, 0, 0, INQUIRY_LENGTH, 0};
        std::uint8_t answer[INQUIRY_LENGTH] = {};
        const Ending ending = execute({cdb, sizeof cdb, answer, sizeof answer, true});
        return ending.status == SS_COMP ? answer[0] & 0x1F : NO_DEVICE_TYPE;
    }

    Ending execute(const Command& command) override {
        Ending ending;
        HANDLE device = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            ending.status = SS_ERR;
            ending.hostStatus = HASTAT_SEL_TO;
            return ending;
        }
        const std::uint8_t direction = command.dataIn ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
        platform::PassThroughReply reply;
        const platform::PassThroughOutcome outcome = platform::passThroughDirect(
            device, {command.cdb, static_cast<int>(command.cdbLength), command.data, command.dataLength, direction},
            reply);
        CloseHandle(device);
        if (!outcome.sent) {
            ending.status = SS_ERR;
            ending.hostStatus = HASTAT_SEL_TO;
            return ending;
        }
        ending.targetStatus = outcome.scsiStatus;
        ending.status = outcome.scsiStatus == 0 ? SS_COMP : SS_ERR;
        ending.transferred = outcome.transferred;
        // Only the bytes the drive gave: the rest of the reply area holds fill.
        std::memcpy(ending.sense, reply.sense(), std::min<std::size_t>(outcome.senseLength, sizeof ending.sense));
        return ending;
    }

private:
    std::string path_;
};

}  // namespace

void addDriveLetters(Bus& bus) {
    int adapter = 0;
    for (const auto& device : bus.devices) adapter = std::max(adapter, device.first.first + 1);
    const DWORD letters = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if ((letters & (DWORD{1} << (letter - 'A'))) == 0) continue;
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) != DRIVE_CDROM) continue;
        bus.devices[{adapter++, 0}] = std::make_unique<DriveLetter>(letter);
    }
}

}  // namespace wnaspi32
