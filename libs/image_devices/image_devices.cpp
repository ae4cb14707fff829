// Disc images and drive files as devices of the pass-through road: when the
// program starts, the virtual drive becomes platform's drive opener, so that
// CreateFileA of an image path gives a handle on its virtual drive.
#include <memory>
#include <string>

#include "platform/devices.h"
#include "virtual_drive/virtual_drive.h"

namespace {

std::shared_ptr<mmc::Drive> openImage(const std::string& path, std::string& error) {
    return virtual_drive::openDrive(path, error);
}

const bool registered = (platform::setDriveOpener(openImage), true);

}  // namespace
