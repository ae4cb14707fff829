#include "text_lines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace virtual_drive {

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
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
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
    return (std::filesystem::path(textPath).parent_path() / p).string();
}

namespace {

std::string foldCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return s;
}

}  // namespace

bool findBeside(const std::string& textPath, const std::string& name, std::string& path, std::string& what) {
    namespace fs = std::filesystem;
    path = besideFile(textPath, name);
    std::error_code ec;
    if (fs::exists(path, ec) || ec) {
        return true;
    }
    const fs::path wanted(path);
    const std::string folded = foldCase(wanted.filename().string());
    std::vector<std::string> matches;
    for (fs::directory_iterator it(wanted.parent_path().empty() ? fs::path(".") : wanted.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        if (foldCase(it->path().filename().string()) == folded) {
            matches.push_back(it->path().filename().string());
        }
    }
    std::sort(matches.begin(), matches.end());
    if (matches.size() > 1) {
        what = "\"" + name + "\" matches both \"" + matches[0] + "\" and \"" + matches[1] + "\"";
        path.clear();
        return false;
    }
    if (matches.size() == 1) {
        path = (wanted.parent_path() / matches[0]).string();
    }
    return true;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool parseYesNo(const std::string& value, bool& out) {
    const std::string v = lowerCase(value);
    if (v == "yes" || v == "1" || v == "true" || v == "on") {
        out = true;
        return true;
    }
    if (v == "no" || v == "0" || v == "false" || v == "off") {
        out = false;
        return true;
    }
    return false;
}

namespace {

// Decimal digits, after an optional minus (or plus, where allowed).
bool parseDecimal(const std::string& text, bool plusAllowed, long long& value) {
    const std::string t = trim(text);
    const std::size_t sign = !t.empty() && (t[0] == '-' || (plusAllowed && t[0] == '+')) ? 1 : 0;
    if (t.size() == sign || !std::all_of(t.begin() + static_cast<std::ptrdiff_t>(sign), t.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(t.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace

bool parseInteger(const std::string& text, long long& value) { return parseDecimal(text, false, value); }

bool parseSignedInteger(const std::string& text, long long& value) { return parseDecimal(text, true, value); }

bool parseHexBytes(const std::string& text, std::vector<std::uint8_t>& out) {
    for (const std::string& word : splitWords(text)) {
        if (word.size() % 2 != 0 ||
            !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); i += 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
        }
    }
    return true;
}

bool isIsrc(const std::string& s) {
    if (s.size() != 12) {
        return false;
    }
    for (std::size_t i = 0; i < 12; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (i < 5 ? std::isalnum(c) == 0 || std::islower(c) != 0 : std::isdigit(c) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace virtual_drive
