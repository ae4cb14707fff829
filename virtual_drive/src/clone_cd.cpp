/*
 * Fails for each path it gets, with null and a message.
 */
#include "loaders.h"

namespace vdrive {

std::shared_ptr<const Disc> loadCloneCd(const std::string& path, std::string& error) {
    error = path + ": CloneCD images are not read yet";
    return nullptr;
}

}  // namespace vdrive
