// An MMC CD-ROM drive emulated in software from a disc image.
//
// A drive is opened from a path: a disc image (.iso, .cue, .ccd) or a drive
// file (.drive) that names an image and sets the drive's identity, its
// capability bits and the faults it shows. While a drive is held, opening
// the same path again returns the same drive, with its head position and
// fault counters, which is what a program that opens the device for every
// command expects (the pass-through road holds the drives of the latest
// paths it served).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace virtual_drive {

enum class Direction { none, in, out };

// One command as a transport hands it to the drive.
struct Request {
    const std::uint8_t* cdb = nullptr;
    std::size_t cdbLength = 0;
    std::uint8_t* data = nullptr;  // receive (in) or send (out) area
    std::uint32_t dataLength = 0;
    Direction direction = Direction::none;
    const char* origin = "";  // the drive's address ("1.0") or path, for the trace
};

// What the drive answers. Sense is fixed format (response code 70h).
struct Reply {
    std::uint8_t status = 0;  // SCSI status: 00h GOOD, 02h CHECK CONDITION
    std::uint32_t transferred = 0;  // bytes written into (or taken from) the data area
    std::array<std::uint8_t, 18> sense{};
    std::uint8_t senseLength = 0;  // 0 with GOOD status
    std::uint32_t delayMs = 0;  // the answer is ready only after this many milliseconds
};

constexpr std::uint8_t STATUS_GOOD = 0x00;
constexpr std::uint8_t STATUS_CHECK_CONDITION = 0x02;

class Drive {
public:
    virtual ~Drive() = default;
    // Runs one command. The drive writes at most dataLength bytes into the
    // data area and never reads past cdbLength bytes of the CDB. Calls are
    // serialised by the drive itself, so a manager may call from any thread.
    virtual Reply execute(const Request& request) = 0;
};

// Opens the drive at path (an image or a drive file). While someone holds a
// drive, opening its path again gives that same drive (its state included);
// once the last holder lets go, it is released, and the next open parses the
// path anew. On failure returns null and sets error to a
// message that names the file, and for a text file the line, and what is wrong.
std::shared_ptr<Drive> openDrive(const std::string& path, std::string& error);

// True when path names a file that openDrive serves (by its name's ending:
// .iso, .cue, .ccd, .drive; also a .bin or .img with a cue or ccd beside it).
bool isDriveFileName(const std::string& path);

}  // namespace virtual_drive
