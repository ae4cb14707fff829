// scsi_transport: the one door through which the kit's programs send SCSI/MMC
// commands to a CD-ROM drive, by the ASPI manager or the pass-through road.
// The manual page scsi_transport(3) tells the same.
//
// Status convention: every function returns an int in which 1 is success and
// every other value a failure; 255 means the "?" listing was printed instead
// of a command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mmc/msf.h"

// The device text: writable, zero-terminated. Its forms ("?", "N.T", a
// vendor text, "\\.\X:", a /dev path, an image path) are stated once, in
// cdkit(7) under "Device texts" (man/cdkit.7); tests/unit/scsi_transport/
// device_text_test.cpp parses each of them. The pointer is not const because
// the library writes into the text: a vendor text that the bus search finds
// is rewritten in place with that drive's address ("%d.%d", where it fits),
// so that the caller's next command goes straight there.
using DeviceSpec = char*;

// A command descriptor block as the kit's builders fill it: 12 bytes, zeroed
// first. scsiExec accepts up to 16 bytes from a caller's own array.
using Cdb = std::uint8_t[12];
constexpr int CDB_SIZE = 12;
constexpr int CDB_MAX = 16;

// Direction codes; every other value is refused (-1).
constexpr int DIR_IN = 'B';   // data from the drive
constexpr int DIR_OUT = 'c';  // data to the drive

// Sense buffers hold 256 bytes.
constexpr std::size_t SENSE_BUFFER_SIZE = 256;

// Minute, second and frame; LBA 0 is 00:02:00.
using Msf = mmc::Msf;

// Address and byte-order helpers: the LBA of a minute, second and frame; the
// minute, second and frame of an LBA (through the pointers and as the Msf),
// of a frame count without the 150 frames, and of a big-endian 32-bit LBA;
// four big-endian bytes as a number.
int msfToLBA(int minute, int second, int frame);
Msf lbaToMSF(int* minute, int* second, int* frame, int lba);
Msf lbaToMSFNoOffset(int* minute, int* second, int* frame, int frames);
Msf be32LBAToMSF(int* minute, int* second, int* frame, const std::uint8_t* bytes);
int readBE32(const std::uint8_t* bytes);

// Sends one command to the drive the device text names. Returns
//    1  success
//  255  the text began with "?": the bus was listed
//    0  the text has no form (0 to 2 characters), or the ASPI request had not
//       completed within 900 ms
//   -1  a direction code other than DIR_IN and DIR_OUT; a CDB longer than 16
//       bytes ("-ERR: invalid SRB_sz" on standard error); a path that cannot
//       be opened ("-ERR: open device PATH" on standard error)
//   -2  pass-through: the platform call failed, or the drive answered CHECK
//       CONDITION (its sense copied to the sense buffer when one is given)
//  2 to 254  ASPI: the request's final status, such as 4 (SS_ERR, also when
//       no completion event could be made) or 130 (SS_NO_DEVICE)
int scsiExec(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction);

// What one command did, as the transport saw it.
//   status        scsiExec's status for the command
//   scsiStatus    the drive's SCSI status (00h GOOD, 02h CHECK CONDITION);
//                 0 when no drive answered
//   senseLength   the sense bytes the drive gave, at the start of sense (the
//                 ASPI road carries 14 of them, on CHECK CONDITION)
//   sense         those bytes, zeros after them
//   bytesMoved    the data bytes moved, never more than asked: on the
//                 pass-through road the length the platform hands back (SG_IO
//                 and the in-process drives: the length asked for less the
//                 residue; Windows: the record's DataTransferLength); on the
//                 ASPI road the request block's SRB_BufLen as the manager left
//                 it (the kit's manager writes the count it moved there; a
//                 manager that leaves the field as sent reports the length
//                 asked for), 0 for a request that no device ended
//   microseconds  how long the command took: the device's own time where it
//                 reports one (SG_IO's duration), else from the call to its
//                 end on the kit's clock (virtual time when it is in force)
struct CommandResult {
    int status;
    std::uint8_t scsiStatus;
    std::uint16_t senseLength;
    std::uint8_t sense[SENSE_BUFFER_SIZE];
    std::uint32_t bytesMoved;
    std::uint32_t microseconds;
};

// scsiExec with what the command did in result (which may be null): the same
// roads, the same status returned, no sense buffer of the caller's.
int scsiExecResult(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, void* data, std::uint32_t dataLength,
                   int direction, CommandResult* result);

