#include <cstdio>

#include "drivetwin/drivetwin.h"
#include "image_devices/image_devices.h"
#include "standard_options/standard_options.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "drivetwin", drivetwin::USAGE, stdout)) return *status;
    image_devices::serveImages();
    return drivetwin::run(argc, argv, stdout, stderr);
}
