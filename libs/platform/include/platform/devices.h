// Drives served from inside the process on the pass-through road.
//
// CreateFileA of a regular file asks the drive opener for the drive that
// serves it: the programs set the virtual drive's (libs/image_devices), so
// that a disc image or a drive file is a device, and platform itself knows
// no drive. (A test puts a scripted drive behind a device path with
// registerDevice, platform/test_seams.h.)
#pragma once

#include <memory>
#include <string>

#include "mmc/drive.h"

namespace platform {

// The drive serving the file at path, or null with a message naming the
// file in error.
using DriveOpener = std::shared_ptr<mmc::Drive> (*)(const std::string& path, std::string& error);
void setDriveOpener(DriveOpener opener);

}  // namespace platform
