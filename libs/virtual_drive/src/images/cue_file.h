// The data of a cue sheet's FILE line: the file found beside the sheet (its
// name matched ignoring case when the exact name is missing) and the bytes
// that hold its sectors, by FILE type: BINARY (all of it), MOTOROLA (audio
// stored big-endian), WAVE (the samples of a RIFF/WAVE data chunk) and FLAC
// (decoded samples; a WAVE line that names a FLAC file is read as FLAC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "disc/data_source.h"

namespace virtual_drive {

struct CueFile {
    std::shared_ptr<DataSource> data;
    std::uint64_t start = 0;   // the first byte of the first sector
    std::uint64_t length = 0;  // the bytes from start that hold sectors
    bool swapAudioBytes = false;
};

// False with what is wrong (for the sheet's "file:line: what" message).
bool openCueFile(const std::string& sheetPath, const std::string& name, const std::string& type, CueFile& out,
                 std::string& what);

}  // namespace virtual_drive
