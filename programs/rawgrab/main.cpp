#include <cstdio>

#include "image_devices/image_devices.h"
#include "rawgrab/rawgrab.h"
#include "standard_options/standard_options.h"

namespace {

constexpr const char* USAGE =
    "USAGE:\trawgrab [CD]   reads LBA 0 to 149 raw, with raw P-W subchannel,\n"
    "\t               into sector.dat and sector.sub\n\n"
    "\tCD      - is adapterID.targetID, \\\\.\\X:, a path or a vendor text\n"
    "\t          (default TEAC)\n\n";

}  // namespace

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "rawgrab", USAGE, stdout)) return *status;
    image_devices::serveImages();
    return rawgrab::run(argc, argv, stdout);
}
