#include "image_kind.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "image_file.h"
#include "loaders.h"
#include "text_lines.h"
#include "virtual_drive/virtual_drive.h"

namespace virtual_drive {

std::string extensionOf(const std::string& path) {
    return lowerCase(std::filesystem::path(path).extension().string());
}

namespace {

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
        const std::string cue = sibling(path, ".cue");
        return cue.empty() ? sibling(path, ".toc") : cue;
    }
    if (ext == ".mdf") {
        return sibling(path, ".mds");
    }
    if (ext == ".img") {
        const std::string ccd = sibling(path, ".ccd");
        return ccd.empty() ? sibling(path, ".cue") : ccd;
    }
    return path;
}

// The description files a track file is served through, for the message
// when none of them is beside it.
const char* descriptionsOf(const std::string& ext) {
    if (ext == ".bin") return "a .cue or .toc";
    if (ext == ".img") return "a .ccd or .cue";
    return "an .mds";
}

// Whether the file begins with mark (a CHD's "MComprHD", an MDS
// descriptor's "MEDIA DESCRIPTOR").
bool beginsWith(const std::string& path, const std::string& mark) {
    std::ifstream in(path, std::ios::binary);
    std::string head(mark.size(), '\0');
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == mark;
}

// A Nero image: "NER5" 12 bytes from its end, or "NERO" 8 bytes from it.
bool isNrg(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    char tail[12] = {};
    return size >= 12 && in.seekg(size - 12) && in.read(tail, sizeof tail) &&
           (std::memcmp(tail, "NER5", 4) == 0 || std::memcmp(tail + 4, "NERO", 4) == 0);
}

std::shared_ptr<const Disc> loadChdImage(const std::string& path, std::string& error) {
#if VDRIVE_CHD
    return loadChd(path, error);
#else
    error = path + ": a CHD, and this build of the virtual drive has no CHD decoder (zlib, liblzma and libzstd)";
    return nullptr;
#endif
}

}  // namespace

std::shared_ptr<const Disc> loadImage(const std::string& path, bool blockDevice, std::string& error) {
    const std::string description = blockDevice ? path : descriptionOf(path);
    if (description.empty()) {
        error = path + ": a track file needs " + descriptionsOf(extensionOf(path)) +
                " file of the same name beside it, and there is none";
        return nullptr;
    }
    const std::string ext = extensionOf(description);
    std::shared_ptr<const Disc> disc;
    if (!isReadableFile(description, error, blockDevice)) {
        return nullptr;
    }
    if (blockDevice) {
        disc = loadIsoImage(description, error, true);
    } else if (ext == ".chd" || beginsWith(description, "MComprHD")) {
        disc = loadChdImage(description, error);
    } else if (ext == ".nrg" || isNrg(description)) {
        disc = loadNeroImage(description, error);
    } else if (ext == ".mds" || beginsWith(description, "MEDIA DESCRIPTOR")) {
        disc = loadMdsImage(description, error);
    } else if (ext == ".iso") {
        disc = loadIsoImage(description, error);
    } else if (ext == ".cue") {
        disc = loadCueSheet(description, error);
    } else if (ext == ".ccd") {
        disc = loadCloneCd(description, error);
    } else if (ext == ".toc") {
        disc = loadCdrdaoToc(description, error);
    } else {
        error =
            path +
            ": not a disc image (an .iso, a .cue, a .ccd, a .chd, a .toc, an .nrg or an .mds, or a .bin, .img or .mdf "
            "beside one)";
    }
    return disc;
}

bool isDriveFileName(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext == ".iso" || ext == ".cue" || ext == ".ccd" || ext == ".chd" || ext == ".toc" || ext == ".nrg" ||
        ext == ".mds" || ext == ".drive") {
        return true;
    }
    return (ext == ".bin" || ext == ".img" || ext == ".mdf") && !descriptionOf(path).empty();
}

}  // namespace virtual_drive
