// A drive file (.drive): the drive's image, identity, capability bits and the
// faults it shows, one "key = value" a line, "#" starting a comment. The keys
// are listed in libs/virtual_drive/README.md.
#pragma once

#include <string>

#include "commands/drive_settings.h"

namespace virtual_drive {

// Parses the drive file at path; a relative image path is taken from the
// drive file's folder. False with a message "path:line: what" in error.
bool parseDriveFile(const std::string& path, DriveSettings& settings, std::string& error);

}  // namespace virtual_drive
