#include "temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace cdkit_test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cdkit-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& text) const {
    const std::string target = file(name);
    std::ofstream(target, std::ios::binary) << text;
    return target;
}

std::string TempFolder::writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return target;
}

WorkingFolder::WorkingFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
}

WorkingFolder::~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

}  // namespace cdkit_test
