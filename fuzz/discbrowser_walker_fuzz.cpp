// libFuzzer target: the directory walker on whatever sectors the input holds.
//
// Input: one byte of flags (bit 0: list the Joliet tree), then the sectors of
// a disc from LBA 16 on (the volume descriptors first). Sectors beyond the
// input do not read. The walker must never read outside its sector buffer
// (AddressSanitizer) nor descend without bound (stack, time).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "discbrowser/discbrowser.h"
#include "fake_drive.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"

// Pauses between read tries cost nothing here.
namespace platform::posix {
void Sleep(DWORD) {}
}  // namespace platform::posix

// The fake drive stands in for the transport, which keeps no failed command
// to show: the walker's own messages are all a refusal prints here.
void reportFailedCommand() {}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The listing itself is not looked at; -close_fd_mask keeps stderr quiet.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    fake::reset();
    fake::drive().putImage(std::vector<std::uint8_t>(data + 1, data + size), 16);
    char device[] = "1.0";
    listDirectory(device, 0, data[0] & 1);
    return 0;
}
