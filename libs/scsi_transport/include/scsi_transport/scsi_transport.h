// scsi_transport: the one door through which the kit's programs send SCSI/MMC
// commands to a CD-ROM drive, by the ASPI manager or the pass-through road.
//
// Status convention: 1 is success, every other value a failure; 255 means the
// "?" listing was printed instead of a command.
#pragma once

#include <cstddef>
#include <cstdint>

// The device address text: writable, zero-terminated. A vendor text is
// rewritten in place with the address of the drive that a bus search found.
using DeviceSpec = char*;

// A command descriptor block as the kit's builders fill it: 12 bytes, zeroed
// first. scsiExec accepts up to 16 bytes from a caller's own array.
using Cdb = std::uint8_t[12];
constexpr int CDB_SIZE = 12;
constexpr int CDB_MAX = 16;

// Direction codes.
constexpr int DIR_IN = 'B';
constexpr int DIR_OUT = 'c';

// Sense buffers hold 256 bytes.
constexpr std::size_t SENSE_BUFFER_SIZE = 256;

// Minute, second and frame; LBA 0 is 00:02:00.
struct Msf {
    std::uint8_t minute;
    std::uint8_t second;
    std::uint8_t frame;
};

// Address and byte-order helpers.
int msfToLBA(int minute, int second, int frame);
Msf lbaToMSF(int* minute, int* second, int* frame, int lba);
Msf lbaToMSFNoOffset(int* minute, int* second, int* frame, int frames);
Msf be32LBAToMSF(int* minute, int* second, int* frame, const std::uint8_t* bytes);
int readBE32(const std::uint8_t* bytes);

// Command dispatch.
int scsiExec(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction);
int scsiSend(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction);
int testUnitReady(DeviceSpec device);
int waitUnitReady(DeviceSpec device);

// The reach check, made once before a program's first command: 255 for the
// "?" listing form; 1 for an ASPI address (not checked), a vendor text that
// the bus search finds (rewritten in place, as scsiExec does) or a path that
// opens; 0 for a text that reaches no drive, after one line on standard
// error that names the text and why.
int findDrive(DeviceSpec device);

// The exit status of a program that reaches no drive: its device text leads
// nowhere, or the ASPI road finds no manager library.
constexpr int EXIT_NO_DRIVE = 1;

// ASPI road.
int aspiLoad();
[[noreturn]] void aspiNotFound();
int aspiExec(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int directionFlag);

// Pass-through road.
int sptiExec(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, std::uint8_t direction);

// Bus scan. A listing line is at most SCAN_LINE_SIZE bytes with its terminator;
// a type list holds at most 128 lines. Writes never pass outSize or listSize.
constexpr std::size_t SCAN_LINE_SIZE = 264;
constexpr std::size_t SCAN_TYPE_LIST_SIZE = 128 * SCAN_LINE_SIZE;
int scanBus(char* out, const char* text, std::size_t outSize = SCAN_LINE_SIZE);
int scanBusByType(char* list, char* out, const char* text, int type, std::size_t listSize = SCAN_TYPE_LIST_SIZE,
                  std::size_t outSize = SCAN_LINE_SIZE);

// Shared command builders.
int readCD(DeviceSpec device, void* buffer, int bufferLength, int lba, int sectors, int byte9);
int readTOC(DeviceSpec device, void* buffer, int bufferLength, int selector);
