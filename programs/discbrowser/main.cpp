#include <cstdio>

#include "discbrowser/discbrowser.h"
#include "image_devices/image_devices.h"
#include "standard_options/standard_options.h"

int main(int argc, char** argv) {
    if (auto status = standard_options::answer(argc, argv, "discbrowser", DISCBROWSER_USAGE, stdout)) return *status;
    image_devices::serveImages();
    return discbrowserMain(argc, argv);
}
