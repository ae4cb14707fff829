#include "spliced_source.h"

#include <algorithm>
#include <cstring>

namespace virtual_drive {

SplicedSource::SplicedSource(std::string path, std::vector<SplicedPiece> pieces, std::uint64_t size,
                             std::uint32_t blockBytes, std::uint32_t swappedBytes)
    : path_(std::move(path)),
      pieces_(std::move(pieces)),
      size_(size),
      blockBytes_(std::max(1u, blockBytes)),
      swappedBytes_(swappedBytes) {
    std::uint64_t at = 0;
    for (const SplicedPiece& p : pieces_) {
        starts_.push_back(at);
        at += p.length;
        swaps_ = swaps_ || p.swapAudioBytes;
    }
}

bool SplicedSource::readPieces(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    std::memset(out, 0, count);
    const std::uint64_t end = offset + count;
    auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    i = i == 0 ? 0 : i - 1;
    for (; i < pieces_.size() && starts_[i] < end; ++i) {
        const SplicedPiece& p = pieces_[i];
        const std::uint64_t from = std::max(offset, starts_[i]);
        const std::uint64_t to = std::min(end, starts_[i] + p.length);
        if (from >= to || !p.file) {
            continue;
        }
        std::uint8_t* at = out + (from - offset);
        if (!p.file->read(p.offset + (from - starts_[i]), at, static_cast<std::size_t>(to - from))) {
            return false;
        }
        if (!p.swapAudioBytes) {
            continue;
        }
        for (std::uint64_t b = from + (from & 1); b + 1 < to; b += 2) {
            if (b % blockBytes_ < swappedBytes_) {
                std::swap(out[b - offset], out[b + 1 - offset]);
            }
        }
    }
    return true;
}

bool SplicedSource::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    if (!swaps_ || ((offset | count) & 1) == 0) {
        return readPieces(offset, out, count);
    }
    // A swapped sample whose bytes the range cuts: read the whole pairs.
    const std::uint64_t from = offset & ~std::uint64_t{1};
    const std::uint64_t to = std::min(size_, (offset + count + 1) & ~std::uint64_t{1});
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(to - from));
    if (!readPieces(from, whole.data(), whole.size())) {
        return false;
    }
    std::memcpy(out, whole.data() + (offset - from), count);
    return true;
}

}  // namespace virtual_drive
