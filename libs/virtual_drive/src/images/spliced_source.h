// The bytes of a track that a cdrdao TOC composes from several statements,
// as one run: pieces of files one after the other (raw audio stored
// big-endian byte-swapped on the way), zeros for SILENCE and ZERO, and zeros
// after the last piece up to the end of the last sector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/data_source.h"

namespace virtual_drive {

struct SplicedPiece {
    std::shared_ptr<DataSource> file;  // null: zeros
    std::uint64_t offset = 0;          // in file
    std::uint64_t length = 0;
    bool swapAudioBytes = false;  // swap the bytes of each 16-bit sample
};

class SplicedSource : public DataSource {
public:
    // swappedBytes: of each block of blockBytes, the first swappedBytes are
    // audio (the rest, a sub-channel, is never swapped).
    SplicedSource(std::string path, std::vector<SplicedPiece> pieces, std::uint64_t size, std::uint32_t blockBytes,
                  std::uint32_t swappedBytes);

    const std::string& path() const override { return path_; }
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

private:
    bool readPieces(std::uint64_t offset, std::uint8_t* out, std::size_t count);

    std::string path_;
    std::vector<SplicedPiece> pieces_;
    std::vector<std::uint64_t> starts_;  // of each piece in the run
    std::uint64_t size_ = 0;
    std::uint32_t blockBytes_ = 1;
    std::uint32_t swappedBytes_ = 0;
    bool swaps_ = false;
};

}  // namespace virtual_drive
