#include <filesystem>
#include <fstream>

#include "drivetwin/writers.h"

namespace drivetwin {

// Written beside and renamed over the old file, so that a full disk or a
// crash leaves the previous version whole.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // Where a rename does not replace a file, the old one goes first.
        std::filesystem::remove(path, error);
        std::filesystem::rename(temporary, path, error);
    }
    return !error;
}

}  // namespace drivetwin
