// Reading the text formats (drive files, cue sheets, CloneCD control files):
// lines split into words, with double quotes around words that hold blanks,
// the "file:line: what" form of their error messages, and the values they
// hold (trimmed text, integers, hex bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mmc/ascii.h"

namespace virtual_drive {

std::vector<std::string> splitWords(const std::string& line);

// "path:line: what"
std::string lineError(const std::string& path, int line, const std::string& what);

// The path of a file named in a text file: relative to that file's folder.
std::string besideFile(const std::string& textPath, const std::string& name);

// besideFile, and when no file has that path, the one file in its folder
// whose name matches ignoring the case of ASCII letters (names written on
// systems whose file names ignore case: "CDDA.BIN" for cdda.bin). False,
// with both names in what, when two files match; path is then empty.
bool findBeside(const std::string& textPath, const std::string& name, std::string& path, std::string& what);

std::string trim(const std::string& text);
using mmc::lowerCase;
using mmc::upperCase;
// Hex bytes separated by blanks, each word two digits a byte ("00 1F",
// "001F"); false on anything else ("0 1F", "00,1F").
bool parseHexBytes(const std::string& text, std::vector<std::uint8_t>& out);
// Decimal digits after an optional minus ("-5"); "+5", "5 6" or "" are none.
bool parseInteger(const std::string& text, long long& value);
// The same with a plus allowed too, for a value that has a direction ("+3").
bool parseSignedInteger(const std::string& text, long long& value);
// An ISRC without dashes: 5 capital letters or digits, then 7 digits.
bool isIsrc(const std::string& s);
// yes, 1, true, on or no, 0, false, off, in any case.
bool parseYesNo(const std::string& value, bool& out);

}  // namespace virtual_drive
