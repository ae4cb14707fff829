#include <cstdio>

#include "image_devices/image_devices.h"
#include "standard_options/standard_options.h"
#include "trackprobe/trackprobe.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "trackprobe", trackprobe::USAGE, stdout)) return *status;
    image_devices::serveImages();
    return trackprobe::run(argc, argv, stdout, stderr);
}
