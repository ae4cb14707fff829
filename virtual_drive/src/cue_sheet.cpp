#include "loaders.h"

namespace vdrive {

std::shared_ptr<const Disc> loadCueSheet(const std::string& path, std::string& error) {
    error = path + ": cue sheets are not read yet";
    return nullptr;
}

}  // namespace vdrive
