// Small ISO 9660 volumes made byte by byte, for tests of the browser: a tree
// of directories and files laid out at known LBAs, optionally with a Joliet
// tree beside it, and the hostile shapes that a damaged disc can take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace iso {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t SECTOR = 2048;
// The first sector after the descriptors (primary 16, supplementary 17,
// terminator 18): where the root directory of the ISO 9660 tree goes.
constexpr std::uint32_t FIRST_FREE_LBA = 19;

Bytes bytes(const std::string& text);
Bytes ucs2(const std::u16string& text);

// One directory record, padded to an even length.
Bytes record(const Bytes& identifier, std::uint32_t extent, std::uint32_t dataLength, bool directory);

struct Node {
    Bytes isoName;     // as recorded, version suffix included for files
    Bytes jolietName;  // UCS-2 big-endian
    bool directory = false;
    Bytes content;     // files
    std::vector<Node> children;
};

Node file(const std::string& isoName, Bytes content, const std::u16string& jolietName = u"");
Node directory(const std::string& isoName, std::vector<Node> children, const std::u16string& jolietName = u"");

// Where build() put things, in the order of a depth-first walk.
struct Placed {
    std::string path;  // ISO 9660 names joined by "/"
    std::uint32_t extent;
    std::uint32_t dataLength;
};

struct Volume {
    Bytes image;  // from LBA 0
    std::vector<Placed> isoDirectories;
    std::vector<Placed> jolietDirectories;
    std::vector<Placed> files;
};

// Descriptors at 16 to 18, the ISO 9660 directories from LBA 19 in
// depth-first order, then (with joliet) the Joliet directories, then the
// files' data, each file from a sector of its own.
Volume build(const Node& root, bool joliet);

// A primary (type 1) or supplementary (type 2) volume descriptor holding
// rootRecord at byte 156.
Bytes volumeDescriptor(std::uint8_t type, const Bytes& rootRecord);

// Writes sectorBytes at lba into image, growing it as needed.
void put(Bytes& image, std::uint32_t lba, const Bytes& sectorBytes);

// A chain of directories, each in the sector after its parent: the root at
// LBA 19 and `levels` directories named "D" below it.
Bytes chain(int levels);

// Every sector from LBA 19 to 19 + count - 1 is a directory of two sectors
// whose only subdirectory, "AGAIN", starts at the next LBA: each directory
// points to itself one sector higher, so paths to the same extents multiply.
Bytes selfAtHigherLBA(int count);

// Sets the Volume Space Size (in sectors) of the descriptor at lba.
void setVolumeSpace(Bytes& image, std::uint32_t lba, std::uint32_t sectors);

// The shape whose listing grew with the square of the disc: `count` sectors
// from LBA 19 on, each a directory whose only subdirectory "UP" starts one
// sector higher and whose Data Length covers every sector from its own to
// the volume's end (19 + count, the Volume Space Size of the descriptors).
// With joliet, a supplementary descriptor at 17 names the same root.
Bytes stairs(int count, bool joliet = false);

}  // namespace iso
