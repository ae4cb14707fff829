// The bytes an image stores for its sectors, read at offsets: a file as it
// lies on disk, or audio decoded from a compressed file. Sources may be
// shared by drives on several threads: read is safe to call from any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace virtual_drive {

class DataSource {
public:
    DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;
    virtual ~DataSource() = default;

    // The file the bytes come from, for messages.
    virtual const std::string& path() const = 0;
    virtual std::uint64_t size() const = 0;

    // Reads count bytes at offset. False when they cannot be read or the
    // source ends before the last of them; out is then not all filled.
    virtual bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) = 0;
};

}  // namespace virtual_drive
