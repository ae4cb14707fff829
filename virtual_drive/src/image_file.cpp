/*
 * Opens a file once, records its length, and serves reads at offsets from the one stream that all
 * callers share.
 */
#include "image_file.h"

#include <algorithm>
#include <cstring>

namespace vdrive {

std::shared_ptr<ImageFile> ImageFile::open(const std::string& path, std::string& error) {
    auto file = std::make_shared<ImageFile>();
    file->path_ = path;
    file->stream_.open(path, std::ios::binary);
    if (!file->stream_) {
        error = path + ": cannot open the file";
        return nullptr;
    }
    file->stream_.seekg(0, std::ios::end);
    const std::streamoff end = file->stream_.tellg();
    // tellg gives -1 on failure, so the sign is checked before the cast to unsigned.
    if (end < 0) {
        error = path + ": cannot read the file";
        return nullptr;
    }
    file->size_ = static_cast<std::uint64_t>(end);
    return file;
}

bool ImageFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    std::size_t available = 0;
    if (offset < size_) {
        available = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    }
    std::memset(out + available, 0, count - available);
    if (available == 0) {
        return true;
    }
    // Seek and read share one stream position, so the lock must span both.
    const std::lock_guard<std::mutex> lock(mutex_);
    // An earlier short read leaves eofbit and failbit set, and further reads would fail until they
    // are cleared.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(available));
    return static_cast<std::size_t>(stream_.gcount()) == available;
}

}  // namespace vdrive
