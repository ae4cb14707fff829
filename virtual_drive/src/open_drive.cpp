// openDrive and isDriveFileName: which loader serves a path, and the
// process-wide caches that make every image parsed once and every path one
// drive.
#include <filesystem>
#include <map>
#include <mutex>

#include "drive_file.h"
#include "engine.h"
#include "loaders.h"

namespace vdrive {

namespace {

std::string extensionOf(const std::string& path) {
    return lowerCase(std::filesystem::path(path).extension().string());
}

// The file beside path with the same stem and the given extension, in
// lower or upper case, or empty.
std::string sibling(const std::string& path, const std::string& extension) {
    std::string upper = extension;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    for (const std::string& candidate : {extension, upper}) {
        std::filesystem::path q(path);
        q.replace_extension(candidate);
        std::error_code ec;
        if (std::filesystem::is_regular_file(q, ec)) {
            return q.string();
        }
    }
    return {};
}

// The description file of an image path: itself, or the cue sheet or
// CloneCD control file beside a .bin or .img.
std::string descriptionOf(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext == ".bin") {
        return sibling(path, ".cue");
    }
    if (ext == ".img") {
        const std::string ccd = sibling(path, ".ccd");
        return ccd.empty() ? sibling(path, ".cue") : ccd;
    }
    return path;
}

std::mutex cacheMutex;

// The caches hold what someone else holds: a path opened again while its
// drive (or disc) lives gets the same one, and nothing outlives its last
// holder. Expired entries are dropped whenever one is added.
template <typename T>
std::shared_ptr<T> cached(const std::map<std::string, std::weak_ptr<T>>& cache, const std::string& path) {
    auto it = cache.find(path);
    return it != cache.end() ? it->second.lock() : nullptr;
}

template <typename T>
void keep(std::map<std::string, std::weak_ptr<T>>& cache, const std::string& path, const std::shared_ptr<T>& item) {
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    cache[path] = item;
}

// The disc of an image path. A drive file's image may be a block device (a
// disc image on a loop device, say), read as an .iso; anything else must be
// a regular file, and so must its description.
std::shared_ptr<const Disc> loadDisc(const std::string& path, bool ofDriveFile, std::string& error) {
    static std::map<std::string, std::weak_ptr<const Disc>> discs;
    if (auto disc = cached(discs, path)) {
        return disc;
    }
    const bool blockDevice = ofDriveFile && isBlockDevice(path);
    const std::string description = blockDevice ? path : descriptionOf(path);
    const std::string ext = extensionOf(description);
    std::shared_ptr<const Disc> disc;
    if (!isReadableFile(description, error, blockDevice)) {
        return nullptr;
    }
    if (blockDevice) {
        disc = loadIsoImage(description, error, true);
    } else if (ext == ".iso") {
        disc = loadIsoImage(description, error);
    } else if (ext == ".cue") {
        disc = loadCueSheet(description, error);
    } else if (ext == ".ccd") {
        disc = loadCloneCd(description, error);
    } else {
        error = path + ": not a disc image (an .iso, a .cue or a .ccd, or a .bin or .img beside one)";
    }
    if (disc) {
        keep(discs, path, disc);
    }
    return disc;
}

std::shared_ptr<Drive> createDrive(const std::string& path, std::string& error) {
    DriveSettings settings;
    if (!isReadableFile(path, error)) {
        return nullptr;
    }
    if (extensionOf(path) == ".drive") {
        if (!parseDriveFile(path, settings, error)) {
            return nullptr;
        }
    } else {
        settings.image = path;
    }
    std::shared_ptr<const Disc> disc;
    if (settings.medium) {
        disc = loadDisc(settings.image, settings.image != path, error);
        if (!disc) {
            if (settings.image != path) {
                error = path + ": " + error;  // the drive file, then the image's own message
            }
            return nullptr;
        }
    }
    return std::make_shared<VirtualDrive>(std::move(settings), std::move(disc));
}

}  // namespace

std::shared_ptr<Drive> openDrive(const std::string& path, std::string& error) {
    const std::lock_guard<std::mutex> lock(cacheMutex);
    static std::map<std::string, std::weak_ptr<Drive>> drives;
    if (auto drive = cached(drives, path)) {
        return drive;
    }
    auto drive = createDrive(path, error);
    if (drive) {
        keep(drives, path, drive);
    }
    return drive;
}

bool isDriveFileName(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext == ".iso" || ext == ".cue" || ext == ".ccd" || ext == ".drive") {
        return true;
    }
    return (ext == ".bin" || ext == ".img") && !descriptionOf(path).empty();
}

}  // namespace vdrive
