// The words of a cdrdao TOC file: keywords, numbers and MM:SS:FF times,
// strings in double quotes (with \" \\ and octal escapes), #byte offsets and
// the marks { } , :, each with its line; // comments run to the end of a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace virtual_drive {

struct TocToken {
    enum class Kind : std::uint8_t { word, string, offset, mark };
    Kind kind = Kind::word;
    std::string text;  // a word, a string's characters, an offset's digits, a mark
    int line = 0;
};

// False with the line and what is wrong (an unclosed string, a character
// no word holds, a # without digits).
bool tokenizeToc(const std::string& text, std::vector<TocToken>& out, int& line, std::string& what);

}  // namespace virtual_drive
