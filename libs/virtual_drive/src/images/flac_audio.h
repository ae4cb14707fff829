// FLAC audio of a cue sheet's FLAC lines (and of WAVE lines that name a FLAC
// file, as rippers write them): the decoded samples served as a .bin serves
// audio (16-bit little-endian, left then right). A read seeks by sample and
// decodes only the frames it needs; reads that follow one another go on
// decoding without a seek.
#pragma once

#include <memory>
#include <string>

#include "disc/data_source.h"

namespace virtual_drive {

// Whether FLAC can be decoded: the build found the FLAC library's header,
// and the library loads (it is loaded at run time, when first needed).
bool flacSupported();

// The decoded audio of path, or null with what is wrong in error (the caller
// names the file): not FLAC, not 16-bit stereo 44100 Hz, no sample count, or
// no decoder in this build or on this system.
std::shared_ptr<DataSource> openFlacAudio(const std::string& path, std::string& error);

}  // namespace virtual_drive
