// The track modes the text formats name, each with the sectors it stores:
// a cue sheet's (AUDIO, CDG, MODE1/2048, ..., CDI/2352) and a cdrdao TOC's
// (AUDIO, MODE0, MODE1, MODE1_RAW, ..., MODE2_RAW), in one table.
#pragma once

#include <cstdint>
#include <string>

#include "disc/disc.h"

namespace virtual_drive {

enum class ModeNames : std::uint8_t { cueSheet = 1, toc = 2 };

struct TrackModeName {
    const char* name;
    TrackMode mode;
    std::uint32_t size;    // bytes stored a sector
    std::uint8_t formats;  // the ModeNames that name it
};

// The mode format names so (upper case), or null.
const TrackModeName* trackModeNamed(const std::string& name, ModeNames format);
// A cue sheet's CD-I mode (CDI/2336, CDI/2352).
bool isCdiMode(const TrackModeName& m);
// Mode 0 or Mode 2 Form 1: sectors of zeros a TOC gives keep the track's own
// form, where the other modes make them as a gap is.
bool keepsOwnZeros(const TrackModeName& m);

}  // namespace virtual_drive
