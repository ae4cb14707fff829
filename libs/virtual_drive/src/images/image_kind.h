// Which kind of file a path names, by its name's ending: a drive file, or a
// disc image and the description file its loader reads (itself, or the cue
// sheet or CloneCD control file beside a .bin or .img).
#pragma once

#include <memory>
#include <string>

#include "disc/disc.h"

namespace virtual_drive {

// The name's extension in lower case (".cue"), or empty.
std::string extensionOf(const std::string& path);

// The disc of an image path, by the loader its kind needs. A block device
// (a drive file's image) is read as an .iso; anything else must be a
// regular file, and so must its description. Null with a message in error.
std::shared_ptr<const Disc> loadImage(const std::string& path, bool blockDevice, std::string& error);

}  // namespace virtual_drive
