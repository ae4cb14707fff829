// A drive in memory behind the transport's entry points, for tests of the
// browser's functions: sectors by LBA, unreadable LBAs, a TOC reply, and a
// log of the commands it was sent. Link it in place of scsi_transport's
// builders and dispatch.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake {

struct Drive {
    std::map<int, std::vector<std::uint8_t>> sectors;  // 2048 bytes each; a missing LBA does not read
    std::set<int> unreadable;
    std::map<int, std::size_t> delivered;  // bytes a GOOD read of the LBA brings, when fewer than 2048
    std::vector<std::uint8_t> toc;  // the READ TOC/PMA/ATIP reply, as many bytes as the drive sends
    std::string vendor = "TEAC";    // a vendor text containing this is rewritten to "1.0"
    std::vector<std::string> log;   // "listing", "search TEAC", "read 1.0 16", "toc 1.0"
    int readFailureStatus = -2;

    void putImage(const std::vector<std::uint8_t>& image, int firstLBA = 0);
    int reads() const;  // READ CD commands sent
};

Drive& drive();
void reset();

}  // namespace fake
