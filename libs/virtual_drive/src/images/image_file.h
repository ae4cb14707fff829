// One file of a disc image, open for the life of the process and read at
// offsets (pread: no seek) through a read-ahead block that grows from 64 KiB
// to 1 MiB while the reads go on in order, so that
// sector-by-sector reads cost a copy and not a system call each; a read of a
// block or more goes straight into the caller's memory. Reads are
// serialised, so drives that share an image may read it from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fstream>
#endif

#include "disc/data_source.h"

namespace virtual_drive {

// Whether path (symbolic links followed) names a regular file, or with
// blockDevice a block device. Anything else is refused at once with a
// message naming it: a FIFO would hold its opener for ever, and a folder
// reads as a file of some exabytes that no read succeeds in. Every file a
// drive reads (drive file, cue sheet, control file, image data) is looked at
// so before it is opened.
bool isReadableFile(const std::string& path, std::string& error, bool blockDevice = false);

// Whether a log may be appended to path: a regular file, or nothing yet.
// False with "PATH: a FIFO, not a regular file" (or the kind it is) in error.
bool isWritableLog(const std::string& path, std::string& error);

// Whether path names a block device.
bool isBlockDevice(const std::string& path);

class ImageFile : public DataSource {
public:
    ImageFile() = default;
    ~ImageFile() override;

    // Null and a message in error when the file is not a regular file (or,
    // with blockDevice, a block device) or cannot be opened.
    static std::shared_ptr<ImageFile> open(const std::string& path, std::string& error, bool blockDevice = false);

    const std::string& path() const override { return path_; }
    std::uint64_t size() const override { return size_; }

    // Reads count bytes at offset. False when the file cannot be read or
    // ends before the last of them (a truncated image).
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    static constexpr std::uint64_t BLOCK = 1024 * 1024;
    static constexpr std::uint64_t FIRST_BLOCK = 64 * 1024;
    bool fillBlock(std::uint64_t start);
    // Whether all count bytes at offset came from the file.
    bool readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count);

    std::string path_;
    std::uint64_t size_ = 0;
    std::mutex mutex_;
#ifdef _WIN32
    std::ifstream stream_;
#else
    int fd_ = -1;
#endif
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t reach_ = FIRST_BLOCK;
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};

}  // namespace virtual_drive
