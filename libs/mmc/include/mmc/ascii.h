// ASCII letters in one case, for the names and keywords the kit compares
// without regard to case: drive-file keys and values, cue sheet commands,
// CloneCD sections, file name extensions, the manager library's name.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace mmc {

inline std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

inline std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace mmc
