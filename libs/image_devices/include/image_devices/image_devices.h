// Disc images and drive files as devices of the pass-through road.
//
// serveImages() makes the virtual drive (libs/virtual_drive) platform's drive
// opener (platform/devices.h): from then on, a device text that is the path
// of a disc image or a drive file reaches a virtual drive serving it. Every
// program that sends commands calls it first thing in main(); a program of
// one's own that wants images does the same and links image_devices
// (cdkit::image_devices, pkg-config cdkit-images). One that never calls it
// links no virtual drive, and an image path is no device for it.
//
// On Windows the pass-through road is the system's own and an image path is
// no device there: the call does nothing (the ASPI manager serves images on
// both systems, from WNASPI32_DRIVES).
#pragma once

namespace image_devices {

#ifdef _WIN32
inline void serveImages() {}
#else
void serveImages();
#endif

}  // namespace image_devices
