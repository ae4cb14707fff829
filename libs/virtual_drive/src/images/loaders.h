// One loader per image format. Each returns the disc, or null with a message
// in error that names the file, for a text file the line, and what is wrong.
#pragma once

#include <memory>
#include <string>

#include "disc/disc.h"
#include "image_file.h"

namespace virtual_drive {

// blockDevice: path may be a block device (a drive file's image).
std::shared_ptr<const Disc> loadIsoImage(const std::string& path, std::string& error, bool blockDevice = false);
std::shared_ptr<const Disc> loadCueSheet(const std::string& path, std::string& error);
std::shared_ptr<const Disc> loadCloneCd(const std::string& path, std::string& error);
std::shared_ptr<const Disc> loadCdrdaoToc(const std::string& path, std::string& error);
std::shared_ptr<const Disc> loadNeroImage(const std::string& path, std::string& error);
std::shared_ptr<const Disc> loadMdsImage(const std::string& path, std::string& error);
#if VDRIVE_CHD
std::shared_ptr<const Disc> loadChd(const std::string& path, std::string& error);
// Decodes the whole image and checks it against the SHA-1 it carries (a
// CHD's header): empty when they agree, else what differs.
std::string checkImageDigest(const Disc& disc);
#endif

}  // namespace virtual_drive
