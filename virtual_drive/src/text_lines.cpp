/*
 * Splits lines into words, builds located error messages and resolves file names against the
 * folder of the text naming them.
 */
#include "text_lines.h"

#include <filesystem>

namespace vdrive {

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string word;
        // A quote counts only at the start of a word: "a b" c gives two words, but x"a b" gives
        // x"a and b".
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line; i then ends past size(), which stops
            // the loop.
            const auto end = close == std::string::npos ? line.size() : close;
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
                word += line[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

std::string lineError(const std::string& path, int line, const std::string& what) {
    return path + ":" + std::to_string(line) + ": " + what;
}

std::string besideFile(const std::string& textPath, const std::string& name) {
    const std::filesystem::path p(name);
    if (p.is_absolute()) {
        return name;
    }
    // If textPath has no folder, parent_path is empty and the result is just name.
    return (std::filesystem::path(textPath).parent_path() / p).string();
}

}  // namespace vdrive
