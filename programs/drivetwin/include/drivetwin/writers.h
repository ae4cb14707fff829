// The files of a twin: the CloneCD control file (.ccd) and the drive file
// (.drive) that names it and replays what the drive answered.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "drivetwin/capture.h"
#include "drivetwin/exchange.h"
#include "drivetwin/layout.h"

namespace drivetwin {

// The .ccd text: the full TOC entries as the drive gave them, the tracks'
// modes (by track number; 0 audio, 1 or 2 data), ISRCs, MCN and CD-TEXT.
// indexes: the tracks' pregaps and later indexes.
std::string cloneCdText(const DiscLayout& layout, const std::map<int, int>& modes, const TrackIndexes& indexes);

struct TwinSummary {
    std::string device;
    std::string imageName;         // the .ccd, relative to the drive file
    std::int64_t sectorsRead = 0;  // records in the image
    std::int64_t sectorCount = 0;
    std::string stopped;           // empty: complete
};

// The .drive text: identity and capability keys, then one `answer` or
// `fail` per command asked, then the sectors that failed.
std::string driveFileText(const TwinSummary& summary, const std::vector<Exchange>& answers, const CaptureState& state);

// The CDB as a selector: its bytes in hex, the allocation length as "..".
std::string cdbSelector(const Exchange& e);

// Flushes the file and has the system put it on the disk.
bool syncFile(std::FILE* file);

// Writes text to path through a file beside it renamed over it.
bool writeWhole(const std::string& path, const std::string& text);

}  // namespace drivetwin
