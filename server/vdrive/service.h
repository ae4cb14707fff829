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
int list();
// Without names: every drive whose server is gone. A name is vdriveN,
// /dev/srN or /dev/sgN.
int detach(const std::vector<std::string>& names);

// Takes drive index down: answers what waits in its ring with NOT READY
// while the LUN and the device are removed. False with a message in error.
bool takeDown(int index, const std::string& uio, std::string& error);

}  // namespace vdrive_server
