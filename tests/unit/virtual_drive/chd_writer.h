// A small CHD writer for the tests, from the published layout: version 5
// with a compressed map (a fixed 4-bit code of the hunk kinds) and the CD
// codecs on Deflate or Zstandard, or an uncompressed map; versions 3 and 4
// with Deflate hunks. Hunks equal to an earlier one are stored as copies.
// chdman checks what it writes (verify, extractcd) where chdman knows the
// codec; Debian's chdman has no Zstandard, which is why the tests write
// cdzs CHDs themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdrive_test {

struct ChdRecipe {
    int version = 5;
    std::string codec = "cdzs";        // version 5: cdzs, cdzl or none; 3 and 4: Deflate
    std::vector<std::string> tracks;   // metadata texts, CHT2 (5) or CHTR (3, 4)
    std::vector<std::uint8_t> frames;  // the logical data, 2448 bytes a frame
    std::uint32_t framesPerHunk = 8;
    bool copies = true;                  // hunks equal to an earlier one as copies
    std::uint64_t firstOffsetShift = 0;  // moved on so that hunks pass the file's end
};

std::vector<std::uint8_t> writeChd(const ChdRecipe& recipe);

}  // namespace vdrive_test