// The longest data transfer one command may carry on the road to the drive
// the device text names, as the road tells it: on the pass-through road the
// port driver's capabilities (IOCTL_SCSI_GET_CAPABILITIES: its longest
// transfer, and the pages it maps less one, for a buffer that does not start
// on a page); on the ASPI road the host adapter's inquiry (the longest
// transfer in its unique parameters, bytes 4 to 7). 0 when the road tells
// none; UINT32_MAX where it sets no bound (a drive in the process). Sends no
// command to the drive.
std::uint32_t maxTransfer(DeviceSpec device);

// After a program's own message for a failed command: the CDB of the last
// command of this thread that scsiExec sent and that failed, and the drive's
// sense decoded (key, ASC/ASCQ and their MMC names), on standard error, after
// standard output is flushed:
//   "  CDB: BE 00 00 00 00 10 00 00 01 10 00 00"
//   "  sense: 05/21/00 ILLEGAL REQUEST, LOGICAL BLOCK ADDRESS OUT OF RANGE"
// or, when the drive gave no sense, "  sense: none (status N)" with
// scsiExec's status. Nothing when no command failed since the last report.
void reportFailedCommand();

// reportFailedCommand for a run of failures that may all be alike (a drive
// with no disc fails every sector the same way): nothing is written when the
// report would repeat, byte for byte, the one written last on this thread.
void reportNewFailedCommand();

// scsiExec under a second name.
int scsiSend(DeviceSpec device, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int direction);
// TEST UNIT READY; the status of scsiExec.
int testUnitReady(DeviceSpec device);
// TEST UNIT READY up to four times: 1 or 255 at once; after each failed try a
// 600 ms pause (and a bell on standard output after the second to fourth);
// -2 after the fourth.
int waitUnitReady(DeviceSpec device);

// The reach check, made once before a program's first command: 255 for the
// "?" listing form; 1 for an ASPI address whose drive answers INQUIRY within
// the 900 ms wait, a vendor text that the bus search finds (rewritten in
// place, as scsiExec does) or a path that opens and answers INQUIRY (it is
// closed again); 0 for a text that reaches no drive, after one line on
// standard error that names the text and why. INQUIRY is the one command it
// sends.
int findDrive(DeviceSpec device);

// The exit status of a program that reaches no drive: its device text leads
// nowhere, or the ASPI road finds no manager library.
constexpr int EXIT_NO_DRIVE = 1;

// ASPI road. aspiLoad loads the manager library once: 3 when it loaded it
// now, 1 when before; without it, aspiNotFound prints "-ERR:ASPI32 library
// not found" and ends the process with EXIT_NO_DRIVE. aspiExec returns the
// statuses of scsiExec's ASPI road.
int aspiLoad();
[[noreturn]] void aspiNotFound();
int aspiExec(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, int directionFlag);

// Pass-through road: the statuses of scsiExec's pass-through road.
int sptiExec(const char* path, const std::uint8_t* cdb, int cdbLength, std::uint8_t* sense, void* data,
             std::uint32_t dataLength, std::uint8_t direction);

// Bus scan: INQUIRY to 16 adapters by 8 targets. With a null out the drives
// are listed on standard output; with out and a null text the line of the
// last drive goes into out; with both, the address of the first drive whose
// inquiry text holds text. scanBusByType lists the drives of one device type
// into list. A listing line is at most SCAN_LINE_SIZE bytes with its
// terminator; a type list holds at most 128 lines. Writes never pass outSize
// or listSize. Both return 0 when the manager has no host adapter, else 1.
constexpr std::size_t SCAN_LINE_SIZE = 264;
constexpr std::size_t SCAN_TYPE_LIST_SIZE = 128 * SCAN_LINE_SIZE;
int scanBus(char* out, const char* text, std::size_t outSize = SCAN_LINE_SIZE);
int scanBusByType(char* list, char* out, const char* text, int type, std::size_t listSize = SCAN_TYPE_LIST_SIZE,
                  std::size_t outSize = SCAN_LINE_SIZE);

// Shared command builders; each returns the status of scsiExec. READ CD of
// sectors from lba, expected sector type any, byte 9 as given; READ TOC/PMA/
// ATIP in the format of selector's low byte (its second byte the track or
// session number), addresses as LBA, the buffer cleared first.
int readCD(DeviceSpec device, void* buffer, int bufferLength, int lba, int sectors, int byte9);
int readTOC(DeviceSpec device, void* buffer, int bufferLength, int selector);
