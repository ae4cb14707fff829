// openDrive: a drive from a drive file or a bare image, its disc from the
// image loaders and its answers from the command engine, and the
// process-wide caches that make every image parsed once and every path one
// drive.
#include <map>
#include <mutex>

#include "commands/engine.h"
#include "images/drive_file.h"
#include "images/image_file.h"
#include "images/image_kind.h"
#include "images/loaders.h"

namespace virtual_drive {

namespace {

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

// The disc of an image path; a drive file's image may be a block device (a
// disc image on a loop device, say).
std::shared_ptr<const Disc> loadDisc(const std::string& path, bool ofDriveFile, std::string& error) {
    static std::map<std::string, std::weak_ptr<const Disc>> discs;
    if (auto disc = cached(discs, path)) {
        return disc;
    }
    auto disc = loadImage(path, ofDriveFile && isBlockDevice(path), error);
    if (disc) {
        keep(discs, path, disc);
    }
    return disc;
}

// What is wrong with the image's data when the drive file asks it checked
// against the SHA-1 the image carries (verify_sha1), else empty.
std::string verifiedImage(const DriveSettings& settings, const Disc& disc) {
    if (!settings.verifySha1) {
        return {};
    }
#if VDRIVE_CHD
    return checkImageDigest(disc);
#else
    (void)disc;
    return "the image carries no SHA-1 this build can check (a CHD does, and it has no CHD decoder)";
#endif
}

// The settings and disc of a drive file or a bare image path.
bool loadPath(const std::string& path, DriveSettings& settings, std::shared_ptr<const Disc>& disc, std::string& error) {
    if (!isReadableFile(path, error)) {
        return false;
    }
    if (extensionOf(path) == ".drive") {
        if (!parseDriveFile(path, settings, error)) {
            return false;
        }
    } else {
        settings.image = path;
    }
    if (settings.medium) {
        disc = loadDisc(settings.image, settings.image != path, error);
        if (!disc) {
            if (settings.image != path) {
                error = path + ": " + error;  // the drive file, then the image's own message
            }
            return false;
        }
        if (std::string problem = verifiedImage(settings, *disc); !problem.empty()) {
            error = path + ": " + settings.image + ": " + problem;
            return false;
        }
    }
    return true;
}

std::shared_ptr<Drive> createDrive(const std::string& path, std::string& error) {
    DriveSettings settings;
    std::shared_ptr<const Disc> disc;
    if (!loadPath(path, settings, disc, error)) {
        return nullptr;
    }
    return std::make_shared<VirtualDrive>(std::move(settings), std::move(disc));
}

constexpr const char* LOCKED = "the tray is locked (a host prevents the disc's removal); the host was asked to eject";

VirtualDrive* virtualDrive(Drive& drive, std::string& error) {
    auto* v = dynamic_cast<VirtualDrive*>(&drive);
    if (v == nullptr) {
        error = "not a virtual drive";
    }
    return v;
}

}  // namespace

bool pressEject(Drive& drive, std::string& error) {
    VirtualDrive* v = virtualDrive(drive, error);
    if (v != nullptr && !v->pressEject()) {
        error = LOCKED;
        return false;
    }
    return v != nullptr;
}

bool loadDisc(Drive& drive, const std::string& path, std::string& error) {
    VirtualDrive* v = virtualDrive(drive, error);
    if (v == nullptr) {
        return false;
    }
    DriveSettings settings;
    std::shared_ptr<const Disc> disc;
    {
        const std::lock_guard<std::mutex> lock(cacheMutex);
        if (!loadPath(path, settings, disc, error)) {
            return false;
        }
    }
    if (!v->insert(std::move(settings), std::move(disc))) {
        error = LOCKED;
        return false;
    }
    return true;
}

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

}  // namespace virtual_drive
