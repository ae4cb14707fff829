// The virtual drive as platform's drive opener, so that CreateFileA of an
// image path gives a handle on the virtual drive serving it.
#include "image_devices/image_devices.h"

#include <memory>
#include <string>

#include "platform/devices.h"
#include "virtual_drive/virtual_drive.h"

namespace image_devices {
namespace {

std::shared_ptr<mmc::Drive> openImage(const std::string& path, std::string& error) {
    return virtual_drive::openDrive(path, error);
}

}  // namespace

void serveImages() { platform::setDriveOpener(openImage); }

}  // namespace image_devices
