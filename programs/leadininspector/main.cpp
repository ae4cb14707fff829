#include <cstdio>

#include "image_devices/image_devices.h"
#include "leadininspector/leadininspector.h"
#include "standard_options/standard_options.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "leadininspector", leadininspector::USAGE, stdout))
        return *status;
    image_devices::serveImages();
    return leadininspector::run(argc, argv, stdout, stderr);
}
