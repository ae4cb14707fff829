#include <cstdio>

#include "barcodeprobe/barcodeprobe.h"
#include "image_devices/image_devices.h"
#include "standard_options/standard_options.h"

namespace {

constexpr const char* USAGE =
    "USAGE:\tbarcodeprobe [CD]   whether the drive reads disc bar codes and\n"
    "\t                    media catalog numbers, and both codes\n\n"
    "\tCD      - is adapterID.targetID, \\\\.\\X:, a path or a vendor text\n"
    "\t          (default TEAC)\n\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "barcodeprobe", USAGE, stdout)) return *status;
    image_devices::serveImages();
    return barcodeprobe::run(argc, argv, stdout, stderr);
}
