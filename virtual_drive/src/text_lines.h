// Reading the text formats (cue sheets, CloneCD control files): lines split
// into words, with double quotes around words that hold blanks, and the
// "file:line: what" form of their error messages.
#pragma once

#include <string>
#include <vector>

namespace vdrive {

std::vector<std::string> splitWords(const std::string& line);

// "path:line: what"
std::string lineError(const std::string& path, int line, const std::string& what);

// The path of a file named in a text file: relative to that file's folder.
std::string besideFile(const std::string& textPath, const std::string& name);

}  // namespace vdrive
