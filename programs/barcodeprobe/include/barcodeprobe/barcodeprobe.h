// barcodeprobe: whether a drive can read the disc bar code and the media
// catalog number (page 2Ah of MODE SENSE), and both codes where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "scsi_transport/scsi_transport.h"

namespace barcodeprobe {

constexpr std::size_t RECEIVE_SIZE = 4096;
constexpr std::size_t BAR_CODE_SIZE = 8;
constexpr std::size_t MCN_SIZE = 13;

// The drive looked up when the command line names none.
inline constexpr const char* DEFAULT_DEVICE = "TEAC";

// The contact address the banner names.
inline constexpr const char* CONTACT = "support@localhost";

// -1 on failure (after a message on out); otherwise the Read Bar Code bit (80h)
// or the UPC bit (40h) of page 2Ah byte 5.
int isReadBarCodeCapable(DeviceSpec device, std::FILE* out = stdout);
int isReadUPCCodeCapable(DeviceSpec device, std::FILE* out = stdout);

// -1 on failure (after a message on out), 0 when there is no code, 1 when the
// code was copied into result (8 bytes for the bar code, 13 for the MCN).
int readBarCode(DeviceSpec device, std::uint8_t* result, std::FILE* out = stdout);
int readUPCCode(DeviceSpec device, std::uint8_t* result, std::FILE* out = stdout);

// The whole program; returns its exit status.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace barcodeprobe
