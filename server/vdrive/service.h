// What the command line runs: serving drives, listing them, detaching them.
#pragma once

#include <string>
#include <vector>

namespace vdrive_server {

// Exit statuses.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_UNAVAILABLE = 2;  // not root, no configfs, no modules

// Empty when this machine can serve drives, else what is missing.
std::string whatIsMissing();

int serve(const std::vector<std::string>& paths);
// The path made absolute (symbolic links resolved), or as given when it
// names nothing.
std::string absolutePath(const std::string& path);
int list();
// Without names: every drive whose server is gone. A name is vdriveN,
// /dev/srN or /dev/sgN.
int detach(const std::vector<std::string>& names);

// vdrive load NAME PATH: the disc of PATH (an image or a drive file) into
// the drive named; vdrive eject NAME: its eject button. Both ask the drive's
// running server.
int load(const std::string& name, const std::string& path);
int eject(const std::string& name);

// Takes drive index down: answers what waits in its ring with NOT READY
// while the LUN and the device are removed. False with a message in error.
bool takeDown(int index, const std::string& uio, std::string& error);

}  // namespace vdrive_server
