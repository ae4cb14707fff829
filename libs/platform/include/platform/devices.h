// Test seam of the pass-through road: drives served from inside the process.
//
// CreateFileA looks here first, so a test can put a scripted drive behind a
// device path without a device node or an image on disk.
#pragma once

#include <memory>
#include <string>

#include "virtual_drive/virtual_drive.h"

namespace platform {

void registerDevice(const std::string& path, std::shared_ptr<virtual_drive::Drive> drive);
void clearRegisteredDevices();

}  // namespace platform
