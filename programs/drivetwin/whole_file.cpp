#include <cstdio>
#include <filesystem>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "drivetwin/writers.h"

namespace drivetwin {

bool syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Written beside, on the disk, and renamed over the old file, so that a full
// disk or a crash leaves the previous version whole.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    bool written = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size() && syncFile(out);
    if (out != nullptr) written = std::fclose(out) == 0 && written;
    std::error_code error;
    if (!written) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // Where a rename does not replace a file, the old one goes first.
        std::filesystem::remove(path, error);
        std::filesystem::rename(temporary, path, error);
    }
    return !error;
}

}  // namespace drivetwin
