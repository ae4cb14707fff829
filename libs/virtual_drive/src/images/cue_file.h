// The data of a cue sheet's FILE line: the file found beside the sheet (its
// name matched ignoring case when the exact name is missing) and the bytes
// that hold its sectors, by FILE type: BINARY (all of it), MOTOROLA (audio
// stored big-endian), WAVE (the samples of a RIFF/WAVE data chunk) and FLAC
// (decoded samples; a WAVE line that names a FLAC file is read as FLAC).
#pragma once

#include <cstdint>
#include <map>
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

// The files one sheet has opened, by path and by how they are read (their
// bytes, or FLAC decoded): a file that several FILE lines name is opened
// once, so a sheet costs one descriptor per distinct file.
class OpenedFiles {
public:
    // Null with what is wrong in error when the file cannot be opened.
    std::shared_ptr<DataSource> bytes(const std::string& path, std::string& error);
    std::shared_ptr<DataSource> flac(const std::string& path, std::string& error);
    // Forgets the bytes of path (a WAVE line's file found to be FLAC).
    void forgetBytes(const std::string& path);

private:
    static std::string key(const std::string& path);
    std::map<std::string, std::shared_ptr<DataSource>> bytes_;
    std::map<std::string, std::shared_ptr<DataSource>> flac_;
};

// False with what is wrong (for the sheet's "file:line: what" message).
bool openCueFile(const std::string& sheetPath, const std::string& name, const std::string& type,
                 OpenedFiles& opened, CueFile& out, std::string& what);

}  // namespace virtual_drive
