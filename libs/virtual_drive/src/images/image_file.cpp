#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace virtual_drive {

namespace {

const char* kindName(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::directory:
            return "a folder";
        case file_type::fifo:
            return "a FIFO";
        case file_type::socket:
            return "a socket";
        case file_type::character:
            return "a character device";
        case file_type::block:
            return "a block device";
        default:
            return "not a file";
    }
}

}  // namespace

bool isWritableLog(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found) {
        return true;
    }
    error = path + ": " + kindName(type) + ", not a regular file";
    return false;
}

bool isReadableFile(const std::string& path, std::string& error, bool blockDevice) {
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (ec) {
        error = path + ": cannot open the file";
        return false;
    }
    if (type == std::filesystem::file_type::regular || (blockDevice && type == std::filesystem::file_type::block)) {
        return true;
    }
    error = path + ": " + kindName(type) + ", not a regular file";
    return false;
}

bool isBlockDevice(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_block_file(path, ec);
}

std::shared_ptr<ImageFile> ImageFile::open(const std::string& path, std::string& error, bool blockDevice) {
    if (!isReadableFile(path, error, blockDevice)) {
        return nullptr;
    }
    auto file = std::make_shared<ImageFile>();
    file->path_ = path;
#ifdef _WIN32
    file->stream_.open(path, std::ios::binary);
    if (!file->stream_) {
        error = path + ": cannot open the file";
        return nullptr;
    }
    file->stream_.seekg(0, std::ios::end);
    const std::streamoff end = file->stream_.tellg();
#else
    file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd_ < 0) {
        error = path + ": cannot open the file";
        return nullptr;
    }
    const off_t end = ::lseek(file->fd_, 0, SEEK_END);  // a block device's size too
#endif
    if (end < 0) {
        error = path + ": cannot read the file";
        return nullptr;
    }
    file->size_ = static_cast<std::uint64_t>(end);
    return file;
}

ImageFile::~ImageFile() {
#ifndef _WIN32
    if (fd_ >= 0) {
        ::close(fd_);
    }
#endif
}

bool ImageFile::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
#ifdef _WIN32
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream_.gcount()) == count;
#else
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
#endif
}

bool ImageFile::fillBlock(std::uint64_t start) {
    // The read-ahead grows while the reads go on where the last block ended,
    // from 64 KiB to 1 MiB: a walk through scattered directories reads little,
    // a copy of a whole file reads in large blocks.
    const bool sequential = blockLength_ != 0 && start == blockStart_ + blockLength_;
    reach_ = sequential ? std::min(reach_ * 2, BLOCK) : FIRST_BLOCK;
    if (!block_) {
        block_.reset(new std::uint8_t[BLOCK]);  // not cleared: every byte used is read first
    }
    blockStart_ = start;
    blockLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(reach_, size_ - start));
    if (!readAt(start, block_.get(), blockLength_)) {
        blockLength_ = 0;
        return false;
    }
    return true;
}

bool ImageFile::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > size_ || count > size_ - offset) {
        std::memset(out, 0, count);
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count >= BLOCK) {
        return readAt(offset, out, count);  // a whole block or more: into the caller's memory
    }
    std::size_t done = 0;
    while (done < count) {
        const std::uint64_t at = offset + done;
        if (at < blockStart_ || at >= blockStart_ + blockLength_) {
            if (!fillBlock(at - at % FIRST_BLOCK)) {
                return false;
            }
        }
        const auto from = static_cast<std::size_t>(at - blockStart_);
        const std::size_t n = std::min(count - done, blockLength_ - from);
        std::memcpy(out + done, block_.get() + from, n);
        done += n;
    }
    return true;
}

}  // namespace virtual_drive
