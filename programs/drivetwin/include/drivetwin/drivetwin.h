// drivetwin: captures what a drive and its disc answer (identity, vital
// product data, mode pages, features, the table of contents in every form,
// disc, track and sub-channel information, and every sector raw with its P-W
// sub-channel) into a CloneCD image and a drive file that replays it.
#pragma once

#include <cstdio>

namespace drivetwin {

// The files a capture writes into OUTDIR.
inline constexpr const char* DRIVE_FILE = "twin.drive";
inline constexpr const char* CLONE_CD_FILE = "twin.ccd";
inline constexpr const char* IMAGE_FILE = "twin.img";
inline constexpr const char* SUBCHANNEL_FILE = "twin.sub";
inline constexpr const char* STATE_FILE = "twin.state";

// The usage text, for -h/--help and a command line that is not one.
inline constexpr const char* USAGE =
    "USAGE:\tdrivetwin [--retries N] [--reread] [--resume] CD OUTDIR\n"
    "\t               captures what the drive and its disc answer into OUTDIR:\n"
    "\t               a CloneCD image and a drive file that replays them\n\n"
    "\tCD          - is adapterID.targetID, \\\\.\\X:, a path or a vendor text\n"
    "\t--retries N - reads a failing sector N more times (default 0)\n"
    "\t--reread    - reads every sector twice; one that differs is read until\n"
    "\t              two reads agree and kept as unstable\n"
    "\t--resume    - goes on with the capture in OUTDIR where it stopped\n\n";

// Exit statuses.
constexpr int CAPTURE_COMPLETE = 0;
constexpr int CAPTURE_REFUSED = 1;  // bad command line, no usable answer, files that cannot be written
constexpr int CAPTURE_STOPPED = 2;  // stopped before the end: resumable

// The whole program; returns its exit status.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace drivetwin
