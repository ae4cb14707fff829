// A program of someone else's, built against the installed scsi_transport:
// prints the track list of the disc in DEVICE (any device text of the kit;
// an image path only when built with TOCPRINT_IMAGES, which serves images).
#include <scsi_transport/scsi_transport.h>
#ifdef TOCPRINT_IMAGES
#include <image_devices/image_devices.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tocprint DEVICE\n");
        return 2;
    }
#ifdef TOCPRINT_IMAGES
    image_devices::serveImages();
#endif
    // A writable device text with room for the address a vendor search writes.
    std::vector<char> device(std::strlen(argv[1]) + 8, '\0');
    std::memcpy(device.data(), argv[1], std::strlen(argv[1]));
    std::uint8_t toc[4096];
    if (readTOC(device.data(), toc, sizeof toc, 0) != 1) {
        std::fprintf(stderr, "READ TOC failed\n");
        return 1;
    }
    const std::size_t end = std::min<std::size_t>(2u + (toc[0] << 8 | toc[1]), sizeof toc);
    for (std::size_t offset = 4; offset + 8 <= end; offset += 8) {
        int minute = 0, second = 0, frame = 0;
        lbaToMSF(&minute, &second, &frame, readBE32(toc + offset + 4));
        std::printf("track %02X at %02d:%02d:%02d\n", toc[offset + 2], minute, second, frame);
    }
    return 0;
}
