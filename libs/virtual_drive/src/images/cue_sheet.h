// A cue sheet as its lines give it: its FILEs, its TRACKs with their
// INDEX, PREGAP, POSTGAP, FLAGS and ISRC lines, MCN and CD-TEXT.
// cue_sheet.cpp reads a sheet; cue_layout.cpp lays its tracks onto the LBAs
// of a disc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cue_file.h"
#include "disc/disc.h"

namespace virtual_drive {

struct CueTrack {
    int number = 0;
    int line = 0;
    int session = 1;
    TrackMode mode = TrackMode::mode1;
    std::uint32_t sectorSize = mmc::USER_DATA;
    bool cdi = false;
    std::uint8_t flags = 0;
    std::size_t file = 0;
    std::map<int, std::int32_t> indexes;  // index number: frame in the FILE
    std::int32_t pregap = 0;
    std::int32_t postgap = 0;
    std::string isrc;
};

struct CueSheet {
    std::string path;
    std::string mcn;
    std::vector<CueFile> files;
    std::vector<int> fileLines;  // the line of each FILE
    std::vector<CueTrack> tracks;
    std::vector<CdTextPack> cdText;
};

// The disc of a sheet whose every track has an INDEX 01: null with a
// message naming the sheet's line when a track holds no sector or the disc
// would pass the highest address of a CD.
std::shared_ptr<Disc> layCueSheet(const CueSheet& sheet, std::string& error);

}  // namespace virtual_drive
