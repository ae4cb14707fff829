#include "chd_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chd_libraries.h"
#include "mmc/byte_order.h"

namespace virtual_drive {

namespace {

constexpr char MAGIC[] = "MComprHD";
constexpr std::uint32_t MAX_HUNK_BYTES = 16u << 20;
constexpr std::uint64_t MAX_LOGICAL_BYTES = 8ull << 30;
constexpr std::uint32_t MAX_HUNKS = 1u << 20;
constexpr std::size_t MAX_METADATA_ENTRIES = 1024;
constexpr std::uint32_t MAX_METADATA_BYTES = 1u << 20;
constexpr std::uint8_t METADATA_CHECKSUM = 0x01;  // the entry counts in the overall SHA-1
constexpr std::uint32_t V34_HAS_PARENT = 0x01;
constexpr std::uint32_t V34_ZLIB_PLUS = 2;

std::uint64_t be64(const std::uint8_t* p) { return std::uint64_t{mmc::be32(p)} << 32 | mmc::be32(p + 4); }

Sha1Digest digestAt(const std::uint8_t* p) {
    Sha1Digest d{};
    std::memcpy(d.data(), p, d.size());
    return d;
}

bool isZero(const Sha1Digest& d) {
    return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

std::string offsetText(std::uint64_t offset) { return "offset " + std::to_string(offset); }

}  // namespace

std::shared_ptr<ChdFile> ChdFile::open(const std::string& path, std::string& error) {
    auto file = ImageFile::open(path, error);
    if (!file) {
        return nullptr;
    }
    std::string missing;
    const ChdLibraries* calls = chdLibraries(missing);
    if (calls == nullptr) {
        error = path + ": a CHD, and its codecs cannot be decoded: " + missing;
        return nullptr;
    }
    std::shared_ptr<ChdFile> chd(new ChdFile(file, *calls));
    std::string problem = chd->readHeader();
    if (problem.empty()) {
        problem = chd->readMap();
    }
    if (problem.empty()) {
        problem = chd->readMetadata();
    }
    if (!problem.empty()) {
        error = path + ": " + problem;
        return nullptr;
    }
    chd->decoder_ = std::make_unique<HunkDecoder>(*calls, chd->hunkBytes_);
    chd->cacheLimit_ = std::max<std::size_t>(2, CHD_CACHE_BYTES / chd->hunkBytes_);
    return chd;
}

std::string ChdFile::readHeader() {
    std::uint8_t h[124] = {};
    if (file_->size() < 16 || !file_->read(0, h, 16) || std::memcmp(h, MAGIC, 8) != 0) {
        return "not a CHD (no MComprHD mark)";
    }
    headerLength_ = mmc::be32(h + 8);
    version_ = static_cast<int>(mmc::be32(h + 12));
    const std::uint32_t wanted = version_ == 5 ? 124 : version_ == 4 ? 108 : version_ == 3 ? 120 : 0;
    if (wanted == 0) {
        return "CHD version " + std::to_string(version_) + ", not 3, 4 or 5";
    }
    if (headerLength_ != wanted || file_->size() < wanted || !file_->read(0, h, wanted)) {
        return "the CHD version " + std::to_string(version_) + " header is cut short or of length " +
               std::to_string(headerLength_);
    }
    Sha1Digest parent{};
    std::uint32_t hunkCount = 0;
    if (version_ == 5) {
        for (int i = 0; i < 4; ++i) {
            codecs_[i] = mmc::be32(h + 16 + 4 * i);
        }
        logicalBytes_ = be64(h + 32);
        mapOffset_ = be64(h + 40);
        metaOffset_ = be64(h + 48);
        hunkBytes_ = mmc::be32(h + 56);
        unitBytes_ = mmc::be32(h + 60);
        rawSha1_ = digestAt(h + 64);
        sha1_ = digestAt(h + 84);
        parent = digestAt(h + 104);
        if (hunkBytes_ != 0 && hunkBytes_ <= MAX_HUNK_BYTES) {
            hunkCount = static_cast<std::uint32_t>(
                std::min<std::uint64_t>((logicalBytes_ + hunkBytes_ - 1) / hunkBytes_, MAX_HUNKS + 1ull));
        }
    } else {
        const std::uint32_t flags = mmc::be32(h + 16);
        v34Compression_ = mmc::be32(h + 20);
        hunkCount = mmc::be32(h + 24);
        logicalBytes_ = be64(h + 28);
        metaOffset_ = be64(h + 36);
        hunkBytes_ = mmc::be32(h + (version_ == 4 ? 44 : 76));
        sha1_ = digestAt(h + (version_ == 4 ? 48 : 80));
        rawSha1_ = version_ == 4 ? digestAt(h + 88) : sha1_;
        parent[0] = (flags & V34_HAS_PARENT) != 0 ? 1 : 0;
        mapOffset_ = headerLength_;
        unitBytes_ = hunkBytes_ % CHD_FRAME == 0 ? CHD_FRAME : hunkBytes_;
        if (v34Compression_ > V34_ZLIB_PLUS) {
            return "CHD compression " + std::to_string(v34Compression_) + ", not zlib";
        }
    }
    if (!isZero(parent)) {
        return "a CHD with a parent (a difference from another CHD), which the drive does not read";
    }
    if (hunkBytes_ == 0 || hunkBytes_ > MAX_HUNK_BYTES || unitBytes_ == 0 || hunkBytes_ % unitBytes_ != 0) {
        return "hunks of " + std::to_string(hunkBytes_) + " bytes in units of " + std::to_string(unitBytes_) +
               " (at most " + std::to_string(MAX_HUNK_BYTES) + ", whole units)";
    }
    if (logicalBytes_ > MAX_LOGICAL_BYTES || hunkCount > MAX_HUNKS ||
        logicalBytes_ > std::uint64_t{hunkCount} * hunkBytes_) {
        return "a logical size of " + std::to_string(logicalBytes_) + " bytes in " + std::to_string(hunkCount) +
               " hunks (at most " + std::to_string(MAX_LOGICAL_BYTES) + " bytes)";
    }
    hunks_.resize(hunkCount);
    for (std::uint32_t codec : codecs_) {
        if (codec != 0 && !codecDecoded(codec)) {
            return "codec " + codecName(codec) + " is not one the drive decodes";
        }
    }
    return {};
}

std::string ChdFile::readMap() {
    MapShape shape{static_cast<std::uint32_t>(hunks_.size()), hunkBytes_, unitBytes_, file_->size()};
    const bool compressed = version_ == 5 && codecs_[0] != 0;
    std::uint64_t length = version_ == 5 ? std::uint64_t{shape.hunkCount} * 4 : std::uint64_t{shape.hunkCount} * 16;
    if (compressed) {
        std::uint8_t header[4];
        if (mapOffset_ > file_->size() || file_->size() - mapOffset_ < 16 || !file_->read(mapOffset_, header, 4)) {
            return "the map at " + offsetText(mapOffset_) + " lies outside the file";
        }
        length = 16 + std::uint64_t{mmc::be32(header)};
        if (length > 16 + std::uint64_t{shape.hunkCount} * 16 + 1024) {
            return "the map at " + offsetText(mapOffset_) + " says it is " + std::to_string(length) +
                   " bytes long, more than its hunks need";
        }
    }
    if (mapOffset_ > file_->size() || length > file_->size() - mapOffset_) {
        return "the map at " + offsetText(mapOffset_) + " (" + std::to_string(length) +
               " bytes) passes the end of the file";
    }
    std::vector<std::uint8_t> map(static_cast<std::size_t>(length));
    if (!file_->read(mapOffset_, map.data(), map.size())) {
        return "the map at " + offsetText(mapOffset_) + " cannot be read";
    }
    std::string problem = compressed      ? decodeCompressedMap(map, shape, hunks_)
                          : version_ == 5 ? decodePlainMap(map, shape, hunks_)
                                          : decodeV34Map(map, shape, hunks_);
    if (!problem.empty()) {
        return "map at " + offsetText(mapOffset_) + ": " + problem;
    }
    for (std::size_t n = 0; n < hunks_.size(); ++n) {
        Hunk& h = hunks_[n];
        if (h.kind == HunkKind::parent) {
            return "map at " + offsetText(mapOffset_) + ": hunk " + std::to_string(n) +
                   " lies in a parent CHD, and the header names none";
        }
        if (h.kind == HunkKind::codec && version_ == 5 && codecs_[h.codec] == 0) {
            return "map at " + offsetText(mapOffset_) + ": hunk " + std::to_string(n) + " names codec slot " +
                   std::to_string(h.codec) + ", which the header leaves empty";
        }
        if (h.kind == HunkKind::copy && hunks_[h.offset].kind == HunkKind::copy) {
            h.offset = hunks_[h.offset].offset;  // a copy of a copy: of what that one copies
        }
    }
    return {};
}

std::string ChdFile::readMetadata() {
    std::uint64_t at = metaOffset_;
    std::set<std::uint64_t> seen;
    std::uint64_t total = 0;
    while (at != 0) {
        if (metadata_.size() >= MAX_METADATA_ENTRIES || !seen.insert(at).second) {
            return "metadata at " + offsetText(at) + ": more than " + std::to_string(MAX_METADATA_ENTRIES) +
                   " entries, or entries that loop";
        }
        std::uint8_t header[16];
        if (at > file_->size() || file_->size() - at < 16 || !file_->read(at, header, 16)) {
            return "metadata at " + offsetText(at) + " lies outside the file";
        }
        ChdMetadata entry;
        entry.tag = mmc::be32(header);
        entry.flags = header[4];
        const std::uint32_t length = mmc::be24(header + 5);
        total += length;
        if (length > file_->size() - at - 16 || total > MAX_METADATA_BYTES) {
            return "metadata at " + offsetText(at) + ": " + std::to_string(length) +
                   " bytes that pass the end of the file or the metadata's bound";
        }
        entry.data.resize(length);
        if (!file_->read(at + 16, entry.data.data(), length)) {
            return "metadata at " + offsetText(at) + " cannot be read";
        }
        metadata_.push_back(std::move(entry));
        at = be64(header + 8);
    }
    return {};
}

void ChdFile::report(std::uint32_t number, const std::string& what) {
    if (!reported_.insert(number).second) {
        return;
    }
    const Hunk& h = hunks_[number];
    const bool inFile = h.kind == HunkKind::codec || h.kind == HunkKind::stored;
    const std::string where = inFile ? " (" + offsetText(h.offset) + ")" : "";
    std::fprintf(stderr, "-ERR: %s: hunk %u%s: %s; its sectors read as MEDIUM ERROR\n", path().c_str(), number,
                 where.c_str(), what.c_str());
}

std::string ChdFile::decodeHunk(std::uint32_t number, std::uint8_t* out) {
    const Hunk& h = hunks_[number];
    switch (h.kind) {
    case HunkKind::zeros:
        std::memset(out, 0, hunkBytes_);
        return {};
    case HunkKind::repeated:
        for (std::uint32_t i = 0; i < hunkBytes_; ++i) {
            out[i] = static_cast<std::uint8_t>(h.offset >> (56 - 8 * (i % 8)));
        }
        return {};
    case HunkKind::copy: {
        const std::uint8_t* source = hunk(static_cast<std::uint32_t>(h.offset));
        if (source == nullptr) {
            return "a copy of hunk " + std::to_string(h.offset) + ", which cannot be read";
        }
        std::memcpy(out, source, hunkBytes_);
        return {};
    }
    case HunkKind::parent:
        return "it lies in a parent CHD";
    case HunkKind::stored:
    case HunkKind::codec:
        break;
    }
    std::uint8_t* packed = out;
    if (h.kind == HunkKind::codec) {
        packed_.resize(h.length);
        packed = packed_.data();
    }
    if (!file_->read(h.offset, packed, h.length)) {
        return "the file cannot be read there";
    }
    if (h.kind == HunkKind::codec) {
        const std::uint32_t codec = version_ == 5 ? codecs_[h.codec] : CODEC_DEFLATE;
        if (std::string problem = decoder_->decode(codec, packed, h.length, out); !problem.empty()) {
            return codecName(codec) + ": " + problem;
        }
    }
    if (h.checked) {
        const std::uint32_t crc =
            version_ == 5 ? chdCrc16(out, hunkBytes_) : static_cast<std::uint32_t>(calls_.zCrc32(0, out, hunkBytes_));
        if (crc != h.crc) {
            return "its CRC is " + std::to_string(crc) + ", not " + std::to_string(h.crc) + " as the map says";
        }
    }
    return {};
}

// The decoded hunk, from the cache or decoded into it; null when it cannot
// be decoded. The caller holds mutex_.
const std::uint8_t* ChdFile::hunk(std::uint32_t number) {
    if (auto found = cached_.find(number); found != cached_.end()) {
        cache_.splice(cache_.begin(), cache_, found->second);
        return found->second->second.data();
    }
    std::vector<std::uint8_t> bytes(hunkBytes_);
    if (std::string problem = decodeHunk(number, bytes.data()); !problem.empty()) {
        report(number, problem);
        return nullptr;
    }
    if (cache_.size() >= cacheLimit_) {
        cached_.erase(cache_.back().first);
        cache_.pop_back();
    }
    cache_.emplace_front(number, std::move(bytes));
    cached_[number] = cache_.begin();
    return cache_.front().second.data();
}

bool ChdFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > logicalBytes_ || count > logicalBytes_ - offset) {
        std::memset(out, 0, count);
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    while (count > 0) {
        const auto number = static_cast<std::uint32_t>(offset / hunkBytes_);
        const auto within = static_cast<std::size_t>(offset % hunkBytes_);
        const std::size_t n = std::min<std::size_t>(count, hunkBytes_ - within);
        const std::uint8_t* bytes = hunk(number);
        if (bytes == nullptr) {
            std::memset(out, 0, count);
            return false;
        }
        std::memcpy(out, bytes + within, n);
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

std::string ChdFile::checkDigests() {
    if (isZero(rawSha1_)) {
        return "the header holds no SHA-1 to check";
    }
    Sha1 data;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t n = 0; n < hunks_.size(); ++n) {
            const std::uint8_t* bytes = hunk(n);
            if (bytes == nullptr) {
                return "hunk " + std::to_string(n) + " cannot be decoded";
            }
            data.add(bytes, static_cast<std::size_t>(
                                std::min<std::uint64_t>(hunkBytes_, logicalBytes_ - std::uint64_t{n} * hunkBytes_)));
        }
    }
    const Sha1Digest raw = data.finish();
    if (raw != rawSha1_) {
        return "the data's SHA-1 is " + hexOf(raw) + ", not " + hexOf(rawSha1_) + " as the header says";
    }
    if (version_ == 3) {
        return {};
    }
    // The overall SHA-1: the data's, then the tag and SHA-1 of each
    // checksummed metadata entry, in byte order.
    std::vector<std::array<std::uint8_t, 24>> entries;
    for (const ChdMetadata& m : metadata_) {
        if ((m.flags & METADATA_CHECKSUM) != 0) {
            std::array<std::uint8_t, 24> e{};
            mmc::putBe32(e.data(), m.tag);
            Sha1 s;
            s.add(m.data.data(), m.data.size());
            const Sha1Digest d = s.finish();
            std::copy(d.begin(), d.end(), e.begin() + 4);
            entries.push_back(e);
        }
    }
    std::sort(entries.begin(), entries.end());
    Sha1 overall;
    overall.add(raw.data(), raw.size());
    for (const auto& e : entries) {
        overall.add(e.data(), e.size());
    }
    const Sha1Digest all = overall.finish();
    if (all != sha1_) {
        return "the SHA-1 of the data and metadata is " + hexOf(all) + ", not " + hexOf(sha1_) + " as the header says";
    }
    return {};
}

}  // namespace virtual_drive
