// One file of a disc image, open for the life of the process and read at
// offsets through a cache of one 64 KiB block, so that sector-by-sector reads
// cost a copy and not a system call each. Reads are serialised, so drives
// that share an image may read it from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vdrive {

class ImageFile {
public:
    // Null and a message in error when the file cannot be opened.
    static std::shared_ptr<ImageFile> open(const std::string& path, std::string& error);

    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }

    // Reads count bytes at offset. False when the file cannot be read or
    // ends before the last of them (a truncated image).
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count);

private:
    static constexpr std::uint64_t BLOCK = 64 * 1024;
    bool fillBlock(std::uint64_t start);

    std::string path_;
    std::uint64_t size_ = 0;
    std::mutex mutex_;
    std::ifstream stream_;
    std::vector<std::uint8_t> block_;
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};

}  // namespace vdrive
