// A CHD file (versions 3, 4 and 5): its header, its metadata and its
// logical data, hunk by hunk as the map places them, decoded through a
// cache of hunks so that reading the disc once decodes each hunk once.
// Every size, count and offset is checked against the file before use; a
// hunk that cannot be decoded is named on standard error once, and reads
// of it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "chd_codecs.h"
#include "chd_map.h"
#include "disc/data_source.h"
#include "image_file.h"
#include "sha1.h"

namespace virtual_drive {

struct ChdMetadata {
    std::uint32_t tag = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> data;
};

// The memory the decoded hunks of one CHD may take.
constexpr std::size_t CHD_CACHE_BYTES = 32u << 20;

class ChdFile : public DataSource {
public:
    // Null and what is wrong in error (the file named) when the file is not
    // a CHD this drive reads.
    static std::shared_ptr<ChdFile> open(const std::string& path, std::string& error);

    const std::string& path() const override { return file_->path(); }
    // The logical data's length.
    std::uint64_t size() const override { return logicalBytes_; }
    bool read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override;

    int version() const { return version_; }
    const std::vector<ChdMetadata>& metadata() const { return metadata_; }
    std::uint32_t unitBytes() const { return unitBytes_; }

    // Decodes the whole data and checks it against the header's SHA-1s:
    // empty when they match, else what differs.
    std::string checkDigests();

private:
    ChdFile(std::shared_ptr<ImageFile> file, const ChdLibraries& calls) : file_(std::move(file)), calls_(calls) {}
    std::string readHeader();
    std::string readMap();
    std::string readMetadata();
    const std::uint8_t* hunk(std::uint32_t number);
    std::string decodeHunk(std::uint32_t number, std::uint8_t* out);
    void report(std::uint32_t number, const std::string& what);

    std::shared_ptr<ImageFile> file_;
    const ChdLibraries& calls_;
    int version_ = 0;
    std::uint32_t hunkBytes_ = 0;
    std::uint32_t unitBytes_ = 0;
    std::uint64_t logicalBytes_ = 0;
    std::uint64_t mapOffset_ = 0;
    std::uint64_t metaOffset_ = 0;
    std::uint32_t headerLength_ = 0;
    std::uint32_t v34Compression_ = 0;
    std::uint32_t codecs_[4] = {};
    Sha1Digest rawSha1_{};
    Sha1Digest sha1_{};
    std::vector<Hunk> hunks_;
    std::vector<ChdMetadata> metadata_;

    std::mutex mutex_;
    std::unique_ptr<HunkDecoder> decoder_;
    std::vector<std::uint8_t> packed_;  // a hunk as the file stores it
    // Decoded hunks, the most recently used first.
    std::list<std::pair<std::uint32_t, std::vector<std::uint8_t>>> cache_;
    std::unordered_map<std::uint32_t, decltype(cache_)::iterator> cached_;
    std::size_t cacheLimit_ = 0;
    std::set<std::uint32_t> reported_;
};

}  // namespace virtual_drive
