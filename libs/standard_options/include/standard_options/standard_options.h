// The two options every program of the kit answers when one of them is its
// only argument: -h or --help prints the program's usage and these options
// on standard output, -V or --version prints "NAME (cdkit) VERSION". Any
// other command line keeps its meaning, so a device text or number is never
// taken for an option.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

#ifndef CDKIT_VERSION
#error "CDKIT_VERSION is the project version, defined by the standard_options target"
#endif

namespace standard_options {

inline constexpr const char* VERSION = CDKIT_VERSION;

inline constexpr const char* OPTIONS_USAGE =
    "\t-h, --help    - print this text\n"
    "\t-V, --version - print the program's name and version\n";

// Answers a lone -h/--help or -V/--version on out. Returns the exit status
// (0, or 1 when out could not be written), or nothing for any other command
// line.
inline std::optional<int> answer(int argc, char** argv, const char* name, const char* usage, std::FILE* out) {
    if (argc != 2) return std::nullopt;
    const char* option = argv[1];
    if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) {
        std::fputs(usage, out);
        std::fputs(OPTIONS_USAGE, out);
    } else if (std::strcmp(option, "-V") == 0 || std::strcmp(option, "--version") == 0) {
        std::fprintf(out, "%s (cdkit) %s\n", name, VERSION);
    } else {
        return std::nullopt;
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0 ? 0 : 1;
}

}  // namespace standard_options
