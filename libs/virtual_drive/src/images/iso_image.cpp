// .iso: one Mode 1 data track of 2048-byte sectors from LBA 0.
#include "disc/address.h"
#include "loaders.h"

namespace virtual_drive {

std::shared_ptr<const Disc> loadIsoImage(const std::string& path, std::string& error, bool blockDevice) {
    auto file = ImageFile::open(path, error, blockDevice);
    if (!file) {
        return nullptr;
    }
    const std::uint64_t sectors = file->size() / mmc::USER_DATA;
    if (sectors == 0) {
        error = path + ": the image holds no whole 2048-byte sector";
        return nullptr;
    }
    if (sectors > static_cast<std::uint64_t>(LAST_LEAD_OUT)) {
        error = path + ": the image is too large for a CD";
        return nullptr;
    }
    auto disc = std::make_shared<Disc>();
    disc->path = path;
    disc->files.push_back(file);
    const auto count = static_cast<std::int32_t>(sectors);
    disc->extents.push_back(Extent{0, count, 0, 0, mmc::USER_DATA, false, false, 0, 0});
    Track track;
    track.start = 0;
    track.pregapStart = 0;
    disc->tracks.push_back(track);
    disc->sessions.push_back(Session{1, 1, 1, count});
    if (std::string problem = finishDisc(*disc); !problem.empty()) {
        error = path + ": " + problem;
        return nullptr;
    }
    return disc;
}

}  // namespace virtual_drive
