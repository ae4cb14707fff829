#include <cstdio>

#include "image_devices/image_devices.h"
#include "mcnprobe/mcnprobe.h"
#include "standard_options/standard_options.h"

namespace {

constexpr const char* USAGE =
    "USAGE:\tmcnprobe   the media catalog number of the disc in the first\n"
    "\t           drive whose inquiry text holds TEAC, and the raw answer\n\n";

}  // namespace

// Other arguments are ignored: the drive is always the one "TEAC" finds.
int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "mcnprobe", USAGE, stdout)) return *status;
    image_devices::serveImages();
    return mcnprobe::run(stdout);
}
