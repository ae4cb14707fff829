// An MMC CD-ROM drive emulated in software from a disc image.
//
// A drive is opened from a path: a disc image (.iso, .cue, .ccd) or a drive
// file (.drive) that names an image and sets the drive's identity, its
// capability bits and the faults it shows. While a drive is held, opening
// the same path again returns the same drive, with its head position and
// fault counters, which is what a program that opens the device for every
// command expects (the pass-through road holds the drives of the latest
// paths it served).
#pragma once

#include <memory>
#include <string>

#include "mmc/drive.h"

namespace virtual_drive {

// The drive's interface (mmc/drive.h): Request in, Reply out.
using mmc::Direction;
using mmc::Drive;
using mmc::Reply;
using mmc::Request;
using mmc::STATUS_CHECK_CONDITION;
using mmc::STATUS_GOOD;

// Opens the drive at path (an image or a drive file). While someone holds a
// drive, opening its path again gives that same drive (its state included);
// once the last holder lets go, it is released, and the next open parses the
// path anew. On failure returns null and sets error to a
// message that names the file, and for a text file the line, and what is wrong.
std::shared_ptr<Drive> openDrive(const std::string& path, std::string& error);

// A person at the drive. pressEject is its eject button: the tray opens
// (a host learns of the removal from GET EVENT STATUS NOTIFICATION), unless
// a host has locked it (PREVENT ALLOW MEDIUM REMOVAL): then the tray stays,
// the host is told of an eject request, and the answer is false with the
// reason in error. loadDisc puts the disc of path (an image, or a drive
// file, which then describes the drive from then on) in the drive: the old
// disc comes out, the tray closes on the new one, and a host learns of it
// by a media event and UNIT ATTENTION (06/28/00). A locked tray refuses it
// as pressEject does; a path that does not load leaves the drive as it was.
// Both refuse a drive not made by openDrive.
bool pressEject(Drive& drive, std::string& error);
bool loadDisc(Drive& drive, const std::string& path, std::string& error);

// True when path names a file that openDrive serves (by its name's ending:
// .iso, .cue, .ccd, .drive; also a .bin or .img with a cue or ccd beside it).
bool isDriveFileName(const std::string& path);

}  // namespace virtual_drive
