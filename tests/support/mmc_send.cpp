// mmc_send DEVICE SCRIPT: sends the commands of a script to a drive through
// the kit's transport (an ASPI address or a pass-through path, as the
// programs take them), for the end-to-end cases of commands no program
// sends. Script lines:
//   HEX BYTES [> N]   a CDB; N bytes received (none without "> N")
//   sleep MS          a pause on the platform's clock (virtual in the cases)
//   # ...             a comment
// Each command prints one line: its CDB, then "GOOD" and the N bytes
// received in hex, or the sense key, ASC and ASCQ of its refusal, or
// "no sense" with the transport's status and the SCSI status.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image_devices/image_devices.h"
#include "platform/win32.h"
#include "scsi_transport/scsi_transport.h"

namespace {

void printHex(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::printf("%s%02X", i == 0 ? "" : " ", bytes[i]);
    }
}

// One CDB line; false when it is not one.
bool sendLine(char* device, const std::string& line) {
    std::istringstream words(line);
    std::vector<std::uint8_t> cdb;
    std::string w;
    unsigned long receive = 0;
    while (words >> w) {
        if (w == ">") {
            if (!(words >> receive) || receive > 65536) {
                return false;
            }
            break;
        }
        if (w.size() != 2 || cdb.size() == CDB_MAX) {
            return false;
        }
        cdb.push_back(static_cast<std::uint8_t>(std::stoul(w, nullptr, 16)));
    }
    if (cdb.empty()) {
        return false;
    }
    std::vector<std::uint8_t> data(receive, 0);
    CommandResult result{};
    const int status =
        scsiExecResult(device, cdb.data(), static_cast<int>(cdb.size()), data.empty() ? nullptr : data.data(),
                       static_cast<std::uint32_t>(data.size()), DIR_IN, &result);
    printHex(cdb);
    const std::uint8_t* sense = result.sense;
    if (status == 1) {
        std::printf(": GOOD%s", data.empty() ? "" : " ");
        printHex(data);
    } else if (result.senseLength == 0) {
        std::printf(": no sense (status %d, SCSI status %02X)", status, result.scsiStatus);
    } else {
        std::printf(": %02X/%02X/%02X", sense[2] & 0x0F, sense[12], sense[13]);
    }
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    image_devices::serveImages();
    if (argc != 3) {
        std::fputs("usage: mmc_send DEVICE SCRIPT\n", stderr);
        return 2;
    }
    std::ifstream script(argv[2]);
    if (!script) {
        std::fprintf(stderr, "mmc_send: %s: cannot be read\n", argv[2]);
        return 2;
    }
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        if (line.compare(first, 6, "sleep ") == 0) {
            Sleep(static_cast<DWORD>(std::stoul(line.substr(first + 6))));
            continue;
        }
        if (!sendLine(argv[1], line.substr(first))) {
            std::fprintf(stderr, "mmc_send: %s:%d: not a command\n", argv[2], number);
            return 2;
        }
    }
    return 0;
}
